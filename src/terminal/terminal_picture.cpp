#include "terminal/terminal_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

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

int distance2(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The nearest of the first count colours of a terminal's 16.
int nearestOf(Rgb c, const std::array<Rgb, 16>& colours, int count) {
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (distance2(c, colours[static_cast<std::size_t>(i)]) <
        distance2(c, colours[static_cast<std::size_t>(best)])) {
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

void appendNumber(std::string& out, int n) {
  char digits[12];
  int count = 0;
  unsigned v = n < 0 ? 0U - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (n < 0) out += '-';
  while (count > 0) out += digits[--count];
}

void appendOne(std::string& out, Rgb c, bool background, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Direct:
      out += background ? "48;2;" : "38;2;";
      appendNumber(out, c.r);
      out += ';';
      appendNumber(out, c.g);
      out += ';';
      appendNumber(out, c.b);
      return;
    case ColourDepth::Indexed256:
      out += background ? "48;5;" : "38;5;";
      appendNumber(out, nearest256(c));
      return;
    case ColourDepth::Indexed16:
    case ColourDepth::Indexed8:
    case ColourDepth::Console16: {
      // The console has its bright colours only in front; behind, its own
      // eight (brown among them), not xterm's.
      const int i = depth == ColourDepth::Console16 && background ? nearestOf(c, consoleColours, 8)
                                                                  : nearestIndexed(c, depth);
      appendNumber(out, (i < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) + i % 8);
      return;
    }
    case ColourDepth::None: return;
  }
}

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

using Span = PixelSpan;

// How many parts of a cell a symbol set fits: across and down.
int partsAcross(SymbolSet symbols) {
  return symbols == SymbolSet::Quadrants ? 2 : 1;
}
int partsDown(SymbolSet symbols) {
  return symbols == SymbolSet::Spaces ? 1 : 2;
}

// The source pixels that output part i of n covers along an axis of
// `length` pixels, with the share of each.
std::vector<Span> spansFor(int length, int n) {
  std::vector<Span> spans(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double from = static_cast<double>(i) * length / n;
    const double to = static_cast<double>(i + 1) * length / n;
    Span& s = spans[static_cast<std::size_t>(i)];
    s.first = static_cast<int>(std::floor(from));
    for (int p = s.first; p < length && p < to; ++p) {
      const double w = std::min<double>(to, p + 1) - std::max<double>(from, p);
      s.weights.push_back(w / (to - from));
    }
  }
  return spans;
}

// Quadrant characters by mask: 1 upper left, 2 upper right, 4 lower left,
// 8 lower right.
constexpr std::array<char32_t, 16> quadrantSymbols{
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588',
};
constexpr char32_t upperHalf = U'\u2580';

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
Fit bestPaletteFit(const std::array<std::array<double, 4>, 4>& coverage, int n,
                   const std::array<Rgb, 4>& colours) {
  // cost[i][k]: the error of showing part i in colour k.
  std::array<std::array<double, 4>, 4> cost{};
  for (int i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      double e = 0;
      for (std::size_t j = 0; j < 4; ++j)
        e += coverage[static_cast<std::size_t>(i)][j] * distance2(colours[j], colours[k]);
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
std::optional<Fit> thinMark(const std::array<std::array<double, 4>, 4>& coverage, int n, double partArea,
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

// The cell that shows a fit of its n parts.
Cell fittedCell(Fit fit, int n, SymbolSet symbols) {
  // Only masks whose last part is off have a character; the others swap.
  if ((fit.mask >> (n - 1) & 1) != 0) fit = Fit{~fit.mask & ((1 << n) - 1), fit.bg, fit.fg};
  if (fit.mask == 0) return Cell{U' ', fit.bg, fit.bg};
  if (symbols == SymbolSet::Quadrants)
    return Cell{quadrantSymbols[static_cast<std::size_t>(fit.mask)], fit.fg, fit.bg};
  return Cell{upperHalf, fit.fg, fit.bg};  // mask 1: the upper part
}

// One cell of the block picture from the pixels its parts cover.
Cell blockCell(const PixelMap& p, const std::vector<Span>& xs, const std::vector<Span>& ys, int column,
               int row, SymbolSet symbols, bool blend, const std::array<Rgb, 4>& colours) {
  const int across = partsAcross(symbols);
  const int down = partsDown(symbols);
  // How much of each part every colour number covers.
  std::array<std::array<double, 4>, 4> coverage{};
  for (int dy = 0; dy < down; ++dy) {
    for (int dx = 0; dx < across; ++dx) {
      const Span& sx = xs[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(column) * across + dx)];
      const Span& sy = ys[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * down + dy)];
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
    return fittedCell(*mark, n, symbols);
  if (!blend) return fittedCell(bestPaletteFit(coverage, n, colours), n, symbols);
  std::array<Mix, 4> parts{};
  for (int i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 4; ++c)
      parts[static_cast<std::size_t>(i)].add(colours[c], coverage[static_cast<std::size_t>(i)][c]);
  }
  return fittedCell(bestFit(parts.data(), n), n, symbols);
}

// The cells first to last (of count along an axis of length pixels) whose
// parts take some of the pixels from to to - 1.
std::pair<int, int> cellsOver(int from, int to, int length, int count) {
  // Cell i covers [i * length / count, (i + 1) * length / count).
  const int first = from * count / length;
  const int last = (to * count - 1) / length;
  return {first, std::min(last, count - 1)};
}

// Laying recognised text over the grid. The text's pixels show only as its
// characters: every cell that covers some of them is worked out from the
// pixels with them taken as the piece's background (shown), so that a cell
// that reaches into the text shows only the picture next to it. Each
// piece's characters stand in the cell row of its middle, centred on it.
// A piece wider than the grid is left as picture.
bool laid(const TextPiece& piece, const CellGrid& grid) {
  return static_cast<int>(piece.count) <= grid.columns;
}

// What laying the text did to a cell of the grid, marked in touched when
// given.
enum TextTouch : char { coveredByText = 1, characterOfText = 2 };
void touch(std::vector<char>* touched, const CellGrid& grid, int column, int row, TextTouch how) {
  if (touched == nullptr) return;
  (*touched)[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * grid.columns + column)] |= how;
}

// Pixels from..to - 1 of row y of shown under the text laid become its
// background.
void blankUnderText(const ScreenText& text, const CellGrid& grid, int y, int from, int to, PixelMap& shown) {
  std::uint8_t* line = &shown.colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * shown.width)];
  for (const TextPiece& piece : text.pieces) {
    if (!laid(piece, grid) || y < piece.top || y >= piece.top + 8) continue;
    const int left = std::max(from, piece.left), right = std::min(to, piece.right);
    if (left < right) std::fill(line + left, line + right, piece.bg);
  }
}

void writeCharacters(const ScreenText& text, int width, int height, const std::array<Rgb, 4>& colours,
                     CellGrid& grid, std::vector<char>* touched) {
  for (const TextPiece& piece : text.pieces) {
    if (!laid(piece, grid)) continue;
    const Rgb bg = colours[piece.bg];
    const int count = static_cast<int>(piece.count);
    const int row = std::min(grid.rows - 1, (piece.top + 4) * grid.rows / height);
    const double middle = (piece.left + piece.right) / 2.0 * grid.columns / width;
    const int start =
        std::clamp(static_cast<int>(std::lround(middle - count / 2.0)), 0, grid.columns - count);
    for (int i = 0; i < count; ++i) {
      const TextCharacter& c = text.characters[piece.first + static_cast<std::size_t>(i)];
      grid.at(start + i, row) =
          c.code != ' ' ? Cell{static_cast<char32_t>(c.code), colours[c.fg], bg} : Cell{U' ', bg, bg};
      touch(touched, grid, start + i, row, characterOfText);
    }
  }
}

// The whole text over a grid of blocks of p; touched, when given, marks
// the cells it changed.
void layTextOver(const ScreenText& text, const PixelMap& p, PixelMap& shown, const std::vector<Span>& xs,
                 const std::vector<Span>& ys, SymbolSet symbols, bool blend,
                 const std::array<Rgb, 4>& colours, CellGrid& grid, std::vector<char>* touched) {
  shown.width = p.width;
  shown.height = p.height;
  shown.colours = p.colours;
  for (int y = 0; y < p.height; ++y) blankUnderText(text, grid, y, 0, p.width, shown);
  for (const TextPiece& piece : text.pieces) {
    if (!laid(piece, grid)) continue;
    const auto [rowFirst, rowLast] = cellsOver(piece.top, piece.top + 8, p.height, grid.rows);
    const auto [columnFirst, columnLast] = cellsOver(piece.left, piece.right, p.width, grid.columns);
    for (int row = rowFirst; row <= rowLast; ++row) {
      for (int column = columnFirst; column <= columnLast; ++column) {
        grid.at(column, row) = blockCell(shown, xs, ys, column, row, symbols, blend, colours);
        touch(touched, grid, column, row, coveredByText);
      }
    }
  }
  writeCharacters(text, p.width, p.height, colours, grid, touched);
}

// The text the screen's pixels show: its aligned text cells and the glyphs
// found anywhere, read into cells, glyphs and text.
void readScreenText(const PixelMap& p, std::vector<TextCell>& cells, GlyphSearch& glyphs, ScreenText& text) {
  readTextCells(p, cells);
  glyphs.searchAll(p);
  recogniseText(cells, p.width / 8, p.height / 8, glyphs.glyphs(), text);
}

}  // namespace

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
  int bestDistance = distance2(c, cubeColour(cube));
  const int mean = (c.r + c.g + c.b) / 3;
  const int step = std::clamp((mean - 3) / 10, 0, 23);
  for (int k = std::max(0, step - 1); k <= std::min(23, step + 1); ++k) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * k);
    const int d = distance2(c, Rgb{v, v, v});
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

