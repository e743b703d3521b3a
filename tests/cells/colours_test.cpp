// The colour depth of a terminal, the nearest colours of each, their
// sequences, and the picture without colours in characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::blue;
using support::brown;
using support::clockScreen;
using support::green;
using support::red;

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

}  // namespace
}  // namespace dialclock
