// Screens and grids for the tests of the cells: the clock's screen and its
// colours, text put at any pixel, and a row of a grid as text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cells/cells.hpp"
#include "platform/platform.hpp"

namespace dialclock::support {

inline constexpr Rgb blue{0, 0, 170}, green{0, 170, 0}, red{170, 0, 0}, brown{170, 85, 0};

// The clock's screen: blue background, palette 0, everything colour 0.
inline GraphicsScreen clockScreen() {
  GraphicsScreen s;
  setMode(s, 1);
  setColours(s, 1, 0);
  return s;
}

// Characters written in the first text cell, one at a time, and put at any
// pixel: one every `advance` pixels from left, top, in brown.
inline void putText(GraphicsScreen& s, std::string_view text, int left, int top, int advance) {
  GraphicsScreen scratch = clockScreen();
  std::array<std::uint8_t, 4 + 8 * 2> image{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    setTextCursor(scratch, 1, 1);
    writeChar(scratch, static_cast<unsigned char>(text[i]));
    getImage(scratch, 0, 0, 7, 7, image);
    putImage(s, static_cast<std::int16_t>(left + static_cast<int>(i) * advance),
             static_cast<std::int16_t>(top), image);
  }
}

// A row of the grid: its characters, '#' for a block.
inline std::string lineOf(const CellGrid& grid, int row) {
  std::string line;
  for (int c = 0; c < grid.columns; ++c) {
    const char32_t symbol = grid.at(c, row).symbol;
    line += symbol < 0x80 ? static_cast<char>(symbol) : '#';
  }
  return line;
}

}  // namespace dialclock::support