void appendColours(std::string& out, Rgb fg, Rgb bg, ColourDepth depth) {
  if (depth == ColourDepth::None) return;
  out += "\x1b[";
  appendOne(out, fg, false, depth);
  out += ';';
  appendOne(out, bg, true, depth);
  out += 'm';
}

void toCharacters(CellGrid& grid, const GraphicsScreen& screen) {
  // The background blank, each other colour a mark of its own.
  constexpr std::array<char32_t, 4> marks{U' ', U'#', U'+', U':'};
  const std::array<Rgb, 4> colours = shownColours(screen);
  for (Cell& cell : grid.cells) {
    if (cell.symbol == U' ') {
      int nearest = 0;
      for (int c = 1; c < 4; ++c) {
        if (distance2(cell.bg, colours[static_cast<std::size_t>(c)]) <
            distance2(cell.bg, colours[static_cast<std::size_t>(nearest)]))
          nearest = c;
      }
      cell.symbol = marks[static_cast<std::size_t>(nearest)];
    }
    cell.fg = cell.bg = Rgb{};
  }
}

void appendUtf8(std::string& out, char32_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

CellGrid halfBlockPicture(const GraphicsScreen& s) {
  BlockRenderer renderer;
  return renderer.render(s, 0, 0, SymbolSet::Quadrants, true, true);
}

CellGrid blockPicture(const GraphicsScreen& s, int columns, int rows, SymbolSet symbols, bool blend) {
  const int width = screenWidth(s), height = screenHeight(s);
  if (width == 0 || columns <= 0 || rows <= 0) return CellGrid(std::max(columns, 0), std::max(rows, 0));
  const PixelMap p(s);
  const std::vector<Span> xs = spansFor(width, columns * partsAcross(symbols));
  const std::vector<Span> ys = spansFor(height, rows * partsDown(symbols));
  const std::array<Rgb, 4> colours = shownColours(s);
  CellGrid grid(columns, rows);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      grid.at(column, row) = blockCell(p, xs, ys, column, row, symbols, blend, colours);
    }
  }
  return grid;
}

