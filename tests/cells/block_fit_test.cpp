// The block fit of each cell of a scaled picture, and the picture's size.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_colours.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::brown;
using support::clockScreen;
using support::green;
using support::red;

TEST(BlockPicture, QuadrantsAtHalfSizeAreExact) {
  GraphicsScreen s = clockScreen();
  setPixel(s, 0, 0, 2);  // upper left of cell (0, 0)
  setPixel(s, 3, 1, 1);  // lower right of cell (1, 0)
  setPixel(s, 2, 1, 1);  // and lower left: the lower half
  for (const bool blend : {true, false}) {
    const CellGrid grid = blockPicture(s, 160, 100, SymbolSet::Quadrants, blend);
    EXPECT_EQ(grid.at(0, 0), (Cell{U'\u2598', red, blue})) << blend;
    const Cell lower = grid.at(1, 0);
    // The lower half: either the lower-half character or its complement.
    EXPECT_TRUE((lower == Cell{U'\u2584', green, blue}) || (lower == Cell{U'\u2580', blue, green})) << blend;
    EXPECT_EQ(grid.at(2, 0), (Cell{U' ', blue, blue})) << blend;
  }
}

TEST(BlockPicture, MeansAreAreaWeighted) {
  // Red up to x 100: the first of three columns (0 to 106.67) is mostly red.
  GraphicsScreen s = clockScreen();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 100; ++x) setPixel(s, x, y, 2);
  }
  const CellGrid blended = blockPicture(s, 3, 1, SymbolSet::Spaces, true);
  const double share = 100.0 / (320.0 / 3.0);
  const auto expectChannel = [share](double a, double b) {
    return static_cast<int>(std::lround(a * share + b * (1 - share)));
  };
  EXPECT_EQ(blended.at(0, 0).bg.r, expectChannel(170, 0));
  EXPECT_EQ(blended.at(0, 0).bg.b, expectChannel(0, 170));
  EXPECT_EQ(blended.at(1, 0).bg, blue);
  // Without blending the cell takes the colour that covers most.
  const CellGrid plain = blockPicture(s, 3, 1, SymbolSet::Spaces, false);
  EXPECT_EQ(plain.at(0, 0).bg, red);
  EXPECT_EQ(plain.at(1, 0).bg, blue);
}

TEST(BlockPicture, HalfBlocksSplitUpperAndLower) {
  GraphicsScreen s = clockScreen();
  for (int y = 100; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(s, x, y, 3);
  }
  const CellGrid grid = blockPicture(s, 4, 1, SymbolSet::HalfBlocks, false);
  EXPECT_EQ(grid.at(0, 0), (Cell{U'\u2580', blue, brown}));
}

// A line a pixel wide and a small mark on the background take the cells
// they cross, with every set of symbols and with or without blending; a
// lone pixel in a cell of many does not.
TEST(BlockPicture, ThinMarksWinCellsOfBackground) {
  GraphicsScreen s = clockScreen();
  for (int y = 40; y < 80; ++y) setPixel(s, 101, y, 3);
  for (int y = 100; y < 103; ++y) {
    for (int x = 150; x < 153; ++x) setPixel(s, x, y, 3);
  }
  setPixel(s, 200, 150, 3);
  struct Place {
    int x, y;
    bool shown;
  };
  const std::vector<Place> places = {
      {101, 45, true}, {101, 60, true}, {101, 75, true}, {151, 101, true}, {200, 150, false}};
  for (const auto& [symbols, blend] :
       {std::pair{SymbolSet::Quadrants, true}, std::pair{SymbolSet::Quadrants, false},
        std::pair{SymbolSet::HalfBlocks, false}, std::pair{SymbolSet::Spaces, false}}) {
    const CellGrid grid = blockPicture(s, 64, 24, symbols, blend);
    for (const Place& p : places) {
      EXPECT_EQ(support::shows(s, grid.at(p.x * 64 / 320, p.y * 24 / 200), 3), p.shown)
          << p.x << ", " << p.y << " symbols " << static_cast<int>(symbols) << " blend " << blend;
    }
  }
}

TEST(FitPicture, FourToThreeInCellsTwiceAsHighAsWide) {
  const PictureSize a = fitPicture(80, 24, 2.0);
  EXPECT_EQ(a.columns, 64);
  EXPECT_EQ(a.rows, 24);
  const PictureSize b = fitPicture(160, 50, 2.0);
  EXPECT_EQ(b.columns, 133);
  EXPECT_EQ(b.rows, 50);
  const PictureSize narrow = fitPicture(40, 50, 2.0);
  EXPECT_EQ(narrow.columns, 40);
  EXPECT_EQ(narrow.rows, 15);
}

}  // namespace
}  // namespace dialclock
