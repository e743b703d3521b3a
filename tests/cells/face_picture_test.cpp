// The clock face in the cells of the terminals people commonly have: the
// dial's numerals as characters where they stand, its hour marks and the
// hands as blocks, and the same picture minute after minute as from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "support/cell_colours.hpp"
#include "support/dial_clock.hpp"

namespace dialclock {
namespace {

const std::string ourDial = DIALCLOCK_DIAL_PICTURE;

// The colour numbers of the clock's screen.
constexpr int background = 0, green = 1, brown = 3;

struct Mode {
  SymbolSet symbols;
  bool blend;
  const char* name;
};
// What terminals get: quadrants in any colour or in a palette's, and the
// halves of the PC console.
constexpr std::array<Mode, 3> modes{{{SymbolSet::Quadrants, true, "quadrants blended"},
                                     {SymbolSet::Quadrants, false, "quadrants"},
                                     {SymbolSet::HalfBlocks, false, "half blocks"}}};
// The pictures for terminals of 80 x 24, 120 x 40 and 200 x 60 cells.
const std::array<PictureSize, 3> sizes{fitPicture(80, 24, 2.0), fitPicture(120, 40, 2.0),
                                       fitPicture(200, 60, 2.0)};

std::string describe(const PictureSize& size, const Mode& mode) {
  return std::to_string(size.columns) + " x " + std::to_string(size.rows) + " " + mode.name;
}

using support::nearestColour;
using support::shows;

// The picture as text: characters as they are, other cells as the colour
// their parts show most (blank for the background, g, r, b).
std::string capture(const GraphicsScreen& s, const CellGrid& grid) {
  std::string text;
  for (int row = 0; row < grid.rows; ++row) {
    for (int column = 0; column < grid.columns; ++column) {
      const Cell& cell = grid.at(column, row);
      if (cell.symbol != U' ' && cell.symbol < 0x80) {
        text += static_cast<char>(cell.symbol);
      } else {
        const int shown = nearestColour(s, cell.symbol == U' ' ? cell.bg : cell.fg);
        text += " grb"[shown != background ? shown : nearestColour(s, cell.bg)];
      }
    }
    text += "|\n";
  }
  return text;
}

// Where a pixel lies on the face: its distance from the centre in pixels
// across, the face's squeeze undone, and its clock angle in hours.
struct OnFace {
  double radius, hours;
};
OnFace onFace(double x, double y) {
  const double dx = x - faceCentreX, dy = (y - faceCentreY) / faceAspect.value();
  const double hours = std::atan2(dx, -dy) / (2 * std::numbers::pi) * 12;
  return {std::hypot(dx, dy), hours < 0 ? hours + 12 : hours};
}

double hoursApart(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 12.0);
  return std::min(d, 12 - d);
}

struct Pixel {
  int x, y;
};

// The cell that shows a pixel.
const Cell& cellOf(const CellGrid& grid, Pixel p) {
  return grid.at(p.x * grid.columns / 320, p.y * grid.rows / 200);
}

// Whether the cell of a pixel or one next to it shows the colour (a line a
// pixel thin may fall to the cell beside).
bool showsNear(const GraphicsScreen& s, const CellGrid& grid, Pixel p, int colour) {
  const int column = p.x * grid.columns / 320, row = p.y * grid.rows / 200;
  for (int r = std::max(0, row - 1); r <= std::min(grid.rows - 1, row + 1); ++r) {
    for (int c = std::max(0, column - 1); c <= std::min(grid.columns - 1, column + 1); ++c) {
      if (shows(s, grid.at(c, r), colour)) return true;
    }
  }
  return false;
}

// Whether the numeral stands in the grid as characters (not part of a
// longer number) with its middle within a cell and a half across and a row
// of x, y in the cells' units.
bool numeralNear(const CellGrid& grid, const std::string& numeral, double x, double y) {
  for (int row = std::max(0, static_cast<int>(y) - 1);
       row <= std::min(grid.rows - 1, static_cast<int>(y) + 1); ++row) {
    std::string line;
    for (int column = 0; column < grid.columns; ++column) {
      const char32_t c = grid.at(column, row).symbol;
      line += c < 0x80 ? static_cast<char>(c) : '#';
    }
    const auto isDigit = [&line](std::size_t i) {
      return i < line.size() && line[i] >= '0' && line[i] <= '9';
    };
    for (std::size_t at = line.find(numeral); at != std::string::npos; at = line.find(numeral, at + 1)) {
      const double middle = static_cast<double>(at) + static_cast<double>(numeral.size()) / 2;
      if (!(at > 0 && isDigit(at - 1)) && !isDigit(at + numeral.size()) && std::abs(middle - x) <= 1.5)
        return true;
    }
  }
  return false;
}

TEST(TerminalFace, NumeralsHourMarksAndHandsReadAtCommonSizes) {
  auto clock = support::clockOnDial(ourDial);
  support::showTime(*clock, 10, 8);
  const GraphicsScreen& s = clock->screen;
  // Each hour's mark: the brown pixels just inside the circle at its angle;
  // and the screen without them.
  std::array<std::vector<Pixel>, 12> marks;
  std::vector<Pixel> minuteHand, hourHand;
  GraphicsScreen bare = s;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int colour = getPixel(s, x, y);
      const OnFace at = onFace(x, y);
      if (colour == brown && at.radius >= 84 && at.radius < 92) {
        const int hour = static_cast<int>(std::lround(at.hours)) % 12;
        ASSERT_LT(hoursApart(at.hours, hour), 0.25) << x << ", " << y;
        marks[static_cast<std::size_t>(hour)].push_back({x, y});
        setPixel(bare, x, y, background);
      }
      if (colour == green && at.radius < 86) minuteHand.push_back({x, y});
      if (colour == brown && at.radius < 60) hourHand.push_back({x, y});
    }
  }
  for (const auto& mark : marks) ASSERT_FALSE(mark.empty());
  // Points along each hand, from near the hub to near its tip: the hand's
  // pixels nearest to points of the line from the centre to its tip.
  const auto alongHand = [](const std::vector<Pixel>& hand) {
    const auto radius = [](Pixel p) { return onFace(p.x, p.y).radius; };
    const Pixel tip = *std::max_element(hand.begin(), hand.end(),
                                        [&radius](Pixel a, Pixel b) { return radius(a) < radius(b); });
    std::vector<Pixel> points;
    for (const double f : {0.3, 0.45, 0.6, 0.75, 0.9}) {
      const double x = faceCentreX + f * (tip.x - faceCentreX), y = faceCentreY + f * (tip.y - faceCentreY);
      const auto off = [x, y](Pixel p) { return std::hypot(p.x - x, p.y - y); };
      points.push_back(
          *std::min_element(hand.begin(), hand.end(), [&off](Pixel a, Pixel b) { return off(a) < off(b); }));
    }
    return points;
  };
  const std::vector<Pixel> minutePoints = alongHand(minuteHand), hourPoints = alongHand(hourHand);

  for (const PictureSize& size : sizes) {
    for (const Mode& mode : modes) {
      BlockRenderer renderer;
      const CellGrid& grid = renderer.render(s, size.columns, size.rows, mode.symbols, mode.blend, false);
      CellGrid bareGrid = blockPicture(bare, size.columns, size.rows, mode.symbols, mode.blend);
      overlayText(bare, bareGrid, mode.symbols, mode.blend);
      const std::string where = describe(size, mode) + ":\n" + capture(s, grid);
      // The dial the build draws centres numeral h at 70 pixels across and
      // 62 down from the centre in its direction.
      for (int h = 1; h <= 12; ++h) {
        const double a = h * std::numbers::pi / 6;
        const double x = (faceCentreX + 70 * std::sin(a)) * size.columns / 320;
        const double y = (faceCentreY - 62 * std::cos(a)) * size.rows / 200;
        EXPECT_TRUE(numeralNear(grid, std::to_string(h), x, y)) << "numeral " << h << " in " << where;
      }
      // A mark shows where a cell over it takes its colour from it.
      for (std::size_t h = 0; h < 12; ++h) {
        const bool seen = std::any_of(marks[h].begin(), marks[h].end(), [&](Pixel p) {
          return shows(s, cellOf(grid, p), brown) && !shows(bare, cellOf(bareGrid, p), brown);
        });
        EXPECT_TRUE(seen) << "mark " << h << " in " << where;
      }
      for (const auto& [points, colour] : {std::pair{&minutePoints, green}, std::pair{&hourPoints, brown}}) {
        for (const Pixel p : *points) {
          EXPECT_TRUE(showsNear(s, grid, p, colour))
              << "the hand of colour " << colour << " at " << p.x << ", " << p.y << " in " << where;
        }
      }
    }
  }
}