void overlayText(const GraphicsScreen& s, CellGrid& grid, SymbolSet symbols, bool blend) {
  const int width = screenWidth(s), height = screenHeight(s);
  if (width == 0 || grid.columns == 0 || grid.rows == 0) return;
  const PixelMap p(s);
  const std::vector<Span> xs = spansFor(width, grid.columns * partsAcross(symbols));
  const std::vector<Span> ys = spansFor(height, grid.rows * partsDown(symbols));
  std::vector<TextCell> cells;
  GlyphSearch glyphs;
  ScreenText text;
  readScreenText(p, cells, glyphs, text);
  PixelMap shown;
  layTextOver(text, p, shown, xs, ys, symbols, blend, shownColours(s), grid, nullptr);
}

// For each pixel along an axis, the first and last cell whose parts take
// some of it.
static std::vector<std::pair<int, int>> cellsOfPixels(const std::vector<Span>& spans, int partsPerCell,
                                                      int length) {
  std::vector<std::pair<int, int>> cells(static_cast<std::size_t>(length), {-1, -1});
  for (std::size_t part = 0; part < spans.size(); ++part) {
    const int cell = static_cast<int>(part) / partsPerCell;
    for (std::size_t k = 0; k < spans[part].weights.size(); ++k) {
      auto& c = cells[static_cast<std::size_t>(spans[part].first) + k];
      if (c.first < 0) c.first = cell;
      c.second = cell;
    }
  }
  return cells;
}

