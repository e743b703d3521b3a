// The cell writer: only the changed cells are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::green;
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
  EXPECT_EQ(out, "\x1b[H\x1b[44m   \n\r  \x1b[31m\xe2\x96\x80\x1b[0m");
}

// Each changed cell gets only the colour that changed, and the cursor the
// shortest way to it: a few unchanged cells written again where that is
// shorter, in the colours they need.
TEST(ChangedCells, FewestBytes) {
  // A grid of columns x rows unchanged cells at a column of the top row,
  // two of them changed.
  struct Case {
    const char* name;
    int columns, rows, originColumn;
    Cell unchanged;
    int firstColumn, firstRow;
    Cell first;
    int secondColumn, secondRow;
    Cell second;
    ColourDepth depth;
    std::string bytes;
  };
  const Cell blank{U' ', blue, blue}, greenBlank{U' ', green, green}, block{U'\u2580', red, blue};
  const Cell a{U'A', red, blue}, b{U'B', red, blue}, greenB{U'B', green, blue}, bOnGreen{U'B', red, green};
  const std::vector<Case> cases{
      {"foreground only", 4, 1, 0, a, 0, 0, b, 1, 0, greenB, ColourDepth::Direct,
       "\x1b[H\x1b[38;2;170;0;0;48;2;0;0;170mB\x1b[38;2;0;170;0mB\x1b[0m"},
      {"background only", 4, 1, 0, a, 0, 0, b, 1, 0, bOnGreen, ColourDepth::Indexed256,
       "\x1b[H\x1b[38;5;124;48;5;19mB\x1b[48;5;34mB\x1b[0m"},
      {"a blank needs no foreground", 4, 1, 0, a, 0, 0, greenB, 1, 0, blank, ColourDepth::Indexed16,
       "\x1b[H\x1b[32;44mB \x1b[0m"},
      {"two blanks written again", 6, 1, 0, blank, 0, 0, a, 3, 0, b, ColourDepth::Indexed16,
       "\x1b[H\x1b[31;44mA  B\x1b[0m"},
      {"two blocks passed", 6, 1, 20, block, 0, 0, a, 3, 0, b, ColourDepth::Indexed16,
       "\x1b[1;21H\x1b[31;44mA\x1b[2CB\x1b[0m"},
      {"a blank in other colours passed", 6, 1, 0, greenBlank, 0, 0, a, 2, 0, b, ColourDepth::Indexed16,
       "\x1b[H\x1b[31;44mA\x1b[CB\x1b[0m"},
      {"down in the same column", 3, 2, 0, blank, 0, 0, a, 1, 1, b, ColourDepth::Indexed16,
       "\x1b[H\x1b[31;44mA\x1b[BB\x1b[0m"},
      // After the last column the cursor's column is not known.
      {"from the last column to the next row's first", 3, 2, 0, blank, 2, 0, a, 0, 1, b,
       ColourDepth::Indexed16, "\x1b[1;3H\x1b[31;44mA\n\rB\x1b[0m"},
      {"from the last column into the next row", 3, 2, 4, blank, 2, 0, a, 1, 1, b, ColourDepth::Indexed16,
       "\x1b[1;7H\x1b[31;44mA\n\x1b[6GB\x1b[0m"},
      {"down and back at a column of three digits", 200, 2, 0, blank, 120, 0, a, 120, 1, b,
       ColourDepth::Indexed16, "\x1b[1;121H\x1b[31;44mA\x1b[B\x1b[DB\x1b[0m"},
      {"a far jump", 200, 50, 0, blank, 0, 0, a, 150, 40, b, ColourDepth::Indexed16,
       "\x1b[H\x1b[31;44mA\x1b[41;151HB\x1b[0m"},
      // A block in the colours in force the other way round goes out as its
      // mirror, which shows the same.
      {"the mirror of a block", 4, 1, 0, blank, 0, 0, block, 1, 0, Cell{U'\u2580', blue, red},
       ColourDepth::Indexed16, "\x1b[H\x1b[31;44m\u2580\u2584\x1b[0m"},
      {"the mirror of a quadrant", 4, 1, 0, blank, 0, 0, Cell{U'\u2598', red, blue}, 1, 0,
       Cell{U'\u259B', blue, red}, ColourDepth::Indexed16, "\x1b[H\x1b[31;44m\u2598\u2597\x1b[0m"},
      // Not on the console where the colour in front is one it does not
      // have behind.
      {"no mirror in a colour shown only in front", 4, 1, 0, blank, 0, 0,
       Cell{U'\u2580', Rgb{255, 85, 85}, blue}, 1, 0, Cell{U'\u2580', blue, Rgb{255, 85, 85}},
       ColourDepth::Console16, "\x1b[H\x1b[91;44m\u2580\x1b[34;43m\u2580\x1b[0m"},
  };
  for (const Case& c : cases) {
    CellGrid before(c.columns, c.rows);
    for (Cell& cell : before.cells) cell = c.unchanged;
    CellGrid now = before;
    now.at(c.firstColumn, c.firstRow) = c.first;
    now.at(c.secondColumn, c.secondRow) = c.second;
    std::string out;
    appendChangedCells(out, &before, now, c.originColumn, 0, c.depth);
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}

// Where the changed cells take turns in two pairs of colours, those of one
// pair go out first, then the others: two colour changes for two more
// moves, not one before each cell.
TEST(ChangedCells, CellsInOnePairOfColoursTogether) {
  CellGrid before(16, 1);
  for (Cell& cell : before.cells) cell = Cell{U'\u2580', green, green};
  CellGrid now = before;
  for (int column = 0; column < 16; column += 4) {
    now.at(column, 0) = column % 8 == 0 ? Cell{U'A', red, blue} : Cell{U'B', green, red};
  }
  std::string out;
  appendChangedCells(out, &before, now, 0, 0, ColourDepth::Indexed16);
  EXPECT_EQ(out, "\x1b[1;5H\x1b[32;41mB\x1b[7CB\r\x1b[31;44mA\x1b[9GA\x1b[0m");
  // Where writing them in their order is as short, they go in their order.
  now.at(8, 0) = Cell{U'A', green, red};
  out.clear();
  appendChangedCells(out, &before, now, 0, 0, ColourDepth::Indexed16);
  EXPECT_EQ(out, "\x1b[H\x1b[31;44mA\x1b[5G\x1b[32;41mB\x1b[9GA\x1b[3CB\x1b[0m");
}

}  // namespace
}  // namespace dialclock
