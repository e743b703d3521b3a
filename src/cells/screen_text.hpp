// Reading the text on the graphics screen from its pixels: the characters
// of its 8 x 8 text cells, the runs of them that read as text, and the
// letters and digits of the character set wherever they are drawn (a dial's
// numerals, say, which need not sit in text cells), each as a piece of text
// with the pixels it stands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock {

// The screen's pixels as colour numbers, one byte each, row after row.
struct PixelMap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> colours;
  PixelMap() = default;
  explicit PixelMap(const GraphicsScreen& screen);
  [[nodiscard]] int at(int x, int y) const {
    return colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width + x)];
  }
};

// What one 8 x 8 text cell of the screen shows.
struct TextCell {
  enum Kind : std::uint8_t { Picture, Uniform, Character } kind = Picture;
  unsigned char code = ' ';
  std::uint8_t fg = 0, bg = 0;  // colour numbers
  friend bool operator==(const TextCell&, const TextCell&) = default;
};
TextCell readTextCell(const PixelMap& p, int column, int row);
// All of them, a row of screen width / 8 after another.
void readTextCells(const PixelMap& p, std::vector<TextCell>& cells);

// Recognised text: pieces, each characters in a row that were drawn in the
// pixels left..right - 1 of rows top..top + 7, on the background bg (a
// colour number).
struct TextPiece {
  int left = 0, top = 0, right = 0;
  std::uint8_t bg = 0;
  std::size_t first = 0, count = 0;  // its characters in ScreenText::characters
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};
struct TextCharacter {
  unsigned char code = ' ';  // a blank shows the piece's background
  std::uint8_t fg = 0;
  friend bool operator==(const TextCharacter&, const TextCharacter&) = default;
};
struct ScreenText {
  std::vector<TextPiece> pieces;
  std::vector<TextCharacter> characters;
  void clear() {
    pieces.clear();
    characters.clear();
  }
  friend bool operator==(const ScreenText&, const ScreenText&) = default;
};

// A letter or digit of the character set whose 8 x 8 pattern stands, in
// two colours alone, at x, y.
struct FoundGlyph {
  std::int16_t x = 0, y = 0;
  unsigned char code = 0;
  std::uint8_t fg = 0, bg = 0;
  friend bool operator==(const FoundGlyph&, const FoundGlyph&) = default;
};

// The text of the screen from its text cells (textColumns a row) and the
// glyphs found on it, in two kinds of piece:
// - runs of three or more characters of the text cells on one background,
//   with gaps of at most two blank cells of that background (single
//   characters are more likely picture);
// - the words the glyphs elsewhere make (glyphs on one pixel row, on one
//   background, at most a cell apart): numerals, which are digits alone, of
//   any length, and other words of three or more.
void recogniseText(const std::vector<TextCell>& cells, int textColumns, int textRows,
                   const std::vector<FoundGlyph>& glyphs, ScreenText& text);

// The glyphs at every pixel position of the screen, kept up to date from
// the pixels that change: searching again costs in proportion to them.
class GlyphSearch {
 public:
  void searchAll(const PixelMap& p);
  // Pixels from..to - 1 of row y have changed in p.
  void pixelsChanged(const PixelMap& p, int y, int from, int to);
  // Searches again where pixels changed; true when it finds otherwise than
  // before.
  bool searchChanged();
  // In the order of their rows, then columns.
  [[nodiscard]] const std::vector<FoundGlyph>& glyphs() const { return found_; }

 private:
  static constexpr int maxWords = 640 / 64;  // of a row of bits
  [[nodiscard]] std::size_t planeStart(int colour, int y) const {
    return (static_cast<std::size_t>(colour) * static_cast<std::size_t>(height_) +
            static_cast<std::size_t>(y)) *
           static_cast<std::size_t>(words_);
  }
  [[nodiscard]] const std::uint64_t* plane(int colour, int y) const {
    return &planes_[planeStart(colour, y)];
  }
  std::uint64_t* planeOf(int colour, int y) { return &planes_[planeStart(colour, y)]; }
  // Sets the bits of pixels from..to - 1 of row y from p.
  void setPlanes(const PixelMap& p, int y, int from, int to);
  // Adds the glyphs of the windows with their top at y and their left
  // first..last.
  void searchRow(int y, int first, int last);

  int width_ = 0, height_ = 0, words_ = 0;
  // For each colour and row a row of bits, the leftmost pixel in the high
  // bit of the first word.
  std::vector<std::uint64_t> planes_;
  // For each row of windows the first and last window to search again
  // (first > last for none).
  std::vector<std::pair<int, int>> pending_;
  std::vector<FoundGlyph> found_, before_;
};

}  // namespace dialclock
