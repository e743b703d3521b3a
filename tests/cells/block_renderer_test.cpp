// The block renderer: the exact half-block picture, and pictures worked out
// from the one before as they would be afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::brown;
using support::clockScreen;
using support::lineOf;
using support::putText;
using support::red;

TEST(HalfBlockPicture, EveryPixelExact) {
  GraphicsScreen s = clockScreen();
  setPixel(s, 5, 10, 2);  // upper half of cell (5, 5)
  setPixel(s, 7, 13, 3);  // lower half of cell (7, 6)
  const CellGrid grid = halfBlockPicture(s);
  ASSERT_EQ(grid.columns, 320);
  ASSERT_EQ(grid.rows, 100);
  EXPECT_EQ(grid.at(5, 5), (Cell{U'\u2580', red, blue}));
  EXPECT_EQ(grid.at(7, 6), (Cell{U'\u2580', blue, brown}));
  EXPECT_EQ(grid.at(0, 0), (Cell{U' ', blue, blue}));
}

TEST(BlockRenderer, ChangesGiveTheSamePictureAsAFreshOne) {
  // Small changes, a text written and rubbed out, and a colour change: each
  // picture worked out from the one before equals one made from scratch.
  GraphicsScreen s = clockScreen();
  std::mt19937 random(11);
  for (int i = 0; i < 3000; ++i)
    setPixel(s, static_cast<int>(random() % 320), static_cast<int>(random() % 200), 2);
  struct Size {
    int columns, rows;
    SymbolSet symbols;
    bool blend;
  };
  for (const Size& size :
       {Size{64, 24, SymbolSet::Quadrants, true}, Size{133, 50, SymbolSet::HalfBlocks, false},
        Size{37, 11, SymbolSet::Spaces, true}}) {
    BlockRenderer renderer;
    GraphicsScreen t = s;
    for (int step = 0; step < 6; ++step) {
      switch (step) {
        case 1: lineTo(t, 200, 150, 3); break;
        case 2:
          setTextCursor(t, 12, 5);
          writeText(t, "Hello there");
          break;
        case 3:
          for (int x = 32; x < 120; ++x) {
            for (int y = 88; y < 96; ++y) setPixel(t, x, y, 0);
          }
          break;
        case 4: setColours(t, 4, 1); break;
        case 5: setPixel(t, 319, 199, 1); break;
        default: break;
      }
      CellGrid fresh = blockPicture(t, size.columns, size.rows, size.symbols, size.blend);
      overlayText(t, fresh, size.symbols, size.blend);
      EXPECT_EQ(renderer.render(t, size.columns, size.rows, size.symbols, size.blend, false), fresh)
          << size.columns << " step " << step;
    }
    BlockRenderer exact;
    EXPECT_EQ(exact.render(s, 0, 0, size.symbols, true, true), halfBlockPicture(s));
    GraphicsScreen u = s;
    lineTo(u, 10, 190, 1);
    EXPECT_EQ(exact.render(u, 0, 0, size.symbols, true, true), halfBlockPicture(u));
  }
}

// A glyph is told from picture by its margins: a pixel of another colour
// anywhere in its 8 x 8 square makes it picture, one just outside does not;
// the picture worked out from the one before follows both ways.
TEST(BlockRenderer, GlyphsFollowThePixelsAtTheirEdges) {
  GraphicsScreen s = clockScreen();
  putText(s, "7", 100, 50, 8);
  struct Offset {
    int dx, dy;
    bool inside;
  };
  const std::vector<Offset> offsets = {{0, 0, true},   {7, 0, true}, {0, 7, true},   {7, 7, true},
                                       {3, 7, true},   {6, 3, true}, {-1, 3, false}, {8, 3, false},
                                       {3, -1, false}, {3, 8, false}};
  BlockRenderer renderer;
  for (const Offset& o : offsets) {
    GraphicsScreen t = s;
    for (const bool touched : {true, false}) {
      setPixel(t, 100 + o.dx, 50 + o.dy, touched ? 1 : 0);
      CellGrid fresh = blockPicture(t, 64, 24, SymbolSet::Quadrants, true);
      overlayText(t, fresh, SymbolSet::Quadrants, true);
      const CellGrid& grid = renderer.render(t, 64, 24, SymbolSet::Quadrants, true, false);
      EXPECT_EQ(grid, fresh) << o.dx << ", " << o.dy << " touched " << touched;
      const bool numeral = lineOf(grid, (50 + 4) * 24 / 200).find('7') != std::string::npos;
      EXPECT_EQ(numeral, !(touched && o.inside)) << o.dx << ", " << o.dy << " touched " << touched;
    }
  }
}

}  // namespace
}  // namespace dialclock
