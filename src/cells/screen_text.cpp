/*
 * Turns screen pixels into text along two paths that meet in recogniseText. One cuts a PixelMap
 * into fixed 8 x 8 cells and looks their patterns up in a table of the printable characters; the
 * other slides an 8 x 8 window over every pixel position and looks for letters and digits.
 * GlyphSearch does the sliding on one bit plane per colour, so that 64 windows are sifted at once
 * and few reach the table. searchAll has to come first, as it sets the size and planes; after that
 * pixelsChanged takes in new pixels and notes the windows they touch, and searchChanged searches
 * those. The glyph tables and the margins derived from them are built once, on first use, and
 * shared.
 */
#include "cells/screen_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_map>

namespace dialclock {

namespace {

// A glyph's 8 x 8 pattern packed into 64 bits, its top row in the high
// byte, each row's leftmost pixel in the row's high bit.
std::uint64_t packed(const Glyph& g) {
  std::uint64_t bits = 0;
  for (const std::uint8_t row : g) bits = bits << 8 | row;
  return bits;
}

using GlyphTable = std::unordered_map<std::uint64_t, unsigned char>;

// The codes of the printable characters whose patterns pass the test, by
// pattern; the first code of a pattern wins.
template <typename Wanted>
GlyphTable tableOf(Wanted wanted) {
  GlyphTable t;
  for (unsigned code = 0x21; code < 0x7F; ++code) {
    const auto c = static_cast<unsigned char>(code);
    const std::uint64_t bits = packed(glyphFor(c));
    // A character without pixels is left out, so no lookup can succeed with an empty pattern.
    // emplace keeps an entry that is already there, which is how the lowest code wins.
    if (bits != 0 && wanted(c)) t.emplace(bits, c);
  }
  return t;
}

const GlyphTable& printableTable() {
  static const GlyphTable table = tableOf([](unsigned char) { return true; });
  return table;
}

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// Letters and digits: the glyphs told from picture wherever they stand.
const GlyphTable& letterTable() {
  static const GlyphTable table =
      tableOf([](unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
  return table;
}

// The pixels no letter or digit sets (the margins of the character box),
// and the first of them (the top left corner), whose colour is a window's
// background when it holds one.
struct Margins {
  std::uint64_t bits = 0;
  int row = 0, column = 0;
  std::uint8_t fullRows = 0, fullColumns = 0;  // bit r: row r, bit k: column k blank throughout
  [[nodiscard]] std::uint8_t ofRow(int r) const { return static_cast<std::uint8_t>(bits >> (56 - 8 * r)); }
};
const Margins& letterMargins() {
  static const Margins margins = [] {
    std::uint64_t ink = 0;
    for (const auto& [bits, code] : letterTable()) ink |= bits;
    // The leading ones of ink are skipped: if the first clear pixel is number 10, it lies in row
    // 1, column 2. Were no pixel clear, this would give 64 and a row outside the box, so users
    // must test bits for 0 before using row and column.
    const int first = std::countl_zero(~ink);
    Margins m{~ink, first / 8, first % 8};
    for (int r = 0; r < 8; ++r) {
      if (m.ofRow(r) == 0xFF) m.fullRows = static_cast<std::uint8_t>(m.fullRows | 1U << r);
    }
    for (int k = 0; k < 8; ++k) {
      bool full = true;
      // Column k is bit 7 - k of a row's byte, since the leftmost pixel is the high bit, while
      // fullColumns counts its columns from the low bit.
      for (int r = 0; r < 8; ++r) full = full && (m.ofRow(r) >> (7 - k) & 1U) != 0;
      if (full) m.fullColumns = static_cast<std::uint8_t>(m.fullColumns | 1U << k);
    }
    return m;
  }();
  return margins;
}

// The 8 pixels of a row of bits from x on, the first in the high bit.
std::uint8_t bitsAt(const std::uint64_t* row, int x) {
  const int word = x / 64, bit = x % 64;
  std::uint64_t v = row[word] << bit;
  // The 8 pixels run into the next word only from bit 57 on. At x = 60 the first word gives 4
  // pixels and the next one, shifted right by 4, the other 4. The test also keeps the shift below
  // 64 and avoids reading past a row whose last window ends within its last word.
  if (bit > 56) v |= row[word + 1] >> (64 - bit);
  return static_cast<std::uint8_t>(v >> 56);
}

// Bit x of a word of bits (with the word after it) for the 8 bits x to
// x + 7: whether all of them are set, or any.
std::uint64_t acrossWindow(std::uint64_t word, std::uint64_t next, bool all) {
  // The span covered doubles with each step: 2, then 4, then 8 pixels. The zeros shifted into the
  // low end of next do no harm, because only its first 7 pixels can reach a window that starts in
  // word.
  for (const int shift : {1, 2, 4}) {
    const std::uint64_t moved = word << shift | next >> (64 - shift);
    word = all ? word & moved : word | moved;
    next = all ? next & next << shift : next | next << shift;
  }
  return word;
}

}  // namespace

PixelMap::PixelMap(const GraphicsScreen& s) : width(screenWidth(s)), height(screenHeight(s)) {
  colours.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(width) * height));
  if (width > 0) {
    for (int y = 0; y < height; ++y) {
      unpackPixels(s, y, 0, static_cast<int>(rowBytes),
                   &colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width)]);
    }
  }
}

