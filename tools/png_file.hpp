// Writing and reading the PNG files of the tools.
#pragma once

#include <cstdint>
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

// Writes the image as an RGB PNG (RGBA with an alpha for each pixel), as
// writeOutputFile writes; false with a reason on failure.
bool writePng(const std::string& path, const RgbImage& image, std::string& why,
              const std::vector<std::uint8_t>* alpha = nullptr);

struct PngSize {
  int width = 0;
  int height = 0;
};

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
