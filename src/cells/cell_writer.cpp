// The escape sequences that write cells: the changed cells of a picture at
// their places, or a whole grid as lines of text.
#include "cells/block_fit.hpp"
#include "cells/cells.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dialclock {

namespace {

// What the terminal has in force while cells are written: the cursor's
// 0-based place (-1 where it is not known) and the colours as
// terminalColour gives them (-1: the terminal's own).
struct Pen {
  int row = -1, column = -1;
  int fg = -1, bg = -1;
};

// terminalColour for cell after cell, worked out again only for a colour
// not among the last few met (a picture has few colours, and the nearest
// of a palette takes a search).
class ColourCodes {
 public:
  explicit ColourCodes(ColourDepth depth) : depth_(depth) {}
  int operator()(Rgb c, bool background) {
    if (depth_ == ColourDepth::Direct) return terminalColour(c, background, depth_);
    Recent& recent = recent_[background ? 1 : 0];
    for (const Known& known : recent.known) {
      if (known.code >= 0 && known.colour == c) return known.code;
    }
    Known& replaced = recent.known[recent.next];
    recent.next = (recent.next + 1) % recent.known.size();
    replaced = Known{c, terminalColour(c, background, depth_)};
    return replaced.code;
  }
  [[nodiscard]] ColourDepth depth() const { return depth_; }

