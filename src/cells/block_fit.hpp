// What the block pictures share within the room: the pixels each part of a
// cell covers, how many parts a symbol set has, and the fit of one cell.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "cells/screen_text.hpp"

namespace dialclock {

// The source pixels one part of a cell covers along an axis, with the share
// of each (first, first + 1, ...).
struct PixelSpan {
  int first = 0;
  std::vector<double> weights;
};

// The block characters by the quarters of a cell they show in front (bit 0
// the upper left, 1 the upper right, 2 the lower left, 3 the lower right):
// blank, the quadrants, the halves and the full block.
inline constexpr std::array<char32_t, 16> quadrantBlocks{
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};
// The character of the upper half block, the exact pictures' only one.
inline constexpr char32_t upperHalf = quadrantBlocks[3];

// How a symbol set divides a cell: parts across and down, numbered row by
// row from the upper left; and the character for each pattern of parts in
// front (bit i for part i) among those whose last part is behind (the
// others are their complements, with the colours swapped). Adding a symbol
// set is adding its row to the table in block_fit.cpp.
inline constexpr int maxParts = 4;
struct SymbolShape {
  SymbolSet symbols = SymbolSet::Spaces;
  int across = 1, down = 1;
  std::array<char32_t, std::size_t{1} << (maxParts - 1)> glyphs{};
  [[nodiscard]] constexpr int parts() const { return across * down; }
};
const SymbolShape& shapeOf(SymbolSet symbols);

// The source pixels that output part i of n covers along an axis of
// `length` pixels, with the share of each.
std::vector<PixelSpan> spansFor(int length, int n);

// One cell of the block picture from the pixels its parts cover.
Cell blockCell(const PixelMap& p, const std::vector<PixelSpan>& xs, const std::vector<PixelSpan>& ys,
               int column, int row, SymbolSet symbols, bool blend, const std::array<Rgb, 4>& colours);

// The cells first to last (of count along an axis of length pixels) whose
// parts take some of the pixels from to to - 1.
std::pair<int, int> cellsOver(int from, int to, int length, int count);

}  // namespace dialclock
