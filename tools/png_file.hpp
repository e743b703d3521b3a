// Writing and reading the PNG files of the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row
};

// The screen as shown: 320 x 200 in mode 1 (640 x 200 in mode 2), each
// pixel enlarged scale times.
RgbImage screenImage(const GraphicsScreen& screen, int scale);

// How a PNG is laid out: width x height pixels of bitDepth bits a channel,
// in the colour type (a PNG_COLOR_TYPE_ value), with a palette for the
// indexed one. Each row is handed over one byte a pixel (or a channel);
// fewer bits a pixel are packed on the way.
struct PngLayout {
  int width = 0;
  int height = 0;
  int bitDepth = 8;
  int colourType = 0;
  std::vector<Rgb> palette;
};
// The encoded PNG; fillRow(y, row) fills row y (width x channels bytes).
// False with the reason when memory runs out.
bool encodePng(const PngLayout& layout, std::size_t channels,
               const std::function<void(int, std::uint8_t*)>& fillRow, std::vector<std::uint8_t>& png,
               std::string& why);

// Writes the image as an RGB PNG (RGBA with an alpha for each pixel), as
// writeOutputFile writes; false with a reason on failure.
bool writePng(const std::string& path, const RgbImage& image, std::string& why,
              const std::vector<std::uint8_t>* alpha = nullptr);

struct PngSize {
  int width = 0;
  int height = 0;
};
// Why a picture of the size declared is refused where another is wanted.
inline std::string otherSizeReason(PngSize declared, PngSize wanted) {
  return std::to_string(declared.width) + " x " + std::to_string(declared.height) + " pixels, not " +
         std::to_string(wanted.width) + " x " + std::to_string(wanted.height);
}

// Reads a PNG of any colour type as 8-bit RGB; alpha is dropped. With size,
// a PNG whose header declares another is refused before a row is decoded.
// Chunks must lie within the bytes, and what libpng keeps of ancillary
// chunks is bounded.
bool readPng(const std::string& path, RgbImage& image, std::string& why);
bool readPngBytes(const std::vector<std::uint8_t>& bytes, RgbImage& image, std::string& why,
                  std::optional<PngSize> size = std::nullopt);

// Reads a whole file of at most maxBytes, opened and read as the clock opens
// and reads its dial (a pipe or device must deliver it all within 2 s);
// false with a reason naming path.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                   std::string& why);

// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace dialclock
