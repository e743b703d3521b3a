// Text on the graphics screen: a grid of 8 x 8 cells, 40 or 80 columns by
// 25 rows, and a cursor that the characters move on.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"

namespace dialclock {

namespace {

constexpr Place setTextCursorPlace{0x1E40, 0x0A12};

constexpr int cellSize = 8;
constexpr int rowCount = 25;
// Rows 1 to 24 scroll; row 25 stays where it is.
constexpr int lastScrollingRow = 24;
constexpr int scrollingPixelRows = lastScrollingRow * cellSize;  // 192
constexpr unsigned char lineFeed = 10;
constexpr unsigned char carriageReturn = 13;

// In the four-colour mode a byte holds four pixels; a glyph row's four left
// (or right) bits become four pixels of colour 3 or 0.
constexpr std::array<std::uint8_t, 16> fourColourBytes = [] {
  std::array<std::uint8_t, 16> bytes{};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    unsigned byte = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
      if ((nibble & (8U >> bit)) != 0) byte |= 0xC0U >> (2 * bit);
    }
    bytes[nibble] = static_cast<std::uint8_t>(byte);
  }
  return bytes;
}();

// Replaces all 64 pixels of the cell with the glyph: set pixels in the text
// colour (3, or 1 in the two-colour mode), the others in colour 0.
void drawCell(GraphicsScreen& s, int row, int column, const Glyph& glyph) {
  if (s.mode == ScreenMode::Text) return;
  if (row < 1 || row > rowCount || column < 1 || column * cellSize > screenWidth(s)) return;
  const int top = (row - 1) * cellSize;
  for (int i = 0; i < cellSize; ++i) {
    const std::uint8_t bits = glyph[static_cast<std::size_t>(i)];
    const std::size_t line = rowOffset(top + i);
    if (s.mode == ScreenMode::FourColour) {
      const std::size_t at = line + 2 * static_cast<std::size_t>(column - 1);
      s.pixelStore[at] = fourColourBytes[bits >> 4];
      s.pixelStore[at + 1] = fourColourBytes[bits & 0x0F];
    } else {
      s.pixelStore[line + static_cast<std::size_t>(column - 1)] = bits;
    }
  }
}

// Moves text rows 1 to 24 up by one over the full width and clears row 24.
void scrollUp(GraphicsScreen& s) {
  if (s.mode == ScreenMode::Text) return;
  auto* store = s.pixelStore.data();
  for (int y = 0; y + cellSize < scrollingPixelRows; ++y) {
    std::copy_n(store + rowOffset(y + cellSize), rowBytes, store + rowOffset(y));
  }
  for (int y = scrollingPixelRows - cellSize; y < scrollingPixelRows; ++y) {
    std::fill_n(store + rowOffset(y), rowBytes, std::uint8_t{0});
  }
}

}  // namespace

void setTextCursor(GraphicsScreen& s, std::int16_t row, std::int16_t column) {
  if (row < 1 || row > rowCount || column < 1 || column > s.textColumns) {
    fail(FailureCode::IllegalFunctionCall, setTextCursorPlace);
  }
  s.textCursor = TextCursor{row, column};
}

void writeChar(GraphicsScreen& s, unsigned char code) {
  if (code == carriageReturn || code == lineFeed) {
    lineEnd(s);
    return;
  }
  drawCell(s, s.textCursor.row, s.textCursor.column, glyphFor(code));
  s.textCursor.column = static_cast<std::int16_t>(s.textCursor.column + 1);
  if (s.textCursor.column > s.textColumns) lineEnd(s);
}

void lineEnd(GraphicsScreen& s) {
  s.textCursor.column = 1;
  if (s.textCursor.row < lastScrollingRow) {
    s.textCursor.row = static_cast<std::int16_t>(s.textCursor.row + 1);
    return;
  }
  scrollUp(s);
  s.textCursor.row = lastScrollingRow;
}

void writeText(GraphicsScreen& s, std::string_view text) {
  // A text longer than what is left of the row starts on a new row, unless
  // the cursor already stands at the start of one.
  const int columnsLeft = s.textColumns + 1 - s.textCursor.column;
  if (s.textCursor.column != 1 && std::cmp_greater(text.size(), columnsLeft)) lineEnd(s);
  for (const char c : text) writeChar(s, static_cast<unsigned char>(c));
}

}  // namespace dialclock
