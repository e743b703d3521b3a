// The cell writer: only the changed cells are written.
#include <gtest/gtest.h>

#include <string>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::red;

TEST(ChangedCells, OnlyChangesAreWritten) {
  CellGrid before(3, 2);
  for (Cell& c : before.cells) c = Cell{U' ', blue, blue};
  CellGrid now = before;
  now.at(2, 1) = Cell{U'\u2580', red, blue};
  std::string out;
  appendChangedCells(out, &before, now, 5, 2, ColourDepth::Direct);
  EXPECT_EQ(out, "\x1b[4;8H\x1b[38;2;170;0;0;48;2;0;0;170m\xe2\x96\x80\x1b[0m");
  out.clear();
  appendChangedCells(out, &now, now, 5, 2, ColourDepth::Direct);
  EXPECT_EQ(out, "\x1b[0m");
  // Without a picture before, every cell, one row after the other.
  out.clear();
  appendChangedCells(out, nullptr, now, 0, 0, ColourDepth::Indexed16);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[30;44m   \x1b[2;1H  \x1b[31;44m\xe2\x96\x80\x1b[0m");
}

}  // namespace
}  // namespace dialclock
