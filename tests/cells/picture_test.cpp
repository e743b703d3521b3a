// What the terminal shows of the graphics screen: colours, block pictures,
// recognised text, sixel images and the changed-cell writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "support/cell_colours.hpp"

namespace dialclock {
namespace {

constexpr Rgb blue{0, 0, 170}, green{0, 170, 0}, red{170, 0, 0}, brown{170, 85, 0};

// The clock's screen: blue background, palette 0, everything colour 0.
GraphicsScreen clockScreen() {
  GraphicsScreen s;
  setMode(s, 1);
  setColours(s, 1, 0);
  return s;
}

// Characters written in the first text cell, one at a time, and put at any
// pixel: one every `advance` pixels from left, top, in brown.
void putText(GraphicsScreen& s, std::string_view text, int left, int top, int advance) {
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
std::string lineOf(const CellGrid& grid, int row) {
  std::string line;
  for (int c = 0; c < grid.columns; ++c) {
    const char32_t symbol = grid.at(c, row).symbol;
    line += symbol < 0x80 ? static_cast<char>(symbol) : '#';
  }
  return line;
}

TEST(TerminalColours, DepthFromEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    std::optional<ColourDepth> depth;
  };
  const std::vector<Case> cases = {
      {"truecolor", "xterm", ColourDepth::Direct},
      {"24bit", "linux", ColourDepth::Direct},
      {"", "xterm-direct", ColourDepth::Direct},
      {"", "xterm-256color", ColourDepth::Indexed256},
      {"", "tmux-256color", ColourDepth::Indexed256},
      {"", "xterm-16color", ColourDepth::Indexed16},
      {"", "xterm", ColourDepth::Indexed8},
      {"", "screen", ColourDepth::Indexed8},
      {"", "some-new-terminal", ColourDepth::Indexed8},
      {"", "linux", ColourDepth::Console16},
      {"", "vt100", ColourDepth::None},
      {"", "vt220", ColourDepth::None},
      {"", "xterm-mono", ColourDepth::None},
      {"truecolor", "vt100", ColourDepth::Direct},  // the terminal says better
      // No cursor addressing: nothing can be drawn.
      {"", "", std::nullopt},
      {"", "dumb", std::nullopt},
      {"truecolor", "dumb", std::nullopt},
      {"", "unknown", std::nullopt},
      {"", "vt52", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colourDepthFor(c.colorterm, c.term), c.depth) << c.colorterm << " " << c.term;
  }
}

TEST(TerminalColours, NearestOf256) {
  EXPECT_EQ(nearest256({0, 0, 0}), 16);
  EXPECT_EQ(nearest256({255, 255, 255}), 231);
  EXPECT_EQ(nearest256({95, 135, 175}), 16 + 36 * 1 + 6 * 2 + 3);  // a cube colour is itself
  EXPECT_EQ(nearest256({128, 128, 128}), 232 + 12);                // grey ramp step 8 + 10 k
  EXPECT_EQ(nearest256(blue), 16 + 3);                             // 170 lies nearest 175
  EXPECT_EQ(nearest256(brown), 130);                               // af5f00
}

TEST(TerminalColours, ConsoleColoursMapOntoTerminalOrder) {
  // The display's colour numbers run blue, green, cyan, red, ...; a terminal's
  // run red, green, brown (on the PC console), blue, ...
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(nearestIndexed(standardColour(i), ColourDepth::Console16), expected[i]) << i;
}

TEST(TerminalColours, SequencesPerDepth) {
  struct Case {
    Rgb fg, bg;
    ColourDepth depth;
    const char* sequence;
  };
  const std::vector<Case> cases = {
      {red, blue, ColourDepth::Direct, "\x1b[38;2;170;0;0;48;2;0;0;170m"},
      {red, blue, ColourDepth::Indexed256, "\x1b[38;5;124;48;5;19m"},
      {brown, blue, ColourDepth::Indexed256, "\x1b[38;5;130;48;5;19m"},
      {Rgb{255, 255, 85}, blue, ColourDepth::Indexed16, "\x1b[93;44m"},
      // Colour 3 of the terminals that follow xterm is yellow: brown is
      // nearest their red.
      {brown, green, ColourDepth::Indexed16, "\x1b[31;42m"},
      {brown, green, ColourDepth::Indexed8, "\x1b[31;42m"},
      {Rgb{255, 255, 85}, Rgb{85, 85, 255}, ColourDepth::Indexed8, "\x1b[33;44m"},
      // The PC console has brown, and its bright colours only in front.
      {brown, green, ColourDepth::Console16, "\x1b[33;42m"},
      {green, brown, ColourDepth::Console16, "\x1b[32;43m"},
      {Rgb{255, 255, 85}, Rgb{85, 85, 255}, ColourDepth::Console16, "\x1b[93;44m"},
      {red, blue, ColourDepth::None, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    appendColours(out, c.fg, c.bg, c.depth);
    EXPECT_EQ(out, c.sequence) << static_cast<int>(c.depth);
  }
}

TEST(TerminalColours, WithoutColoursEachColourIsACharacter) {
  GraphicsScreen s = clockScreen();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 24; ++x) setPixel(s, x, y, 1 + x / 8);
  }
  setTextCursor(s, 25, 9);
  writeText(s, "Tuesday");
  CellGrid grid = blockPicture(s, 40, 25, SymbolSet::Spaces, false);
  overlayText(s, grid, SymbolSet::Spaces, false);
  toCharacters(grid, s);
  std::string top, bottom;
  for (int c = 0; c < grid.columns; ++c) {
    top += static_cast<char>(grid.at(c, 0).symbol);
    bottom += static_cast<char>(grid.at(c, 24).symbol);
  }
  EXPECT_EQ(top.substr(0, 4), "#+: ");
  EXPECT_NE(bottom.find("Tuesday"), std::string::npos) << bottom;
  // Written without a colour.
  std::string out;
  appendGridLines(out, grid, ColourDepth::None);
  EXPECT_EQ(out.find("\x1b[3"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[4"), std::string::npos);
}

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

// Decodes a sixel image into colour registers per pixel.
std::vector<int> decodeSixel(const std::string& data, int& width, int& height) {
  std::size_t i = data.find('q');
  EXPECT_NE(i, std::string::npos);
  ++i;
  EXPECT_EQ(data[i], '"');
  int pan = 0, pad = 0;
  std::sscanf(data.c_str() + i + 1, "%d;%d;%d;%d", &pan, &pad, &width, &height);
  std::vector<int> pixels(static_cast<std::size_t>(width * height), -1);
  int colour = 0, x = 0, band = 0;
  while (i < data.size()) {
    const char c = data[i];
    if (c == '\x1b') break;
    if (c == '#') {
      std::size_t used = 0;
      colour = std::stoi(data.substr(i + 1), &used);
      i += 1 + used;
      if (data[i] == ';') {  // a colour definition
        while (i < data.size() && data[i] != '#' && data[i] != '!' && (data[i] < '?' || data[i] > '~')) ++i;
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      std::size_t used = 0;
      repeat = std::stoi(data.substr(i + 1), &used);
      i += 1 + used;
    }
    const char s = data[i];
    if (s == '$') {
      x = 0;
    } else if (s == '-') {
      x = 0;
      ++band;
    } else if (s >= '?' && s <= '~') {
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int k = 0; k < 6; ++k) {
          const int y = band * 6 + k;
          if ((((s - '?') >> k) & 1) != 0 && y < height && x < width) {
            pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width + x)] = colour;
          }
        }
      }
    }
    ++i;
  }
  return pixels;
}

TEST(SixelPicture, DecodesToTheScaledScreen) {
  GraphicsScreen s = clockScreen();
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(s, x, y, static_cast<int>(random() % 4));
  }
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
    const std::string image = sixelPicture(s, w, h);
    EXPECT_EQ(image.substr(image.size() - 2), "\x1b\\");
    EXPECT_NE(image.find("#1;2;0;67;0"), std::string::npos);  // green in percent
    int width = 0, height = 0;
    const std::vector<int> pixels = decodeSixel(image, width, height);
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        wrong += pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * w + x)] !=
                 getPixel(s, x * 320 / w, y * 200 / h);
      }
    }
    EXPECT_EQ(wrong, 0) << w;
  }
}

TEST(SixelScale, LargestThatFitsOnARealDisplay) {
  struct Case {
    const char* name;
    int screenWidth, rows, pixelWidth, pixelHeight;
    int scale;
  };
  const std::vector<Case> cases = {
      {"full HD, a line spared below", 320, 24, 1920, 1080, 4},
      {"wide screen mode", 640, 24, 1920, 1080, 2},
      {"no pixel size reported", 320, 24, 0, 0, 0},
      {"too small for the screen", 320, 24, 300, 600, 0},
      {"the largest displays", 320, 60, 7680, 4320, 17},
      {"the largest displays on their side", 320, 60, 4320, 7680, 13},
      {"wider than any display", 320, 24, 7681, 1080, 0},
      {"larger both ways than any display", 320, 24, 4321, 4321, 0},
      {"the largest sizes a terminal can report", 320, 24, 65535, 65535, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sixelScale(c.screenWidth, c.rows, c.pixelWidth, c.pixelHeight), c.scale) << c.name;
  }
}

}  // namespace
}  // namespace dialclock