TextCell readTextCell(const PixelMap& p, int column, int row) {
  std::array<std::uint8_t, 64> px{};
  // The cell must lie wholly inside the map; nothing here checks it. The top left pixel gives the
  // first colour, and b stays -1 until a second one turns up.
  const int a = p.at(column * 8, row * 8);
  int b = -1;
  for (int y = 0; y < 8; ++y) {
    const std::uint8_t* line = &p.colours[static_cast<std::size_t>(
        (static_cast<std::ptrdiff_t>(row) * 8 + y) * p.width + static_cast<std::ptrdiff_t>(column) * 8)];
    for (int x = 0; x < 8; ++x) {
      const int c = line[x];
      px[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * 8 + x)] = static_cast<std::uint8_t>(c);
      if (c != a) {
        if (b < 0) b = c;
        // A third colour makes the cell picture, which is the default kind of TextCell.
        if (c != b) return {};
      }
    }
  }
  if (b < 0) return {TextCell::Uniform, ' ', static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a)};
  const GlyphTable& table = printableTable();
  // Either colour may be the ink, so both readings are tried. The top left pixel's colour goes
  // first as ink and wins should a pattern and its inverse both be in the table.
  for (const auto& [fg, bg] : {std::pair{a, b}, std::pair{b, a}}) {
    std::uint64_t bits = 0;
    for (const std::uint8_t c : px) bits = bits << 1 | (c == fg ? 1U : 0U);
    const auto found = table.find(bits);
    if (found != table.end()) {
      return {TextCell::Character, found->second, static_cast<std::uint8_t>(fg),
              static_cast<std::uint8_t>(bg)};
    }
  }
  return {};
}

