// Which of the screen's colours the cells of a terminal picture show, blended
// or not.
#pragma once

#include "cells/cells.hpp"
#include "platform/platform.hpp"

namespace dialclock::support {

// The colour number of the screen whose colour lies nearest.
inline int nearestColour(const GraphicsScreen& s, Rgb c) {
  const auto distance = [c](Rgb d) {
    return (c.r - d.r) * (c.r - d.r) + (c.g - d.g) * (c.g - d.g) + (c.b - d.b) * (c.b - d.b);
  };
  int best = 0;
  for (int k = 1; k < 4; ++k) {
    if (distance(shownColour(s, k)) < distance(shownColour(s, best))) best = k;
  }
  return best;
}

// Whether a part of a cell of blocks shows (nearest) the colour.
inline bool shows(const GraphicsScreen& s, const Cell& cell, int colour) {
  const bool block = cell.symbol != U' ' && cell.symbol >= 0x80;
  return nearestColour(s, cell.bg) == colour || (block && nearestColour(s, cell.fg) == colour);
}

}  // namespace dialclock::support
