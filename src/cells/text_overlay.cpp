// The text of the screen laid over a block picture as characters.
#include "cells/text_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cells/block_fit.hpp"

namespace dialclock {

namespace {

// Laying recognised text over the grid. The text's pixels show only as its
// characters: every cell that covers some of them is worked out from the
// pixels with them taken as the piece's background (shown), so that a cell
// that reaches into the text shows only the picture next to it. Each
// piece's characters stand in the cell row of its middle, centred on it.
// A piece wider than the grid is left as picture.
bool laid(const TextPiece& piece, const CellGrid& grid) {
  return static_cast<int>(piece.count) <= grid.columns;
}

// Marks in touched, when given, what laying the text did to a cell.
void touch(std::vector<char>* touched, const CellGrid& grid, int column, int row, TextTouch how) {
  if (touched == nullptr) return;
  (*touched)[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * grid.columns + column)] |= how;
}

}  // namespace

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

void layTextOver(const ScreenText& text, const PixelMap& p, PixelMap& shown, const std::vector<PixelSpan>& xs,
                 const std::vector<PixelSpan>& ys, SymbolSet symbols, bool blend,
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

void readScreenText(const PixelMap& p, std::vector<TextCell>& cells, GlyphSearch& glyphs, ScreenText& text) {
  readTextCells(p, cells);
  glyphs.searchAll(p);
  recogniseText(cells, p.width / 8, p.height / 8, glyphs.glyphs(), text);
}

void overlayText(const GraphicsScreen& s, CellGrid& grid, SymbolSet symbols, bool blend) {
  const int width = screenWidth(s), height = screenHeight(s);
  if (width == 0 || grid.columns == 0 || grid.rows == 0) return;
  const PixelMap p(s);
  const std::vector<PixelSpan> xs = spansFor(width, grid.columns * shapeOf(symbols).across);
  const std::vector<PixelSpan> ys = spansFor(height, grid.rows * shapeOf(symbols).down);
  std::vector<TextCell> cells;
  GlyphSearch glyphs;
  ScreenText text;
  readScreenText(p, cells, glyphs, text);
  PixelMap shown;
  layTextOver(text, p, shown, xs, ys, symbols, blend, shownColours(s), grid, nullptr);
}

}  // namespace dialclock