 private:
  struct Known {
    Rgb colour{};
    int code = -1;
  };
  struct Recent {
    std::array<Known, 8> known{};
    std::size_t next = 0;
  };
  ColourDepth depth_;
  std::array<Recent, 2> recent_{};
};

// The block that shows the other quarters of a block character (so that
// in swapped colours it shows the same), or 0 for a character that is no
// block.
char32_t mirrorOf(char32_t symbol) {
  if (symbol < U'\u2580' || symbol > U'\u259F') return 0;
  for (std::size_t parts = 1; parts + 1 < quadrantBlocks.size(); ++parts) {
    if (quadrantBlocks[parts] == symbol) return quadrantBlocks[quadrantBlocks.size() - 1 - parts];
  }
  return 0;
}

// Sets the colours of a cell that differ from those in force, and only
// those; a blank needs no foreground. A block is written as its mirror
// where fewer colours then need setting. Gives the character to write.
char32_t appendCellColours(std::string& out, const Cell& cell, ColourCodes& codes, Pen& pen) {
  if (codes.depth() == ColourDepth::None) return cell.symbol;
  int bg = codes(cell.bg, true);
  int fg = cell.symbol == U' ' ? pen.fg : codes(cell.fg, false);
  char32_t symbol = cell.symbol;
  if (const char32_t mirror = mirrorOf(symbol); mirror != 0 && (fg != pen.fg || bg != pen.bg)) {
    const int mirrorFg = codes(cell.bg, false), mirrorBg = codes(cell.fg, true);
    const int changes = (fg != pen.fg ? 1 : 0) + (bg != pen.bg ? 1 : 0);
    const int mirrorChanges = (mirrorFg != pen.fg ? 1 : 0) + (mirrorBg != pen.bg ? 1 : 0);
    // Only where each colour is told the same in front and behind (the
    // console shows fewer colours behind).
    if (mirrorFg == bg && mirrorBg == fg && mirrorChanges < changes) {
      symbol = mirror;
      fg = mirrorFg;
      bg = mirrorBg;
    }
  }
  appendTerminalColours(out, fg == pen.fg ? -1 : fg, bg == pen.bg ? -1 : bg, codes.depth());
  pen.fg = fg;
  pen.bg = bg;
  return symbol;
}

void appendCell(std::string& out, const Cell& cell, ColourCodes& codes, Pen& pen) {
  appendUtf8(out, appendCellColours(out, cell, codes, pen));
}

int digitCount(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

// A control sequence with one number, left out where it is 1 (the default
// of each used here), and its length.
void appendSequence(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}
int sequenceLength(int n) {
  return n == 1 ? 3 : 3 + digitCount(n);
}

// The ways along a row: none, a carriage return (to the first column), to
// a column, forward or back by some.
enum class Along : std::uint8_t { Stay, Return, ToColumn, Forward, Back };
struct AlongWay {
  Along way = Along::Stay;
  int length = 0;
};

// The shortest way from a 0-based column (-1: not known) to another.
AlongWay alongRow(int from, int to) {
  if (from == to) return {};
  AlongWay best{Along::ToColumn, sequenceLength(to + 1)};
  const auto consider = [&best](Along way, int length) {
    if (length < best.length) best = AlongWay{way, length};
  };
  if (to == 0) consider(Along::Return, 1);
  if (from >= 0 && from < to) consider(Along::Forward, sequenceLength(to - from));
  if (from > to) consider(Along::Back, sequenceLength(from - to));
  return best;
}

void appendAlong(std::string& out, AlongWay way, int from, int to) {
  switch (way.way) {
    case Along::Stay: return;
    case Along::Return: out += '\r'; return;
    case Along::ToColumn: appendSequence(out, to + 1, 'G'); return;
    case Along::Forward: appendSequence(out, to - from, 'C'); return;
    case Along::Back: appendSequence(out, from - to, 'D'); return;
  }
}

// The ways down: none, by a cursor move (the column kept), or by line
// feeds (the column then not known: a terminal in its new-line mode starts
// the line over). A line feed never leaves the bottom line, which would
// scroll: the cell it goes to is on the screen.
enum class Down : std::uint8_t { Stay, Cursor, Feeds };
constexpr int mostFeeds = 3;  // beyond, the cursor move is shorter

// Moves the cursor to a 0-based terminal cell the shortest way: at once
// to its place, or down and then along its row where the cursor's row is
// known (and its column, for the ways that need it).
void appendMove(std::string& out, Pen& pen, int row, int column) {
  const int placeLength =
      column == 0 ? sequenceLength(row + 1) : 4 + digitCount(row + 1) + digitCount(column + 1);
  Down bestDown = Down::Stay;
  AlongWay bestAlong;
  int bestLength = placeLength;
  const int lines = row - pen.row;
  if (pen.row >= 0 && lines >= 0) {
    const auto consider = [&](Down down, int downLength, int columnAfter) {
      const AlongWay along = alongRow(columnAfter, column);
      if (downLength + along.length < bestLength) {
        bestDown = down;
        bestAlong = along;
        bestLength = downLength + along.length;
      }
    };
    if (lines == 0) consider(Down::Stay, 0, pen.column);
    if (lines > 0) consider(Down::Cursor, sequenceLength(lines), pen.column);
    if (lines > 0 && lines <= mostFeeds) consider(Down::Feeds, lines, -1);
  }
  if (bestLength == placeLength) {
    appendPlace(out, row, column);
  } else {
    int columnAfter = pen.column;
    switch (bestDown) {
      case Down::Stay: break;
      case Down::Cursor: appendSequence(out, lines, 'B'); break;
      case Down::Feeds:
        out.append(static_cast<std::size_t>(lines), '\n');
        columnAfter = -1;
        break;
    }
    appendAlong(out, bestAlong, columnAfter, column);
  }
  pen.row = row;
  pen.column = column;
}

}  // namespace

std::size_t nextMarked(const char* marks, std::size_t from, std::size_t count) {
  if (from >= count) return count;
  const void* next = std::memchr(marks + from, 1, count - from);
  return next == nullptr ? count : static_cast<std::size_t>(static_cast<const char*>(next) - marks);
}

void appendPlace(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 0 || column != 0) appendNumber(out, row + 1);
  if (column != 0) {
    out += ';';
    appendNumber(out, column + 1);
  }
  out += 'H';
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
                        int originRow, ColourDepth depth, const std::vector<char>* mayDiffer) {
  const bool all = before == nullptr || before->columns != now.columns || before->rows != now.rows;
  const std::size_t count = now.cells.size();
  const char* marks =
      !all && mayDiffer != nullptr && mayDiffer->size() == count ? mayDiffer->data() : nullptr;
  // The next cell from i on that may have changed.
  const auto next = [marks, count](std::size_t i) {
    return marks == nullptr ? i : nextMarked(marks, i, count);
  };
  // A changed cell, by the pair of colour codes it needs (the lower first).
  struct Grouped {
    int low, high;
    std::size_t index;
    bool operator<(const Grouped& o) const {
      return low != o.low ? low < o.low : high != o.high ? high < o.high : index < o.index;
    }
    [[nodiscard]] bool samePair(const Grouped& o) const { return low == o.low && high == o.high; }
  };
  // Kept from call to call, so that a minute's cells need no memory of
  // their own once the first few minutes have been written.
  thread_local std::vector<Grouped> grouped;
  thread_local std::string other, over;
  // Writes the cells at the given indices in their order, the cursor's
  // place and the colours in force not known at the start.
  const auto write = [&](std::string& to, auto&& each) {
    Pen pen;
    ColourCodes codes(depth);
    const Cell* last = nullptr;  // the cell written last, and as what
    char32_t lastSymbol = U' ';
    each([&](std::size_t i) {
      const int row = static_cast<int>(i / static_cast<std::size_t>(now.columns));
      const int column = static_cast<int>(i % static_cast<std::size_t>(now.columns));
      const Cell& cell = now.cells[i];
      const int terminalRow = originRow + row, terminalColumn = originColumn + column;
      char32_t symbol = U' ';
      if (pen.row == terminalRow && pen.column == terminalColumn) {
        // A cell like the one before it goes out as it did, its colours in
        // force.
        symbol = last != nullptr && *last == cell ? lastSymbol : appendCellColours(to, cell, codes, pen);
      } else {
        const std::size_t start = to.size();
        const Pen from = pen;
        appendMove(to, pen, terminalRow, terminalColumn);
        symbol = appendCellColours(to, cell, codes, pen);
        // A few unchanged cells of the row written again, in the colours
        // they need, may be shorter than the move over them.
        const std::size_t moved = to.size() - start;
        const int skipped = terminalColumn - from.column;
        if (from.row == terminalRow && from.column >= originColumn && skipped > 0 &&
            static_cast<std::size_t>(skipped) < moved) {
          over.clear();
          Pen rewritten = from;
          for (int c = from.column - originColumn; c < column; ++c)
            appendCell(over, now.at(c, row), codes, rewritten);
          const char32_t overSymbol = appendCellColours(over, cell, codes, rewritten);
          if (over.size() < moved) {
            to.resize(start);
            to += over;
            pen = rewritten;
            symbol = overSymbol;
          }
        }
      }
      appendUtf8(to, symbol);
      last = &cell;
      lastSymbol = symbol;
      // After the picture's last column, which may be the terminal's, the
      // cursor stays there or waits to wrap, as the terminal does.
      pen.row = terminalRow;
      pen.column = column + 1 < now.columns ? terminalColumn + 1 : -1;
    });
    to += "\x1b[0m";
  };
  if (all) {
    write(out, [&](const auto& cell) {
      for (std::size_t i = 0; i < count; ++i) cell(i);
    });
    return;
  }
  grouped.clear();
  ColourCodes codes(depth);
  for (std::size_t i = next(0); i < count; i = next(i + 1)) {
    const Cell& cell = now.cells[i];
    if (before->cells[i] == cell) continue;
    const int bg = codes(cell.bg, true);
    const int fg = cell.symbol == U' ' ? bg : codes(cell.fg, false);
    grouped.push_back(Grouped{std::min(fg, bg), std::max(fg, bg), i});
  }
  const auto inGroupedOrder = [&](const auto& cell) {
    for (const Grouped& g : grouped) cell(g.index);
  };
  const auto pairChanges = [&] {
    std::size_t changes = 0;
    for (std::size_t k = 1; k < grouped.size(); ++k) changes += grouped[k - 1].samePair(grouped[k]) ? 0 : 1;
    return changes;
  };
  const std::size_t start = out.size();
  write(out, inGroupedOrder);
  // The same cells again, those of one pair of colours after another (a
  // block's two either way round, as its mirror shows them): fewer colours
  // set for some more moves. The shorter of the two is sent; they are not
  // tried where there are no fewer pairs than changes of pair in order.
  if (depth == ColourDepth::None || grouped.empty()) return;
  const std::size_t changesInOrder = pairChanges();
  std::sort(grouped.begin(), grouped.end());
  if (pairChanges() + 1 > changesInOrder) return;
  other.clear();
  write(other, inGroupedOrder);
  if (other.size() < out.size() - start) {
    out.resize(start);
    out += other;
  }
}

void appendGridLines(std::string& out, const CellGrid& grid, ColourDepth depth) {
  ColourCodes codes(depth);
  for (int row = 0; row < grid.rows; ++row) {
    Pen pen;
    for (int column = 0; column < grid.columns; ++column) appendCell(out, grid.at(column, row), codes, pen);
    out += "\x1b[0m\r\n";
  }
}

}  // namespace dialclock
