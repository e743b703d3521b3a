// The bytes the picture code sends, on an emulated terminal: what a screen
// showing one picture shows after the changed cells of the next is that
// next picture, in every colour depth and symbol set.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "support/dial_clock.hpp"
#include "support/emulated_terminal.hpp"

namespace dialclock {
namespace {

using support::EmulatedTerminal;
using support::Palette;
using support::ShownCell;

// What the clock's display sets up before its first picture (its alternate
// screen, without line wrap, the cursor hidden).
constexpr std::string_view pictureModes = "\x1b[?1049h\x1b[?7l\x1b[?25l";

struct Kind {
  ColourDepth depth;
  SymbolSet symbols;
  const char* name;
};
// Every colour depth with every symbol set, as the display may pair them
// (a terminal without colours gets characters only).
constexpr std::array<Kind, 16> kinds{{
    {ColourDepth::Direct, SymbolSet::Quadrants, "DirectQuadrants"},
    {ColourDepth::Direct, SymbolSet::HalfBlocks, "DirectHalfBlocks"},
    {ColourDepth::Direct, SymbolSet::Spaces, "DirectSpaces"},
    {ColourDepth::Indexed256, SymbolSet::Quadrants, "Indexed256Quadrants"},
    {ColourDepth::Indexed256, SymbolSet::HalfBlocks, "Indexed256HalfBlocks"},
    {ColourDepth::Indexed256, SymbolSet::Spaces, "Indexed256Spaces"},
    {ColourDepth::Indexed16, SymbolSet::Quadrants, "Indexed16Quadrants"},
    {ColourDepth::Indexed16, SymbolSet::HalfBlocks, "Indexed16HalfBlocks"},
    {ColourDepth::Indexed16, SymbolSet::Spaces, "Indexed16Spaces"},
    {ColourDepth::Indexed8, SymbolSet::Quadrants, "Indexed8Quadrants"},
    {ColourDepth::Indexed8, SymbolSet::HalfBlocks, "Indexed8HalfBlocks"},
    {ColourDepth::Indexed8, SymbolSet::Spaces, "Indexed8Spaces"},
    {ColourDepth::Console16, SymbolSet::Quadrants, "Console16Quadrants"},
    {ColourDepth::Console16, SymbolSet::HalfBlocks, "Console16HalfBlocks"},
    {ColourDepth::Console16, SymbolSet::Spaces, "Console16Spaces"},
    {ColourDepth::None, SymbolSet::Spaces, "NoneSpaces"},
}};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

std::string nameOf(const ::testing::TestParamInfo<Kind>& kind) {
  return kind.param.name;
}

Palette paletteOf(ColourDepth depth) {
  return depth == ColourDepth::Console16 ? Palette::Console : Palette::Xterm;
}

// The colour a terminal of the depth shows for one the grid asks for.
std::optional<Rgb> nearestShown(Rgb c, ColourDepth depth, bool background) {
  switch (depth) {
    case ColourDepth::Direct: return c;
    case ColourDepth::Indexed256: return support::paletteColour(nearest256(c), Palette::Xterm);
    case ColourDepth::Indexed16:
    case ColourDepth::Indexed8: return support::paletteColour(nearestIndexed(c, depth), Palette::Xterm);
    case ColourDepth::Console16: {
      if (!background) return support::paletteColour(nearestIndexed(c, depth), Palette::Console);
      // Behind the characters the console has only its first eight.
      const auto distance = [c](Rgb d) {
        return (c.r - d.r) * (c.r - d.r) + (c.g - d.g) * (c.g - d.g) + (c.b - d.b) * (c.b - d.b);
      };
      int best = 0;
      for (int i = 1; i < 8; ++i) {
        if (distance(support::paletteColour(i, Palette::Console)) <
            distance(support::paletteColour(best, Palette::Console)))
          best = i;
      }
      return support::paletteColour(best, Palette::Console);
    }
    case ColourDepth::None: return std::nullopt;
  }
  return std::nullopt;
}

// The same, worked out once for each colour of a picture.
class ShownColours {
 public:
  explicit ShownColours(ColourDepth depth) : depth_(depth) {}
  std::optional<Rgb> operator()(Rgb c, bool background) {
    if (depth_ == ColourDepth::Direct) return c;
    const std::uint32_t key = (background ? 1U << 24 : 0U) | static_cast<std::uint32_t>(c.r) << 16 |
                              static_cast<std::uint32_t>(c.g) << 8 | c.b;
    const auto [at, fresh] = known_.try_emplace(key);
    if (fresh) at->second = nearestShown(c, depth_, background);
    return at->second;
  }

