// The block fit: each cell of a scaled picture fitted with the block
// character and two colours that come nearest to the pixels it covers.
#include "cells/block_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dialclock {

namespace {

// One colour as three sums, for area-weighted means.
struct Mix {
  double r = 0, g = 0, b = 0;
  void add(Rgb c, double w) {
    r += c.r * w;
    g += c.g * w;
    b += c.b * w;
  }
};

Rgb toRgb(double r, double g, double b) {
  const auto channel = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
  };
  return Rgb{channel(r), channel(g), channel(b)};
}

// The symbol sets, in the order of SymbolSet.
constexpr std::array<SymbolShape, 3> symbolShapes{{
    // Parts: 1 upper left, 2 upper right, 4 lower left, 8 lower right.
    {SymbolSet::Quadrants,
     2,
     2,
     {quadrantBlocks[0], quadrantBlocks[1], quadrantBlocks[2], quadrantBlocks[3], quadrantBlocks[4],
      quadrantBlocks[5], quadrantBlocks[6], quadrantBlocks[7]}},
    // Parts: 1 the upper half, 2 the lower.
    {SymbolSet::HalfBlocks, 1, 2, {U' ', upperHalf}},
    // One part: a cell of one colour.
    {SymbolSet::Spaces, 1, 1, {U' '}},
}};
constexpr bool tableInOrder() {
  for (std::size_t i = 0; i < symbolShapes.size(); ++i) {
    if (static_cast<std::size_t>(symbolShapes[i].symbols) != i || symbolShapes[i].parts() > maxParts)
      return false;
  }
  return true;
}
static_assert(tableInOrder(), "each symbol set in its place, of at most maxParts parts");

// How much of each part of a cell every colour number covers.
using Coverage = std::array<std::array<double, 4>, maxParts>;

struct Fit {
  int mask = 0;
  Rgb fg{}, bg{};
};

// The two-colour pattern of the parts (n of them, as masks 0 to 2^n - 1)
// with the least squared error.
Fit bestFit(const Mix* parts, int n) {
  Fit best;
  double bestError = -1;
  const int masks = 1 << n;
  for (int mask = 0; mask < masks / 2; ++mask) {  // a mask and its complement are the same split
    Mix on, off;
    int onCount = 0;
    for (int i = 0; i < n; ++i) {
      Mix& m = (mask >> i & 1) ? on : off;
      m.r += parts[i].r;
      m.g += parts[i].g;
      m.b += parts[i].b;
      onCount += mask >> i & 1;
    }
    const int offCount = n - onCount;
    const double onR = onCount ? on.r / onCount : 0, onG = onCount ? on.g / onCount : 0,
                 onB = onCount ? on.b / onCount : 0;
    const double offR = off.r / offCount, offG = off.g / offCount, offB = off.b / offCount;
    double error = 0;
    for (int i = 0; i < n; ++i) {
      const bool isOn = mask >> i & 1;
      const double dr = parts[i].r - (isOn ? onR : offR), dg = parts[i].g - (isOn ? onG : offG),
                   db = parts[i].b - (isOn ? onB : offB);
      error += dr * dr + dg * dg + db * db;
    }
    if (bestError < 0 || error < bestError - 1e-9) {
      bestError = error;
      best.mask = mask;
      best.fg = toRgb(onR, onG, onB);
      best.bg = toRgb(offR, offG, offB);
    }
  }
  return best;
}

// The same without blending: both colours of the cell are colours of the
// screen, and each part takes the one of the two that is nearer to what it
// covers (for terminals with few colours, where blends come out wrong).
Fit bestPaletteFit(const Coverage& coverage, int n, const std::array<Rgb, 4>& colours) {
  // cost[i][k]: the error of showing part i in colour k.
  Coverage cost{};
  for (int i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      double e = 0;
      for (std::size_t j = 0; j < 4; ++j)
        e += coverage[static_cast<std::size_t>(i)][j] * colourDistance(colours[j], colours[k]);
      cost[static_cast<std::size_t>(i)][k] = e;
    }
  }
  Fit best;
  double bestError = -1;
  for (std::size_t b = 0; b < 4; ++b) {
    for (std::size_t f = b; f < 4; ++f) {
      double error = 0;
      int mask = 0;
      for (int i = 0; i < n; ++i) {
        const auto& c = cost[static_cast<std::size_t>(i)];
        if (c[f] < c[b]) {
          mask |= 1 << i;
          error += c[f];
        } else {
          error += c[b];
        }
      }
      if (bestError < 0 || error < bestError - 1e-9) {
        bestError = error;
        best = Fit{mask, colours[f], colours[b]};
      }
    }
  }
  return best;
}