namespace {

void addTextRuns(const std::vector<TextCell>& cells, int textColumns, int textRows, ScreenText& text) {
  for (int tr = 0; tr < textRows; ++tr) {
    const TextCell* line = &cells[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tr) * textColumns)];
    int tc = 0;
    while (tc < textColumns) {
      const TextCell& first = line[tc];
      if (first.kind != TextCell::Character) {
        ++tc;
        continue;
      }
      int last = tc, characters = 1, end = tc + 1;
      while (end < textColumns) {
        int gap = 0;
        // Counts blank cells of the run's background and stops at 3, which is already too many to
        // bridge. Blanks at the end of a line never join the run, as last moves only when a
        // character follows them.
        while (end + gap < textColumns && gap <= 2 && line[end + gap].kind == TextCell::Uniform &&
               line[end + gap].bg == first.bg) {
          ++gap;
        }
        if (gap > 2 || end + gap >= textColumns) break;
        const TextCell& c = line[end + gap];
        if (c.kind != TextCell::Character || c.bg != first.bg) break;
        last = end + gap;
        ++characters;
        end = last + 1;
      }
      // Only characters count towards the three, but the piece covers the gaps too: characters in
      // columns 0, 1 and 4 with blanks between give a piece from pixel 0 to 40 with 5 entries, two
      // of them blanks.
      if (characters >= 3) {
        text.pieces.push_back({tc * 8, tr * 8, (last + 1) * 8, first.bg, text.characters.size(),
                               static_cast<std::size_t>(last - tc + 1)});
        for (int i = tc; i <= last; ++i) {
          const TextCell& c = line[i];
          text.characters.push_back(c.kind == TextCell::Character ? TextCharacter{c.code, c.fg}
                                                                  : TextCharacter{' ', first.bg});
        }
      }
      // A run too short to keep is passed over whole; its later cells are not tried as starts of
      // their own.
      tc = last + 1;
    }
  }
}

void addGlyphWords(const std::vector<FoundGlyph>& glyphs, ScreenText& text) {
  // Only the pieces from the text cells are tested for overlap; the words added below must not
  // shut out one another.
  const std::size_t earlier = text.pieces.size();
  const auto overEarlier = [&text, earlier](const FoundGlyph& g) {
    for (std::size_t i = 0; i < earlier; ++i) {
      const TextPiece& p = text.pieces[i];
      // Boxes that merely touch do not overlap: a glyph at x = 24 is clear of a piece whose right
      // is 24.
      if (g.x < p.right && g.x + 8 > p.left && g.y < p.top + 8 && g.y + 8 > p.top) return true;
    }
    return false;
  };
  std::size_t first = 0;
  while (first < glyphs.size()) {
    if (overEarlier(glyphs[first])) {
      ++first;
      continue;
    }
    std::size_t end = first + 1;
    bool digits = isDigit(glyphs[first].code);
    while (end < glyphs.size()) {
      const FoundGlyph& a = glyphs[end - 1];
      const FoundGlyph& b = glyphs[end];
      // Only neighbours in the list are compared, so the glyphs must come sorted by row, then
      // column. Their boxes may overlap, as any distance up to 8 continues the word. The ink
      // colour may change within a word, since it is stored per character.
      if (b.y != a.y || b.x - a.x > 8 || b.bg != a.bg || overEarlier(b)) break;
      digits = digits && isDigit(b.code);
      ++end;
    }
    // A lone 7 or a 12 is kept, while AB or A1 is dropped for having fewer than three characters.
    if (digits || end - first >= 3) {
      const FoundGlyph& g = glyphs[first];
      text.pieces.push_back({g.x, g.y, glyphs[end - 1].x + 8, g.bg, text.characters.size(), end - first});
      for (std::size_t i = first; i < end; ++i) text.characters.push_back({glyphs[i].code, glyphs[i].fg});
    }
    first = end;
  }
}

}  // namespace

void readTextCells(const PixelMap& p, std::vector<TextCell>& cells) {
  // Pixels to the right of or below the last whole cell are ignored.
  const int textColumns = p.width / 8, textRows = p.height / 8;
  cells.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(textColumns) * textRows));
  for (int tr = 0; tr < textRows; ++tr) {
    for (int tc = 0; tc < textColumns; ++tc) {
      cells[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tr) * textColumns + tc)] =
          readTextCell(p, tc, tr);
    }
  }
}

void recogniseText(const std::vector<TextCell>& cells, int textColumns, int textRows,
                   const std::vector<FoundGlyph>& glyphs, ScreenText& text) {
  text.clear();
  // The cells go first, because addGlyphWords skips glyphs that lie over the pieces already made;
  // otherwise the same letters could be listed twice.
  addTextRuns(cells, textColumns, textRows, text);
  addGlyphWords(glyphs, text);
}

