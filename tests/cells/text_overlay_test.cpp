// The text of the screen laid over the block picture as characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::brown;
using support::clockScreen;
using support::green;
using support::lineOf;
using support::putText;
using support::red;

TEST(OverlayText, TextRunsBecomeCharacters) {
  GraphicsScreen s = clockScreen();
  setTextCursor(s, 25, 9);
  writeText(s, "Tuesday, March 5, 1985");
  setTextCursor(s, 2, 1);
  writeText(s, "ab");  // too short to be told from picture
  CellGrid grid = blockPicture(s, 64, 24, SymbolSet::Quadrants, true);
  overlayText(s, grid, SymbolSet::Quadrants, true);
  std::string bottom, second;
  for (int c = 0; c < grid.columns; ++c) {
    const char32_t b = grid.at(c, 23).symbol, t = grid.at(c, 1).symbol;
    bottom += b < 0x80 ? static_cast<char>(b) : '#';
    second += t < 0x80 ? static_cast<char>(t) : '#';
  }
  EXPECT_NE(bottom.find("Tuesday, March 5, 1985"), std::string::npos) << bottom;
  EXPECT_EQ(second.find("ab"), std::string::npos) << second;
  // The characters keep the text's colours.
  const std::size_t at = bottom.find('T');
  EXPECT_EQ(grid.at(static_cast<int>(at), 23).bg, blue);
  EXPECT_EQ(grid.at(static_cast<int>(at), 23).fg, shownColour(s, s.currentColour));
}

// Letters and digits drawn at any pixel, not only in text cells: numerals
// and words become characters in the row and columns of their middle.
TEST(OverlayText, LettersAndDigitsAnywhereBecomeCharacters) {
  struct Case {
    const char* text;
    int left, top, advance;
    bool shown;
    Rgb bg;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"7", 13, 21, 8, true, blue, "a numeral alone"},
      {"12", 101, 50, 7, true, blue, "a numeral in glyphs trimmed to their ink"},
      {"clock", 150, 83, 7, true, blue, "a word"},
      {"5", 45, 153, 8, true, green, "on a green backdrop"},
      {"ab", 201, 120, 8, false, blue, "two letters are as likely picture"},
      {"9", 250, 140, 8, false, blue, "touched by a pixel of picture"},
  };
  GraphicsScreen s = clockScreen();
  for (const Case& c : cases) putText(s, c.text, c.left, c.top, c.advance);
  for (int y = 150; y < 164; ++y) {
    for (int x = 42; x < 56; ++x) {
      if (getPixel(s, x, y) == 0) setPixel(s, x, y, 1);
    }
  }
  setPixel(s, 250 + 7, 143, 2);
  for (const auto& [symbols, blend] :
       {std::pair{SymbolSet::Quadrants, true}, std::pair{SymbolSet::Spaces, false}}) {
    CellGrid grid = blockPicture(s, 64, 24, symbols, blend);
    overlayText(s, grid, symbols, blend);
    for (const Case& c : cases) {
      const int length = static_cast<int>(std::string_view(c.text).size());
      const int row = (c.top + 4) * 24 / 200;
      if (!c.shown) {
        for (int r = row - 1; r <= row + 1; ++r)
          EXPECT_EQ(lineOf(grid, r).find(c.text), std::string::npos) << c.why;
        continue;
      }
      const std::string line = lineOf(grid, row);
      const std::size_t at = line.find(c.text);
      ASSERT_NE(at, std::string::npos) << c.why << ": " << line;
      const double middle = (2 * c.left + (length - 1) * c.advance + 8) / 2.0 * 64 / 320;
      EXPECT_LE(std::abs(static_cast<double>(at) + length / 2.0 - middle), 1.0) << c.why << ": " << line;
      EXPECT_EQ(grid.at(static_cast<int>(at), row), (Cell{static_cast<char32_t>(c.text[0]), brown, c.bg}))
          << c.why;
    }
  }
}

// Each part of the screen shows once, at every size: a text row's pixels as
// its characters, and not again as fragments in the cell row above or below
// it, where that row also covers some of the text's pixel rows; the picture
// next to the text stays.
TEST(OverlayText, TextPixelsShowOnlyAsTheText) {
  struct Size {
    int columns, rows;
  };
  // The pictures for terminals of 200 x 58, 60 and 62 cells, and others.
  const std::vector<Size> sizes = {{155, 58}, {160, 60}, {165, 62}, {64, 24}, {133, 50}, {107, 40}, {93, 35}};
  const std::string date = "Tuesday, March 5, 1985";
  for (const int textRow : {25, 12}) {
    GraphicsScreen s = clockScreen();
    // Green bands right above the text row and right below it.
    const int top = (textRow - 1) * 8;
    for (int x = 0; x < 320; ++x) {
      for (int y = top - 16; y < top; ++y) setPixel(s, x, y, 1);
      for (int y = top + 8; y < std::min(top + 24, 200); ++y) setPixel(s, x, y, 1);
    }
    setTextCursor(s, static_cast<std::int16_t>(textRow), 9);
    writeText(s, date);
    for (const Size& size : sizes) {
      for (const auto& [symbols, blend] :
           {std::pair{SymbolSet::Quadrants, true}, std::pair{SymbolSet::Quadrants, false},
            std::pair{SymbolSet::HalfBlocks, false}, std::pair{SymbolSet::Spaces, false}}) {
        CellGrid grid = blockPicture(s, size.columns, size.rows, symbols, blend);
        overlayText(s, grid, symbols, blend);
        const std::string where = std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                                  " symbols " + std::to_string(static_cast<int>(symbols)) + " blend " +
                                  std::to_string(blend) + " text row " + std::to_string(textRow);
        int textRows = 0, greenRows = 0;
        for (int row = 0; row < grid.rows; ++row) {
          std::string line;
          bool hasGreen = false, fragment = false;
          for (int c = 0; c < grid.columns; ++c) {
            const Cell& cell = grid.at(c, row);
            line += cell.symbol < 0x80 ? static_cast<char>(cell.symbol) : '#';
            const bool character = cell.symbol != U' ' && cell.symbol < 0x80;
            hasGreen = hasGreen || cell.bg == green || (cell.symbol != U' ' && cell.fg == green);
            // Blended or not, any colour with the text's red in it.
            fragment = fragment || (!character && (cell.bg.r > 0 || (cell.symbol != U' ' && cell.fg.r > 0)));
          }
          if (line.find(date) != std::string::npos) {
            ++textRows;
          } else {
            EXPECT_FALSE(fragment) << where << ": text pixels in row " << row << ": " << line;
          }
          greenRows += hasGreen ? 1 : 0;
        }
        EXPECT_EQ(textRows, 1) << where;
        EXPECT_GE(greenRows, textRow == 25 ? 1 : 2) << where;  // the picture above (and below)
      }
    }
  }
}

}  // namespace
}  // namespace dialclock