// A thin mark on the background (colour 0), such as an hour mark or a line
// a pixel wide, covers too little of any part to win it from the background
// around it, and would be lost. So where every part (of partArea pixels) is
// at least half background, the parts of which the cell's strongest other
// colour covers a fair share, or a mark's worth of pixels, show that colour
// unmixed; a lone pixel in a large part stays background.
std::optional<Fit> thinMark(const Coverage& coverage, int n, double partArea,
                            const std::array<Rgb, 4>& colours) {
  constexpr double fairShare = 0.18, markPixels = 2;
  const double least = std::min(fairShare, markPixels / partArea);
  std::array<double, 4> total{};
  for (int i = 0; i < n; ++i) {
    const std::array<double, 4>& part = coverage[static_cast<std::size_t>(i)];
    if (part[0] < 0.5) return std::nullopt;
    for (std::size_t c = 0; c < 4; ++c) total[c] += part[c];
  }
  std::size_t ink = 1;
  for (std::size_t c = 2; c < 4; ++c) {
    if (total[c] > total[ink]) ink = c;
  }
  int mask = 0;
  for (int i = 0; i < n; ++i) {
    if (coverage[static_cast<std::size_t>(i)][ink] >= least) mask |= 1 << i;
  }
  if (mask == 0) return std::nullopt;
  return Fit{mask, colours[ink], colours[0]};
}

// The cell that shows a fit of the parts of a cell of the shape.
Cell fittedCell(Fit fit, const SymbolShape& shape) {
  const int n = shape.parts();
  // Only masks whose last part is off have a character; the others swap.
  if ((fit.mask >> (n - 1) & 1) != 0) fit = Fit{~fit.mask & ((1 << n) - 1), fit.bg, fit.fg};
  if (fit.mask == 0) return Cell{U' ', fit.bg, fit.bg};
  return Cell{shape.glyphs[static_cast<std::size_t>(fit.mask)], fit.fg, fit.bg};
}

}  // namespace

// How many parts of a cell a symbol set fits: across and down.
const SymbolShape& shapeOf(SymbolSet symbols) {
  return symbolShapes[static_cast<std::size_t>(symbols)];
}

// The source pixels that output part i of n covers along an axis of
// `length` pixels, with the share of each.
std::vector<PixelSpan> spansFor(int length, int n) {
  std::vector<PixelSpan> spans(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double from = static_cast<double>(i) * length / n;
    const double to = static_cast<double>(i + 1) * length / n;
    PixelSpan& s = spans[static_cast<std::size_t>(i)];
    s.first = static_cast<int>(std::floor(from));
    for (int p = s.first; p < length && p < to; ++p) {
      const double w = std::min<double>(to, p + 1) - std::max<double>(from, p);
      s.weights.push_back(w / (to - from));
    }
  }
  return spans;
}

