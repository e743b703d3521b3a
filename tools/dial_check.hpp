// What a dial picture means for the clock: where its data land, and what
// the face and the hands will make of its pixels.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dial_picture.hpp"

namespace dialclock::dial {

// One bit a pixel of the 320 x 200 screen, row by row.
using PixelSet = std::bitset<static_cast<std::size_t>(pictureWidth) * pictureHeight>;
[[nodiscard]] constexpr std::size_t pixelIndex(int x, int y) {
  return static_cast<std::size_t>(y) * pictureWidth + static_cast<std::size_t>(x);
}

// The parts of the face that matter to a picture, worked out by drawing
// the face and the hands on an empty screen.
struct FaceZones {
  // Between the frame and the circle: what the ring fill paints.
  PixelSet ring;
  // What the minute hand covers at some minute; colour 1 here stops its fill.
  PixelSet minuteSweep;
  // What the hour hand covers at some time, and the hub; colour 3 here stops
  // their fills.
  PixelSet hourSweep;
  // Everything the hands and the hub cover at one of the 720 times.
  PixelSet handsSweep;
};
const FaceZones& faceZones();

// The date line's text row: pixel rows 192 to 199. At start-up the clock
// blanks columns 0 to 287 of it; 288 to 319 keep the picture.
constexpr int dateRowTop = 192;
constexpr int dateRowBottom = 199;
constexpr int dateBlankRight = 287;

struct CheckReport {
  std::vector<std::string> lines;  // plain lines for the user
  int problems = 0;
  // The clock's failure when it would refuse the picture.
  std::optional<Failure> failure;
  // 0 suits the face, 1 loads with problems, else the clock's failure code.
  [[nodiscard]] int status() const {
    if (failure) return static_cast<int>(failure->code());
    return problems > 0 ? 1 : 0;
  }
};

CheckReport checkPicture(const LoadedPicture& picture);

}  // namespace dialclock::dial
