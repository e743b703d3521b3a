// Dial pictures for the dial tool: loading a memory image file the way the
// clock does, writing one, and converting between the screen and PNG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "png_file.hpp"

namespace dialclock::dial {

constexpr int pictureWidth = 320;
constexpr int pictureHeight = 200;

// A four-colour screen with the clock's colours: background 1 (blue) for
// colour 0, palette 0 (green, red, brown) for colours 1 to 3.
void prepareScreen(GraphicsScreen& screen);
// How the clock shows colour number 0 to 3.
[[nodiscard]] Rgb paletteColour(int colour);
// "blue", "green", "red" or "brown".
[[nodiscard]] const char* colourName(int colour);

// A dial picture file as the clock loads it.
struct LoadedPicture {
  GraphicsScreen screen;  // what the file put into the screen memory
  // The clock's failure when it refuses the file; the screen then holds
  // what was copied before it.
  std::optional<Failure> failure;
  bool opened = false;
  int openErrno = 0;  // why it could not be opened, when it could not
  // Every byte the loader read, in file order (its 128-byte blocks, so a
  // little past the data).
  std::vector<std::uint8_t> bytesRead;
  bool regularFile = false;
  std::uint64_t fileSize = 0;  // for a regular file
};

// Loads the file at path with the clock's own loader, onto an empty screen,
// looked up and read as the clock looks up and reads its picture.
std::unique_ptr<LoadedPicture> loadPicture(const std::string& path);

// An image in any colours turned into the four colours: a pixel of a
// palette colour maps to it, any other to the nearest (ties to the lower
// colour number).
struct PaletteMapping {
  std::unique_ptr<GraphicsScreen> screen;
  std::array<std::size_t, 4> moved{};  // pixels moved to each colour
  [[nodiscard]] std::size_t movedTotal() const { return moved[0] + moved[1] + moved[2] + moved[3]; }
};
// Nearest palette colour by squared distance in RGB.
[[nodiscard]] int nearestColour(Rgb c);
// image must be 320 x 200.
[[nodiscard]] PaletteMapping mapToPalette(const RgbImage& image);
// "moved N pixels to the nearest palette colour: ..." with the count for
// each colour; empty when none moved.
[[nodiscard]] std::string movedSummary(const PaletteMapping& mapping);

// The screen as an indexed PNG with the four colours, each pixel enlarged
// scale times; false with a reason on failure.
bool encodeIndexedPng(const GraphicsScreen& screen, int scale, std::vector<std::uint8_t>& png,
                      std::string& why);

}  // namespace dialclock::dial
