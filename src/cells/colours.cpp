// Colour depth and nearest colours: how the screen's colours are shown on a
// terminal of each depth, or without any colours as characters.
#include "cells/cells.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace dialclock {

namespace {

// The 16 colours in terminal order as xterm shows them by default, as most
// terminal programs do: colour 3 is a yellow.
constexpr std::array<Rgb, 16> xtermColours{{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
// The same on the PC console, whose colour 3 is brown.
constexpr std::array<Rgb, 16> consoleColours{{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};
constexpr std::array<int, 6> cubeLevels{0, 95, 135, 175, 215, 255};

// The nearest of the first count colours of a terminal's 16.
int nearestOf(Rgb c, const std::array<Rgb, 16>& colours, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (colourDistance(c, colours[static_cast<std::size_t>(i)]) <
        colourDistance(c, colours[static_cast<std::size_t>(best)])) {
      best = i;
    }
  }
  return best;
}

int nearestCubeIndex(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(cubeLevels[static_cast<std::size_t>(i)] - v) <
        std::abs(cubeLevels[static_cast<std::size_t>(best)] - v)) {
      best = i;
    }
  }
  return best;
}

Rgb cubeColour(int index) {
  const int i = index - 16;
  return Rgb{static_cast<std::uint8_t>(cubeLevels[static_cast<std::size_t>(i / 36)]),
             static_cast<std::uint8_t>(cubeLevels[static_cast<std::size_t>(i / 6 % 6)]),
             static_cast<std::uint8_t>(cubeLevels[static_cast<std::size_t>(i % 6)])};
}

// The number of a colour in front (or behind) as terminalColour gives it.
void appendOne(std::string& out, int code, bool background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Direct:
      out += background ? "48;2;" : "38;2;";
      appendNumber(out, code >> 16 & 0xFF);
      out += ';';
      appendNumber(out, code >> 8 & 0xFF);
      out += ';';
      appendNumber(out, code & 0xFF);
      return;
    case ColourDepth::Indexed256:
      out += background ? "48;5;" : "38;5;";
      appendNumber(out, code);
      return;
    case ColourDepth::Indexed16:
    case ColourDepth::Indexed8:
    case ColourDepth::Console16:
      appendNumber(out, (code < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + code % 8);
      return;
    case ColourDepth::None: return;
  }
}

}  // namespace

int colourDistance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

std::optional<ColourDepth> colourDepthFor(std::string_view colorterm, std::string_view term) {
  const auto has = [term](std::string_view part) { return term.find(part) != std::string_view::npos; };
  // Terminals that cannot place the cursor: a printing or unknown one, and
  // the VT52, whose sequences are not these.
  if (term.empty() || term == "dumb" || term.starts_with("dumb-") || term == "unknown" || term == "vt52" ||
      term.starts_with("vt52-"))
    return std::nullopt;
  if (colorterm == "truecolor" || colorterm == "24bit" || term.ends_with("-direct"))
    return ColourDepth::Direct;
  if (has("256col")) return ColourDepth::Indexed256;
  if (term == "linux" || term.starts_with("linux-") || term.starts_with("cons25"))
    return ColourDepth::Console16;
  if (has("16color")) return ColourDepth::Indexed16;
  // The DEC terminals and the monochrome variants of the others.
  const bool dec = term.size() >= 3 && term.starts_with("vt") && term[2] >= '0' && term[2] <= '9';
  if (dec || term.ends_with("-mono") || term.ends_with("-m")) return ColourDepth::None;
  // The eight colours every colour terminal has.
  return ColourDepth::Indexed8;
}

int nearest256(Rgb c) {
  const int cube = 16 + 36 * nearestCubeIndex(c.r) + 6 * nearestCubeIndex(c.g) + nearestCubeIndex(c.b);
  int best = cube;
  int bestDistance = colourDistance(c, cubeColour(cube));
  const int mean = (c.r + c.g + c.b) / 3;
  const int step = std::clamp((mean - 3) / 10, 0, 23);
  for (int k = std::max(0, step - 1); k <= std::min(23, step + 1); ++k) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * k);
    const int d = colourDistance(c, Rgb{v, v, v});
    if (d < bestDistance) {
      bestDistance = d;
      best = 232 + k;
    }
  }
  return best;
}

int nearestIndexed(Rgb c, ColourDepth depth) {
  return nearestOf(c, depth == ColourDepth::Console16 ? consoleColours : xtermColours,
                   depth == ColourDepth::Indexed8 ? 8 : 16);
}

int terminalColour(Rgb c, bool background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Direct: return c.r << 16 | c.g << 8 | c.b;
    case ColourDepth::Indexed256: return nearest256(c);
    case ColourDepth::Indexed16:
    case ColourDepth::Indexed8:
    case ColourDepth::Console16:
      // The console has its bright colours only in front; behind, its own
      // eight (brown among them), not xterm's.
      return depth == ColourDepth::Console16 && background ? nearestOf(c, consoleColours, 8)
                                                           : nearestIndexed(c, depth);
    case ColourDepth::None: return 0;
  }
  return 0;
}

Rgb shownInTerminal(Rgb c, ColourDepth depth, bool background) {
  const int told = terminalColour(c, background, depth);
  switch (depth) {
    case ColourDepth::Direct: return c;
    case ColourDepth::Indexed256: {
      if (told < 232) return cubeColour(told);
      const auto v = static_cast<std::uint8_t>(8 + 10 * (told - 232));
      return Rgb{v, v, v};
    }
    case ColourDepth::Indexed16:
    case ColourDepth::Indexed8: return xtermColours[static_cast<std::size_t>(told)];
    case ColourDepth::Console16: return consoleColours[static_cast<std::size_t>(told)];
    case ColourDepth::None: break;
  }
  return Rgb{};
}

void appendTerminalColours(std::string& out, int fg, int bg, ColourDepth depth) {
  if (depth == ColourDepth::None || (fg < 0 && bg < 0)) return;
  out += "\x1b[";
  if (fg >= 0) appendOne(out, fg, false, depth);
  if (fg >= 0 && bg >= 0) out += ';';
  if (bg >= 0) appendOne(out, bg, true, depth);
  out += 'm';
}

void appendColours(std::string& out, Rgb fg, Rgb bg, ColourDepth depth) {
  appendTerminalColours(out, terminalColour(fg, false, depth), terminalColour(bg, true, depth), depth);
}

void toCharacters(CellGrid& grid, const GraphicsScreen& screen) {
  // The background blank, each other colour a mark of its own.
  constexpr std::array<char32_t, 4> marks{U' ', U'#', U'+', U':'};
  const std::array<Rgb, 4> colours = shownColours(screen);
  for (Cell& cell : grid.cells) {
    if (cell.symbol == U' ') {
      int nearest = 0;
      for (int c = 1; c < 4; ++c) {
        if (colourDistance(cell.bg, colours[static_cast<std::size_t>(c)]) <
            colourDistance(cell.bg, colours[static_cast<std::size_t>(nearest)]))
          nearest = c;
      }
      cell.symbol = marks[static_cast<std::size_t>(nearest)];
    }
    cell.fg = cell.bg = Rgb{};
  }
}

}  // namespace dialclock