// The hands pass over the numerals, cover some and uncover them again: the
// picture the renderer works out from the one before stays the one made
// from scratch.
TEST(TerminalFace, MinuteAfterMinuteAsFromScratch) {
  auto clock = support::clockOnDial(ourDial);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const PictureSize& size = sizes[i];
    const Mode& mode = modes[i];
    BlockRenderer renderer;
    for (int minutes = 0; minutes < 720; minutes += 7) {
      support::showTime(*clock, minutes / 60, minutes % 60);
      const GraphicsScreen& s = clock->screen;
      CellGrid fresh = blockPicture(s, size.columns, size.rows, mode.symbols, mode.blend);
      overlayText(s, fresh, mode.symbols, mode.blend);
      ASSERT_EQ(renderer.render(s, size.columns, size.rows, mode.symbols, mode.blend, false), fresh)
          << describe(size, mode) << " at " << minutes / 60 << ":" << minutes % 60;
    }
  }
}

// The colours in force for each cell the bytes write, in the order written:
// SGR codes 30 to 37 and 90 to 97 in front, 40 to 47 and 100 to 107 behind
// (the cursor's moves and line ends write none).
struct WrittenColours {
  int fg = 0, bg = 0;
  char32_t symbol = U' ';
};
std::vector<WrittenColours> coloursWritten(const std::string& bytes) {
  std::vector<WrittenColours> cells;
  WrittenColours now;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
      if (end == bytes.size()) break;
      if (bytes[end] == 'm') {
        std::size_t at = i + 2;
        while (at < end) {
          const std::size_t semicolon = std::min(bytes.find(';', at), end);
          const int code = std::stoi(bytes.substr(at, semicolon - at));
          if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) now.fg = code;
          if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) now.bg = code;
          at = semicolon + 1;
        }
      }
      i = end;
    } else if (byte >= 0x20 && (byte & 0xC0) != 0x80) {
      // The first byte of a character (of three bytes at most here).
      now.symbol = byte;
      if (byte >= 0xE0 && i + 2 < bytes.size()) {
        now.symbol =
            static_cast<char32_t>((byte & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F));
      }
      cells.push_back(now);
    }
  }
  return cells;
}