Cell BlockRenderer::freshCell(int column, int row) const {
  if (!exact_) return blockCell(pixels_, xs_, ys_, column, row, symbols_, blend_, colours_);
  const Rgb upper = colours_[static_cast<std::size_t>(pixels_.at(column, 2 * row))];
  const Rgb lower = colours_[static_cast<std::size_t>(pixels_.at(column, 2 * row + 1))];
  return upper == lower ? Cell{U' ', lower, lower} : Cell{upperHalf, upper, lower};
}

const CellGrid& BlockRenderer::render(const GraphicsScreen& s, int columns, int rows, SymbolSet symbols,
                                      bool blend, bool exact) {
  const int width = screenWidth(s), height = screenHeight(s);
  const std::array<Rgb, 4> colours = shownColours(s);
  if (exact) {
    columns = width;
    rows = height / 2;
  }
  const bool fresh = !valid_ || s.mode != last_.mode || width != pixels_.width || height != pixels_.height ||
                     columns != columns_ || rows != rows_ || symbols != symbols_ || blend != blend_ ||
                     exact != exact_ || colours != colours_;
  if (fresh) {
    columns_ = columns;
    rows_ = rows;
    symbols_ = symbols;
    blend_ = blend;
    exact_ = exact;
    colours_ = colours;
    start(s);
    renderAll();
  } else if (takeChanges(s)) {
    renderChanges();
  }
  return exact_ ? blocks_ : grid_;
}

void BlockRenderer::start(const GraphicsScreen& s) {
  pixels_ = PixelMap(s);
  if (&s != &last_) last_ = s;
  const int width = pixels_.width, height = pixels_.height;
  blocks_ = CellGrid(columns_, rows_);
  xs_ = spansFor(width, columns_ * partsAcross(symbols_));
  ys_ = spansFor(height, rows_ * partsDown(symbols_));
  textColumns_ = width / 8;
  textRows_ = height / 8;
  cellsOfX_ = cellsOfPixels(xs_, partsAcross(symbols_), width);
  cellsOfY_ = cellsOfPixels(ys_, partsDown(symbols_), height);
  text_.assign(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(textColumns_) * textRows_), TextCell{});
  valid_ = true;
}

bool BlockRenderer::drawable() const {
  return pixels_.width > 0 && columns_ > 0 && rows_ > 0;
}

void BlockRenderer::renderAll() {
  if (!drawable()) {
    grid_ = blocks_;
    return;
  }
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) blocks_.at(column, row) = freshCell(column, row);
  }
  if (exact_) return;
  readScreenText(pixels_, text_, glyphs_, screenText_);
  layText();
}

bool BlockRenderer::takeChanges(const GraphicsScreen& s) {
  const int width = pixels_.width, height = pixels_.height;
  const int pixelsPerByte = width / static_cast<int>(rowBytes);
  changes_.clear();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* a = &last_.pixelStore[rowOffset(y)];
    const std::uint8_t* b = &s.pixelStore[rowOffset(y)];
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    std::uint8_t* out = &pixels_.colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width)];
    for (int i = 0; i < static_cast<int>(rowBytes); ++i) {
      if (a[i] == b[i]) continue;
      int j = i;
      while (j + 1 < static_cast<int>(rowBytes) && a[j + 1] != b[j + 1]) ++j;
      unpackPixels(s, y, i, j + 1, out);
      changes_.push_back({y, i * pixelsPerByte, (j + 1) * pixelsPerByte});
      i = j;
    }
    std::memcpy(a, b, rowBytes);
  }
  return !changes_.empty();
}

void BlockRenderer::renderChanges() {
  if (!drawable()) {
    grid_ = blocks_;
    return;
  }
  markChangedCells();
  const bool textChanged = !exact_ && readChangedText();
  // Text that reads as before is laid again only where the changes are.
  if (redrawChangedCells(textChanged) && !textChanged)
    writeCharacters(screenText_, pixels_.width, pixels_.height, colours_, grid_, &textTouched_);
  if (textChanged) layText();
}