 private:
  ColourDepth depth_;
  std::unordered_map<std::uint32_t, std::optional<Rgb>> known_;
};

std::string describe(const std::optional<Rgb>& c) {
  if (!c) return "default";
  return std::to_string(c->r) + "," + std::to_string(c->g) + "," + std::to_string(c->b);
}

std::string describe(const ShownCell& c) {
  return "U+" + std::to_string(static_cast<std::uint32_t>(c.symbol)) + " on " + describe(c.bg) + " in " +
         describe(c.fg);
}

// Where the terminal shows otherwise than the grid placed at the origin
// (the first few places; empty when none): the characters, the background,
// and the foreground of cells that show one; nothing at all around it.
// The quarters of a cell a block character shows in front (1 upper left,
// 2 upper right, 4 lower left, 8 lower right; a blank none), or -1 for a
// character that is no block.
int blockParts(char32_t symbol) {
  constexpr std::array<char32_t, 16> byParts{U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C',
                                             U'\u259E', U'\u259B', U'\u2597', U'\u259A', U'\u2590', U'\u259C',
                                             U'\u2584', U'\u2599', U'\u259F', U'\u2588'};
  for (std::size_t parts = 0; parts < byParts.size(); ++parts) {
    if (byParts[parts] == symbol) return static_cast<int>(parts);
  }
  return -1;
}

// Whether two cells look the same: characters in the same colours, or
// blocks that show the same colour in each quarter (a block and its mirror
// in swapped colours, say).
bool looksTheSame(const ShownCell& a, const ShownCell& b) {
  const int partsA = blockParts(a.symbol), partsB = blockParts(b.symbol);
  if (partsA < 0 || partsB < 0) return a == b;
  for (int part = 0; part < 4; ++part) {
    if (((partsA >> part & 1) != 0 ? a.fg : a.bg) != ((partsB >> part & 1) != 0 ? b.fg : b.bg)) return false;
  }
  return true;
}

std::string differences(const EmulatedTerminal& terminal, const CellGrid& grid, int originColumn,
                        int originRow, ShownColours& shownFor) {
  std::string found;
  int count = 0;
  for (int row = 0; row < terminal.rows(); ++row) {
    for (int column = 0; column < terminal.columns(); ++column) {
      const ShownCell shown = terminal.cell(column, row);
      const int c = column - originColumn, r = row - originRow;
      ShownCell wanted;
      if (c >= 0 && r >= 0 && c < grid.columns && r < grid.rows) {
        const Cell& cell = grid.at(c, r);
        wanted = ShownCell{cell.symbol, shownFor(cell.fg, false), shownFor(cell.bg, true)};
        if (cell.symbol == U' ') wanted.fg = shown.fg;  // a blank shows no foreground
      }
      if (looksTheSame(shown, wanted)) continue;
      if (++count <= 4) {
        found += std::to_string(column) + ", " + std::to_string(row) + ": shows " + describe(shown) +
                 ", not " + describe(wanted) + "\n";
      }
    }
  }
  if (count > 4) found += "and " + std::to_string(count - 4) + " more\n";
  return found;
}

// After the picture the colours are the terminal's own again: a character
// written beside it shows in them.
bool coloursReset(EmulatedTerminal& terminal, int column, int row) {
  terminal.feed("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "Hx");
  const ShownCell shown = terminal.cell(column, row);
  return !shown.fg && !shown.bg;
}

// Random pictures of the cells a kind of terminal is given: its symbols
// and the text's characters, in colours of a few, so that neighbours often
// share one, and some others.
class RandomCells {
 public:
  RandomCells(const Kind& kind, unsigned seed) : kind_(kind), random_(seed) {
    symbols_ = {U' ', U'A', U'7', U':'};
    if (kind.depth == ColourDepth::None) symbols_.insert(symbols_.end(), {U'#', U'+'});
    if (kind.symbols == SymbolSet::HalfBlocks) symbols_.push_back(U'\u2580');
    if (kind.symbols == SymbolSet::Quadrants) {
      for (const char32_t c : {U'\u2580', U'\u2584', U'\u2588', U'\u258C', U'\u2590'}) symbols_.push_back(c);
      for (char32_t c = U'\u2596'; c <= U'\u259F'; ++c) symbols_.push_back(c);
    }
  }

  Cell cell() {
    Cell c{symbol(), colour(), colour()};
    return settled(c);
  }
  CellGrid grid(int columns, int rows) {
    CellGrid g(columns, rows);
    for (Cell& c : g.cells) c = cell();
    return g;
  }
  // The grid with about one cell in four changed: its character, either
  // colour, or all of it.
  CellGrid changed(const CellGrid& before) {
    CellGrid now = before;
    for (Cell& c : now.cells) {
      switch (std::uniform_int_distribution<int>(0, 7)(random_)) {
        case 0: c.symbol = symbol(); break;
        case 1: c.fg = colour(); break;
        case 2: c.bg = colour(); break;
        case 3: c = cell(); break;
        default: break;
      }
      c = settled(c);
    }
    return now;
  }

 private:
  char32_t symbol() {
    return symbols_[std::uniform_int_distribution<std::size_t>(0, symbols_.size() - 1)(random_)];
  }
  Rgb colour() {
    if (kind_.depth == ColourDepth::None) return Rgb{};
    static constexpr std::array<Rgb, 5> few{
        {{0, 0, 0}, {0, 170, 0}, {170, 0, 0}, {170, 85, 0}, {255, 255, 255}}};
    std::uniform_int_distribution<int> byte(0, 255);
    if (std::uniform_int_distribution<int>(0, 3)(random_) != 0)
      return few[std::uniform_int_distribution<std::size_t>(0, few.size() - 1)(random_)];
    return Rgb{static_cast<std::uint8_t>(byte(random_)), static_cast<std::uint8_t>(byte(random_)),
               static_cast<std::uint8_t>(byte(random_))};
  }
  // As the pictures have them: a blank in its background only.
  static Cell settled(Cell c) {
    if (c.symbol == U' ') c.fg = c.bg;
    return c;
  }

  Kind kind_;
  std::mt19937 random_;
  std::vector<char32_t> symbols_;
};

// The terminal the tests send to: colours of each kind as it shows them,
// the terminal's own after a reset, and the modes the display sets and
// gives back.
TEST(EmulatedTerminal, ShowsColoursAndModesAsSent) {
  EmulatedTerminal terminal(8, 2, Palette::Console);
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_TRUE(terminal.lineWrap());
  EXPECT_FALSE(terminal.alternateScreen());
  terminal.feed(pictureModes);
  EXPECT_FALSE(terminal.cursorVisible());
  EXPECT_FALSE(terminal.lineWrap());
  EXPECT_TRUE(terminal.alternateScreen());
  terminal.feed("\x1b[2;3H\x1b[38;2;1;2;3;48;5;196m\xe2\x96\x98\x1b[93;43m7\x1b[38;5;244;100m:\x1b[0mx");
  const std::array<ShownCell, 4> wanted{{{U'\u2598', Rgb{1, 2, 3}, Rgb{255, 0, 0}},
                                         {U'7', Rgb{255, 255, 85}, Rgb{170, 85, 0}},
                                         {U':', Rgb{128, 128, 128}, Rgb{85, 85, 85}},
                                         {U'x', std::nullopt, std::nullopt}}};
  for (int i = 0; i < 4; ++i) {
    const ShownCell shown = terminal.cell(2 + i, 1);
    const ShownCell& want = wanted[static_cast<std::size_t>(i)];
    EXPECT_EQ(describe(shown), describe(want)) << i;
  }
  EXPECT_EQ(describe(terminal.cell(0, 0)), describe(ShownCell{}));
  terminal.feed("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_TRUE(terminal.lineWrap());
  EXPECT_FALSE(terminal.alternateScreen());
}

class ChangedCells : public ::testing::TestWithParam<Kind> {};

// Where the pictures go on the terminal: their top left, and how many rows
// the terminal has below them. Each reaches the terminal's right edge.
struct Placement {
  int originColumn, originRow, rowsBelow;
};
// Below and right of the terminal's top left; at it, down to the bottom
// row; in the top row at columns of three digits.
constexpr std::array<Placement, 3> placements{{{3, 2, 1}, {0, 0, 0}, {101, 0, 1}}};

TEST_P(ChangedCells, RandomPicturesAfterRandomPictures) {
  const Kind& kind = GetParam();
  constexpr int columns = 17, rows = 7;
  RandomCells random(kind, 17);
  ShownColours shown(kind.depth);
  for (const auto& [originColumn, originRow, rowsBelow] : placements) {
    for (int trial = 0; trial < 100; ++trial) {
      EmulatedTerminal terminal(originColumn + columns, originRow + rows + rowsBelow, paletteOf(kind.depth));
      terminal.feed(pictureModes);
      const CellGrid before = random.grid(columns, rows);
      std::string out;
      appendChangedCells(out, nullptr, before, originColumn, originRow, kind.depth);
      terminal.feed(out);
      ASSERT_EQ(differences(terminal, before, originColumn, originRow, shown), "")
          << "at " << originColumn << ", trial " << trial;
      const CellGrid now = random.changed(before);
      out.clear();
      appendChangedCells(out, &before, now, originColumn, originRow, kind.depth);
      terminal.feed(out);
      ASSERT_EQ(differences(terminal, now, originColumn, originRow, shown), "")
          << "at " << originColumn << ", trial " << trial;
      ASSERT_TRUE(coloursReset(terminal, 0, 0)) << "at " << originColumn << ", trial " << trial;
      // A picture before of another size says nothing of what the terminal
      // shows: a cleared one gets every cell.
      for (const CellGrid& other : {random.grid(columns, rows + 1), random.grid(columns + 1, rows)}) {
        terminal.feed("\x1b[H\x1b[2J");
        out.clear();
        appendChangedCells(out, &other, now, originColumn, originRow, kind.depth);
        terminal.feed(out);
        ASSERT_EQ(differences(terminal, now, originColumn, originRow, shown), "")
            << "at " << originColumn << ", trial " << trial;
      }
    }
  }
}

// The clock's 720 minutes of a half day on a terminal of the given size,
// as the display shows them (the exact picture of half blocks where it
// fits): each minute's changed cells on the picture of the minute before,
// looked for only where the renderer changed cells.
void showHalfADay(const Kind& kind, int terminalColumns, int terminalRows, bool exact) {
  const PictureSize size = exact ? PictureSize{320, 100} : fitPicture(terminalColumns, terminalRows, 2.0);
  const int originColumn = (terminalColumns - size.columns) / 2, originRow = (terminalRows - size.rows) / 2;
  auto clock = support::clockOnDial(DIALCLOCK_DIAL_PICTURE);
  BlockRenderer renderer;
  ShownColours shown(kind.depth);
  EmulatedTerminal terminal(terminalColumns, terminalRows, paletteOf(kind.depth));
  terminal.feed(pictureModes);
  CellGrid before;
  for (int minute = 0; minute < 720; ++minute) {
    support::showTime(*clock, minute / 60, minute % 60);
    CellGrid now = renderer.render(clock->screen, size.columns, size.rows, kind.symbols,
                                   kind.depth == ColourDepth::Direct, exact);
    if (kind.depth == ColourDepth::None) toCharacters(now, clock->screen);
    std::string out;
    // Only the cells the renderer says it changed are looked at.
    appendChangedCells(out, minute == 0 ? nullptr : &before, now, originColumn, originRow, kind.depth,
                       renderer.changedCells());
    terminal.feed(out);
    ASSERT_EQ(differences(terminal, now, originColumn, originRow, shown), "") << "minute " << minute;
    before = std::move(now);
  }
}

TEST_P(ChangedCells, HalfADayOnOurDial) {
  // The picture of a terminal of 90 x 40 cells twice as high as wide: all
  // its columns, rows 3 to 36.
  showHalfADay(GetParam(), 90, 40, false);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ChangedCells, ::testing::ValuesIn(kinds), nameOf);

// The exact picture of half blocks (the same in every colour depth but the
// colours, which the pictures of each kind above cover).
TEST(ExactHalfBlocks, HalfADayOnOurDial) {
  showHalfADay(Kind{ColourDepth::Direct, SymbolSet::Quadrants, "Direct"}, 322, 101, true);
}

}  // namespace
}  // namespace dialclock