// One cell of the block picture from the pixels its parts cover.
Cell blockCell(const PixelMap& p, const std::vector<PixelSpan>& xs, const std::vector<PixelSpan>& ys,
               int column, int row, SymbolSet symbols, bool blend, const std::array<Rgb, 4>& colours) {
  const SymbolShape& shape = shapeOf(symbols);
  const int across = shape.across;
  const int down = shape.down;
  // A cell of one colour (most cells away from the hands and the dial's
  // lines) needs no weighing.
  {
    const PixelSpan& firstX = xs[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(column) * across)];
    const PixelSpan& lastX =
        xs[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(column) * across + across - 1)];
    const PixelSpan& firstY = ys[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * down)];
    const PixelSpan& lastY = ys[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * down + down - 1)];
    const int left = firstX.first, right = lastX.first + static_cast<int>(lastX.weights.size());
    const int top = firstY.first, bottom = lastY.first + static_cast<int>(lastY.weights.size());
    const std::uint8_t* start =
        &p.colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(top) * p.width + left)];
    const std::uint8_t colour = *start;
    bool uniform = true;
    for (int y = top; y < bottom && uniform; ++y) {
      const std::uint8_t* line = start + static_cast<std::ptrdiff_t>(y - top) * p.width;
      for (int x = 0; x < right - left; ++x) {
        if (line[x] != colour) {
          uniform = false;
          break;
        }
      }
    }
    if (uniform) return Cell{U' ', colours[colour], colours[colour]};
  }
  // How much of each part every colour number covers.
  Coverage coverage{};
  for (int dy = 0; dy < down; ++dy) {
    for (int dx = 0; dx < across; ++dx) {
      const PixelSpan& sx = xs[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(column) * across + dx)];
      const PixelSpan& sy = ys[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * down + dy)];
      std::array<double, 4>& part =
          coverage[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(dy) * across + dx)];
      for (std::size_t j = 0; j < sy.weights.size(); ++j) {
        const std::uint8_t* line = &p.colours[static_cast<std::size_t>(
            (static_cast<std::ptrdiff_t>(sy.first) + static_cast<int>(j)) * p.width + sx.first)];
        const double wy = sy.weights[j];
        for (std::size_t i = 0; i < sx.weights.size(); ++i) part[line[i]] += sx.weights[i] * wy;
      }
    }
  }
  const int n = across * down;
  // A cell of one colour (most cells around the hands) needs no fitting.
  for (std::size_t c = 0; c < 4; ++c) {
    bool only = true;
    for (int i = 0; i < n && only; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (k != c && coverage[static_cast<std::size_t>(i)][k] > 0) only = false;
      }
    }
    if (only) return Cell{U' ', colours[c], colours[c]};
  }
  const double partArea = static_cast<double>(p.width) / static_cast<double>(xs.size()) *
                          static_cast<double>(p.height) / static_cast<double>(ys.size());
  if (const std::optional<Fit> mark = thinMark(coverage, n, partArea, colours))
    return fittedCell(*mark, shape);
  if (!blend) return fittedCell(bestPaletteFit(coverage, n, colours), shape);
  std::array<Mix, maxParts> parts{};
  for (int i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 4; ++c)
      parts[static_cast<std::size_t>(i)].add(colours[c], coverage[static_cast<std::size_t>(i)][c]);
  }
  return fittedCell(bestFit(parts.data(), n), shape);
}

// The cells first to last (of count along an axis of length pixels) whose
// parts take some of the pixels from to to - 1.
std::pair<int, int> cellsOver(int from, int to, int length, int count) {
  // Cell i covers [i * length / count, (i + 1) * length / count).
  const int first = from * count / length;
  const int last = (to * count - 1) / length;
  return {first, std::min(last, count - 1)};
}

CellGrid blockPicture(const GraphicsScreen& s, int columns, int rows, SymbolSet symbols, bool blend) {
  const int width = screenWidth(s), height = screenHeight(s);
  if (width == 0 || columns <= 0 || rows <= 0) return CellGrid(std::max(columns, 0), std::max(rows, 0));
  const PixelMap p(s);
  const std::vector<PixelSpan> xs = spansFor(width, columns * shapeOf(symbols).across);
  const std::vector<PixelSpan> ys = spansFor(height, rows * shapeOf(symbols).down);
  const std::array<Rgb, 4> colours = shownColours(s);
  CellGrid grid(columns, rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      grid.at(column, row) = blockCell(p, xs, ys, column, row, symbols, blend, colours);
    }
  }
  return grid;
}

PictureSize fitPicture(int terminalColumns, int terminalRows, double cellAspect) {
  if (terminalColumns <= 0 || terminalRows <= 0) return {};
  PictureSize size{static_cast<int>(std::lround(4.0 / 3.0 * terminalRows * cellAspect)), terminalRows};
  if (size.columns > terminalColumns) {
    size.columns = terminalColumns;
    size.rows = static_cast<int>(std::lround(0.75 * terminalColumns / cellAspect));
  }
  size.columns = std::clamp(size.columns, 1, terminalColumns);
  size.rows = std::clamp(size.rows, 1, terminalRows);
  return size;
}

}  // namespace dialclock