void BlockRenderer::markChangedCells() {
  // Only the cells whose pixels changed are worked out again (with a cell's
  // margin, since a pixel on a border counts towards both sides).
  dirty_.assign(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(columns_) * rows_), 0);
  textDirty_.assign(text_.size(), 0);
  for (const Change& c : changes_) {
    if (exact_) {
      for (int x = c.from; x < c.to; ++x)
        dirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.y) / 2 * columns_ + x)] = 1;
      continue;
    }
    glyphs_.pixelsChanged(pixels_, c.y, c.from, c.to);
    const std::size_t at =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.y) * pixels_.width + c.from);
    std::copy(pixels_.colours.begin() + static_cast<std::ptrdiff_t>(at),
              pixels_.colours.begin() + static_cast<std::ptrdiff_t>(at) + (c.to - c.from),
              shown_.colours.begin() + static_cast<std::ptrdiff_t>(at));
    blankUnderText(screenText_, grid_, c.y, c.from, c.to, shown_);
    const auto [rowFirst, rowLast] = cellsOfY_[static_cast<std::size_t>(c.y)];
    const int columnFirst = cellsOfX_[static_cast<std::size_t>(c.from)].first;
    const int columnLast = cellsOfX_[static_cast<std::size_t>(c.to - 1)].second;
    for (int r = rowFirst; r <= rowLast; ++r) {
      for (int column = columnFirst; column <= columnLast; ++column)
        dirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r) * columns_ + column)] = 1;
    }
    const int tr = c.y / 8;
    if (tr >= textRows_) continue;
    for (int tc = c.from / 8; tc <= (c.to - 1) / 8 && tc < textColumns_; ++tc)
      textDirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tr) * textColumns_ + tc)] = 1;
  }
}

bool BlockRenderer::readChangedText() {
  bool cellsChanged = false;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (textDirty_[i] == 0) continue;
    const TextCell read =
        readTextCell(pixels_, static_cast<int>(i) % textColumns_, static_cast<int>(i) / textColumns_);
    cellsChanged = cellsChanged || read != text_[i];
    text_[i] = read;
  }
  const bool glyphsChanged = glyphs_.searchChanged();
  if (!cellsChanged && !glyphsChanged) return false;
  // Hands passing make text cells picture and plain background by turns,
  // which seldom changes the text.
  recogniseText(text_, textColumns_, textRows_, glyphs_.glyphs(), readText_);
  if (readText_ == screenText_) return false;
  std::swap(readText_, screenText_);
  return true;
}

bool BlockRenderer::redrawChangedCells(bool textChanged) {
  bool underText = false;
  for (std::size_t i = 0; i < dirty_.size(); ++i) {
    if (dirty_[i] == 0) continue;
    const int column = static_cast<int>(i) % columns_, row = static_cast<int>(i) / columns_;
    const Cell cell = freshCell(column, row);
    blocks_.at(column, row) = cell;
    if (exact_ || textChanged) continue;
    grid_.cells[i] = (textTouched_[i] & coveredByText) != 0
                         ? blockCell(shown_, xs_, ys_, column, row, symbols_, blend_, colours_)
                         : cell;
    underText = underText || textTouched_[i] != 0;
  }
  return underText;
}