// On the PC console every colour of the face goes out in the console's own
// palette: brown as brown (33 and 43), never as xterm's nearest, red; on a
// small terminal and on one large enough for every pixel.
TEST(TerminalFace, ConsoleWritesBrownAsBrown) {
  auto clock = support::clockOnDial(ourDial);
  support::showTime(*clock, 10, 8);
  const GraphicsScreen& s = clock->screen;
  // By colour number: blue, green, red, brown.
  constexpr std::array<int, 4> front{34, 32, 31, 33}, behind{44, 42, 41, 43};
  const PictureSize small = fitPicture(80, 24, 2.0);
  for (const bool exact : {false, true}) {
    BlockRenderer renderer;
    const CellGrid& grid = renderer.render(s, small.columns, small.rows, SymbolSet::HalfBlocks, false, exact);
    std::string bytes;
    appendChangedCells(bytes, nullptr, grid, 0, 0, ColourDepth::Console16);
    const std::vector<WrittenColours> written = coloursWritten(bytes);
    ASSERT_EQ(written.size(), grid.cells.size()) << "exact " << exact;
    int brownBehind = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
      const Cell& cell = grid.cells[i];
      auto bg = static_cast<std::size_t>(nearestColour(s, cell.bg));
      auto fg = static_cast<std::size_t>(nearestColour(s, cell.fg));
      // A half block may go out as the other half, its colours swapped.
      if (cell.symbol == upperHalf && written[i].symbol == U'\u2584') std::swap(fg, bg);
      ASSERT_EQ(written[i].bg, behind[bg]) << "exact " << exact << ", cell " << i;
      if (cell.symbol != U' ') {
        ASSERT_EQ(written[i].fg, front[fg]) << "exact " << exact << ", cell " << i;
      }
      brownBehind += bg == brown ? 1 : 0;
    }
    EXPECT_GT(brownBehind, 0) << "exact " << exact;
  }
}

}  // namespace
}  // namespace dialclock
