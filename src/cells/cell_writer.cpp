// The escape sequences that write cells: the changed cells of a picture at
// their places, or a whole grid as lines of text.
#include "cells/cells.hpp"

#include <cstdint>
#include <string>

namespace dialclock {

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