void GlyphSearch::setPlanes(const PixelMap& p, int y, int from, int to) {
  const std::uint8_t* line = &p.colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width_)];
  // Only the words that hold changed pixels are visited. For pixels 10 to 19 the range keeps bits
  // 63 - 10 down to 63 - 19 of word 0, and the rest of the word stays as it was.
  for (int w = from / 64; w * 64 < to; ++w) {
    const int start = std::max(from, w * 64), end = std::min(to, w * 64 + 64);
    std::array<std::uint64_t, 4> bits{};
    for (int x = start; x < end; ++x) bits[line[x] & 3U] |= std::uint64_t{1} << (63 - x % 64);
    // The bits of pixels start..end - 1 of the word.
    const std::uint64_t range =
        (~std::uint64_t{0} >> (start - w * 64)) & (~std::uint64_t{0} << (w * 64 + 64 - end));
    for (int c = 0; c < 4; ++c) {
      std::uint64_t& word = planeOf(c, y)[w];
      // The range is cleared in all four planes before the new bits go in, so a pixel that changes
      // colour leaves its old plane and is set in exactly one.
      word = (word & ~range) | bits[static_cast<std::size_t>(c)];
    }
  }
}

void GlyphSearch::searchAll(const PixelMap& p) {
  width_ = p.width;
  height_ = p.height;
  // No words means the search is off: for a screen wider than 640 pixels, or one too small for a
  // window, the other methods return early and no glyphs are found.
  words_ = width_ <= maxWords * 64 ? (width_ + 63) / 64 : 0;
  found_.clear();
  pending_.clear();
  if (words_ == 0 || width_ < 8 || height_ < 8) {
    words_ = 0;
    return;
  }
  planes_.assign(planeStart(4, 0), 0);
  for (int y = 0; y < height_; ++y) setPlanes(p, y, 0, width_);
  // The empty range is width_ to -1, so that the min and max in pixelsChanged can widen it without
  // a special case.
  pending_.assign(static_cast<std::size_t>(height_ - 7), {width_, -1});
  for (int y = 0; y + 8 <= height_; ++y) searchRow(y, 0, width_ - 8);
}

void GlyphSearch::pixelsChanged(const PixelMap& p, int y, int from, int to) {
  if (words_ == 0) return;
  setPlanes(p, y, from, to);
  // A window covers a pixel if its left is at most 7 before it, and likewise its top. A change to
  // pixels 100 to 103 thus touches the windows at 93 to 103, cut to those that fit the screen.
  const int first = std::max(0, from - 7), last = std::min(to - 1, width_ - 8);
  for (int top = std::max(0, y - 7); top <= std::min(y, height_ - 8); ++top) {
    auto& [a, b] = pending_[static_cast<std::size_t>(top)];
    // One range is kept per row of windows, so two changes far apart also bring the windows
    // between them into the search.
    a = std::min(a, first);
    b = std::max(b, last);
  }
}