void BlockRenderer::layText() {
  grid_ = blocks_;
  textTouched_.assign(blocks_.cells.size(), 0);
  layTextOver(screenText_, pixels_, shown_, xs_, ys_, symbols_, blend_, colours_, grid_, &textTouched_);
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

int sixelScale(int screenWidth, int rows, int pixelWidth, int pixelHeight) {
  if (screenWidth <= 0 || rows <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return 0;
  // A terminal larger than the largest displays (7680 x 4320, either way up)
  // reports no real size; a picture for it would take minutes to make.
  constexpr int longestSide = 7680, shortestSide = 4320;
  if (std::max(pixelWidth, pixelHeight) > longestSide || std::min(pixelWidth, pixelHeight) > shortestSide)
    return 0;
  const int cellHeight = pixelHeight / rows;
  return std::max(0, std::min(pixelWidth / screenWidth, (pixelHeight - cellHeight) / (screenWidth * 3 / 4)));
}

std::string sixelPicture(const GraphicsScreen& s, int width, int height) {
  const int sourceWidth = screenWidth(s), sourceHeight = screenHeight(s);
  std::string out = "\x1bP0;1;0q\"1;1;";
  appendNumber(out, width);
  out += ';';
  appendNumber(out, height);
  const int colourCount = s.mode == ScreenMode::TwoColour ? 2 : 4;
  for (int c = 0; c < colourCount; ++c) {
    const Rgb rgb = shownColour(s, c);
    const auto percent = [](int v) { return static_cast<int>(std::lround(v * 100.0 / 255.0)); };
    out += '#';
    appendNumber(out, c);
    out += ";2;";
    appendNumber(out, percent(rgb.r));
    out += ';';
    appendNumber(out, percent(rgb.g));
    out += ';';
    appendNumber(out, percent(rgb.b));
  }
  std::vector<int> sourceX(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) sourceX[static_cast<std::size_t>(x)] = x * sourceWidth / width;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
  for (int band = 0; band * 6 < height; ++band) {
    bool firstColour = true;
    for (int c = 0; c < colourCount; ++c) {
      bool present = false;
      for (int x = 0; x < width; ++x) {
        std::uint8_t b = 0;
        for (int k = 0; k < 6 && band * 6 + k < height; ++k) {
          const int y = (band * 6 + k) * sourceHeight / height;
          if (getPixel(s, sourceX[static_cast<std::size_t>(x)], y) == c)
            b = static_cast<std::uint8_t>(b | 1 << k);
        }
        bits[static_cast<std::size_t>(x)] = b;
        present = present || b != 0;
      }
      if (!present) continue;
      if (!firstColour) out += '$';
      firstColour = false;
      out += '#';
      appendNumber(out, c);
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && bits[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + run)] ==
                                      bits[static_cast<std::size_t>(x)])
          ++run;
        const char ch = static_cast<char>(63 + bits[static_cast<std::size_t>(x)]);
        if (run > 3) {
          out += '!';
          appendNumber(out, run);
          out += ch;
        } else {
          out.append(static_cast<std::size_t>(run), ch);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
  return out;
}

namespace {

// Writes one cell, changing colours only where they differ from those in
// force; a blank needs no foreground.
void appendCell(std::string& out, const Cell& cell, ColourDepth depth, Rgb& fg, Rgb& bg, bool& coloursSet) {
  const bool blank = cell.symbol == U' ';
  if (!coloursSet || bg != cell.bg || (!blank && fg != cell.fg)) {
    appendColours(out, blank ? fg : cell.fg, cell.bg, depth);
    if (!blank) fg = cell.fg;
    bg = cell.bg;
    coloursSet = true;
  }
  appendUtf8(out, cell.symbol);
}

}  // namespace
void appendChangedCells(std::string& out, const CellGrid* before, const CellGrid& now, int originColumn,
                        int originRow, ColourDepth depth) {
  const bool all = before == nullptr || before->columns != now.columns || before->rows != now.rows;
  int cursorColumn = -1, cursorRow = -1;
  bool coloursSet = false;
  Rgb fg{}, bg{};
  for (int row = 0; row < now.rows; ++row) {
    for (int column = 0; column < now.columns; ++column) {
      const Cell& cell = now.at(column, row);
      if (!all && before->at(column, row) == cell) continue;
      if (cursorRow != row || cursorColumn != column) {
        out += "\x1b[";
        appendNumber(out, originRow + row + 1);
        out += ';';
        appendNumber(out, originColumn + column + 1);
        out += 'H';
        cursorRow = row;
        cursorColumn = column;
      }
      appendCell(out, cell, depth, fg, bg, coloursSet);
      ++cursorColumn;
    }
  }
  out += "\x1b[0m";
}

void appendGridLines(std::string& out, const CellGrid& grid, ColourDepth depth) {
  for (int row = 0; row < grid.rows; ++row) {
    bool coloursSet = false;
    Rgb fg{}, bg{};
    for (int column = 0; column < grid.columns; ++column) {
      const Cell& cell = grid.at(column, row);
      appendCell(out, cell, depth, fg, bg, coloursSet);
    }
    out += "\x1b[0m\r\n";
  }
}

}  // namespace dialclock