bool GlyphSearch::searchChanged() {
  if (words_ == 0) return false;
  before_ = found_;
  // Glyphs in the pending ranges go before the search, which finds them again if they still stand;
  // without this they would be listed twice or outlive their pixels.
  std::erase_if(found_, [this](const FoundGlyph& g) {
    const auto& [a, b] = pending_[static_cast<std::size_t>(g.y)];
    return g.x >= a && g.x <= b;
  });
  const std::size_t kept = found_.size();
  for (std::size_t top = 0; top < pending_.size(); ++top) {
    auto& [a, b] = pending_[top];
    if (a <= b) searchRow(static_cast<int>(top), a, b);
    a = width_;
    b = -1;
  }
  // New glyphs were added at the end, so the order is restored. Both the comparison with before_
  // and the grouping into words depend on it.
  if (found_.size() != kept) {
    std::sort(found_.begin(), found_.end(),
              [](const FoundGlyph& a, const FoundGlyph& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  }
  return found_ != before_;
}

void GlyphSearch::searchRow(int y, int first, int last) {
  const Margins& margins = letterMargins();
  // Without a pixel that all letters and digits leave blank, there is no telling background from
  // ink.
  if (margins.bits == 0) return;
  const GlyphTable& table = letterTable();
  for (int w = first / 64; w <= last / 64; ++w) {
    // Words of bits over the windows with their left in word w (bit x for
    // the window at x): for each colour, whether the window shows it, and
    // whether some colour fills the window's margin rows and columns, as the
    // background of a glyph's window does.
    std::array<std::uint64_t, 4> present{};
    std::uint64_t blankMargins = 0;
    for (int c = 0; c < 4; ++c) {
      std::uint64_t any = 0, anyNext = 0, column = ~std::uint64_t{0}, columnNext = ~std::uint64_t{0};
      std::uint64_t uniform = ~std::uint64_t{0};
      for (int r = 0; r < 8; ++r) {
        const std::uint64_t* row = plane(c, y + r);
        const std::uint64_t word = row[w], next = w + 1 < words_ ? row[w + 1] : 0;
        any |= word;
        anyNext |= next;
        column &= word;
        columnNext &= next;
        if ((margins.fullRows >> r & 1U) != 0) uniform &= acrossWindow(word, next, true);
      }
      present[static_cast<std::size_t>(c)] = acrossWindow(any, anyNext, false);
      for (int k = 0; k < 8; ++k) {
        // Shifting by k moves the pixel k columns right of a window's left onto that window's bit.
        // k = 0 is apart because a shift by 64 is undefined.
        if ((margins.fullColumns >> k & 1U) != 0)
          uniform &= k == 0 ? column : column << k | columnNext >> (64 - k);
      }
      blankMargins |= uniform;
    }
    const std::uint64_t p0 = present[0], p1 = present[1], p2 = present[2], p3 = present[3];
    // The windows of exactly two colours with blank margin lines, from
    // first to last.
    const std::uint64_t two = (p0 & p1 & ~(p2 | p3)) | (p2 & p3 & ~(p0 | p1)) | ((p0 ^ p1) & (p2 ^ p3));
    // Limits within this word: for windows 70 to 100, word 1 has lo = 6 and hi = 36.
    const int lo = std::max(first, w * 64) - w * 64, hi = std::min(last, w * 64 + 63) - w * 64;
    std::uint64_t candidates =
        two & blankMargins & (~std::uint64_t{0} >> lo) & (~std::uint64_t{0} << (63 - hi));
    while (candidates != 0) {
      // Candidates are taken from the high bit down, that is from left to right, so searchAll
      // yields its glyphs in sorted order without a sort.
      const int bit = std::countl_zero(candidates);
      candidates &= ~(std::uint64_t{1} << (63 - bit));
      const int x = w * 64 + bit;
      // Both loops end, because a candidate has exactly two colours present.
      int a = 0;
      while ((present[static_cast<std::size_t>(a)] >> (63 - bit) & 1U) == 0) ++a;
      int b = a + 1;
      while ((present[static_cast<std::size_t>(b)] >> (63 - bit) & 1U) == 0) ++b;
      // The pattern of the colour other than the margins', row by row while
      // the margins stay blank.
      const bool aIsBackground = (bitsAt(plane(a, y + margins.row), x) >> (7 - margins.column) & 1U) != 0;
      if (!aIsBackground) std::swap(a, b);
      std::uint64_t bits = 0;
      bool blank = true;
      for (int r = 0; r < 8 && blank; ++r) {
        const auto line = static_cast<std::uint8_t>(bitsAt(plane(b, y + r), x));
        // The sieve above looked only at margin rows and columns blank throughout; this catches
        // ink on the remaining margin pixels.
        blank = (line & margins.ofRow(r)) == 0;
        bits = bits << 8 | line;
      }
      if (!blank) continue;
      const auto found = table.find(bits);
      if (found == table.end()) continue;
      found_.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), found->second,
                        static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)});
    }
  }
}

}  // namespace dialclock
