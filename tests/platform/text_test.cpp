/*
 * Checks how text is drawn into the pixels of a graphics screen and how the cursor wraps and
 * scrolls. The fixture paints a known pattern, a test places the cursor with at() and writes, and
 * helpers then compare regions of the screen with a glyph, with the pattern or with colour 0.
 * Because the pattern can be recomputed for a position, a scroll is checked by asking for the
 * pattern 8 pixel rows lower. A last test looks at the font by itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace dialclock {
namespace {

// A screen in the given mode with every pixel painted by a pattern that
// differs from row to row and from column to column, so that any pixel moved
// to the wrong place or left behind shows.
class TextScreen : public ::testing::Test {
 protected:
  // A scroll moves pixels by 8 rows, which adds 24 to y * 3 and vanishes modulo 4. The product of
  // the cell numbers makes such a move visible: each text row adds x / 8, so in cell column 1 the
  // colour changes by one.
  static int pattern(int x, int y) { return (x * 7 + y * 3 + (x / 8) * (y / 8)) % 4; }

  // Builds a fresh screen and sets its fields directly instead of calling setMode, so these tests
  // don't depend on mode switching. Tests call it, or SetUp, again in their loops to repaint the
  // screen between cases. The unusual last point lets a test see that writing text leaves it
  // alone.
  void setUp(ScreenMode mode) {
    s = std::make_unique<GraphicsScreen>();
    s->mode = mode;
    s->textColumns = mode == ScreenMode::TwoColour ? 80 : 40;
    s->lastPoint = Point{123, 45};
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < screenWidth(*s); ++x) setPixel(*s, x, y, pattern(x, y) % colourCount());
    }
  }
  void SetUp() override { setUp(ScreenMode::FourColour); }

  [[nodiscard]] int colourCount() const { return s->mode == ScreenMode::TwoColour ? 2 : 4; }
  [[nodiscard]] int original(int x, int y) const { return pattern(x, y) % colourCount(); }
  [[nodiscard]] TextCursor cursor() const { return s->textCursor; }
  void at(int row, int column) {
    setTextCursor(*s, static_cast<std::int16_t>(row), static_cast<std::int16_t>(column));
  }

  // Whether the cell shows exactly the glyph, in the mode's text colour.
  [[nodiscard]] ::testing::AssertionResult showsGlyph(int row, int column, unsigned char code) const {
    // Text uses the highest colour of the mode. Unset glyph bits must read as 0, so a glyph that
    // left the old pixels showing through would fail.
    const int ink = s->mode == ScreenMode::TwoColour ? 1 : 3;
    const Glyph& glyph = glyphFor(code);
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) {
        // Cells count from 1 and bit 7 of a glyph byte is the leftmost pixel. Cell (3, 5) covers x
        // = 32 to 39 and y = 16 to 23.
        const int x = 8 * (column - 1) + j;
        const int y = 8 * (row - 1) + i;
        const int want = ((glyph[static_cast<std::size_t>(i)] >> (7 - j)) & 1) != 0 ? ink : 0;
        if (getPixel(*s, x, y) != want) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << getPixel(*s, x, y)
                                               << ", the glyph of " << int{code} << " wants " << want;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Whether the pixels of rows [top, bottom) and columns [left, right) still
  // show the pattern as it stood `shift` pixel rows lower.
  [[nodiscard]] ::testing::AssertionResult showsPattern(int left, int right, int top, int bottom,
                                                        int shift = 0) const {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (getPixel(*s, x, y) != original(x, y + shift)) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << getPixel(*s, x, y)
                                               << ", wanted that of (" << x << ", " << y + shift << ")";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  [[nodiscard]] ::testing::AssertionResult allColourZero(int left, int right, int top, int bottom) const {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (getPixel(*s, x, y) != 0) {
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") is " << getPixel(*s, x, y);
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<GraphicsScreen> s;
};

TEST_F(TextScreen, BlanksOnTheBottomRowClearTheirCellsOnly) {
  at(25, 1);
  writeText(*s, std::string(36, ' '));
  // Row 25 starts at pixel row 8 * 24 = 192, and 36 cells end at x = 288. The text stops short of
  // column 40, so no line end follows and nothing scrolls.
  EXPECT_TRUE(allColourZero(0, 288, 192, 200));
  EXPECT_TRUE(showsPattern(288, 320, 192, 200));
  EXPECT_TRUE(showsPattern(0, 320, 0, 192));
  EXPECT_EQ(cursor(), (TextCursor{25, 37}));
  EXPECT_EQ(s->lastPoint, (Point{123, 45}));
}

TEST_F(TextScreen, AGlyphReplacesItsWholeCell) {
  at(3, 5);
  writeText(*s, "A@g");
  EXPECT_TRUE(showsGlyph(3, 5, 'A'));
  EXPECT_TRUE(showsGlyph(3, 6, '@'));
  EXPECT_TRUE(showsGlyph(3, 7, 'g'));
  // The neighbours of the three cells keep their pixels.
  EXPECT_TRUE(showsPattern(0, 32, 16, 24));
  EXPECT_TRUE(showsPattern(56, 320, 16, 24));
  EXPECT_TRUE(showsPattern(0, 320, 0, 16));
  EXPECT_TRUE(showsPattern(0, 320, 24, 200));
}

TEST_F(TextScreen, TheTwoColourScreenHasEightyColumnsInColourOne) {
  setUp(ScreenMode::TwoColour);
  at(2, 79);
  // Exactly two columns are left, so the text fits. The character in column 80 then ends the line,
  // which from row 2 moves the cursor without scrolling.
  writeText(*s, "Ok");
  EXPECT_TRUE(showsGlyph(2, 79, 'O'));
  EXPECT_TRUE(showsGlyph(2, 80, 'k'));
  EXPECT_TRUE(showsPattern(0, 624, 8, 16));
  EXPECT_EQ(cursor(), (TextCursor{3, 1}));
}

TEST_F(TextScreen, TheTextModeOnlyMovesTheCursor) {
  s->mode = ScreenMode::Text;
  const auto before = s->pixelStore;
  at(25, 38);
  writeText(*s, "abc");  // ends in column 40: a line end that would scroll
  EXPECT_EQ(cursor(), (TextCursor{24, 1}));
  writeText(*s, std::string(45, 'x'));
  // From row 24, 40 characters fill the line and its line end returns the cursor to (24, 1); the
  // other 5 leave it in column 6. The cursor follows the same rules as in the graphics modes, but
  // the store stays as it was.
  EXPECT_EQ(cursor(), (TextCursor{24, 6}));
  EXPECT_EQ(s->pixelStore, before);
}

TEST_F(TextScreen, EndingInTheLastColumnOfTheBottomRowScrolls) {
  at(25, 31);
  writeText(*s, "0123456789");
  EXPECT_EQ(cursor(), (TextCursor{24, 1}));
  // Rows 2 to 24 moved up into rows 1 to 23; row 24 is cleared.
  EXPECT_TRUE(showsPattern(0, 320, 0, 184, 8));
  EXPECT_TRUE(allColourZero(0, 320, 184, 192));
  // Row 25 never moves: its first 30 cells keep the picture, the text stays.
  EXPECT_TRUE(showsPattern(0, 240, 192, 200));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(showsGlyph(25, 31 + i, static_cast<unsigned char>('0' + i)));
}

TEST_F(TextScreen, TheTwoColourScreenScrollsOverItsFullWidth) {
  setUp(ScreenMode::TwoColour);
  at(24, 80);
  writeChar(*s, '.');
  EXPECT_EQ(cursor(), (TextCursor{24, 1}));
  EXPECT_TRUE(showsPattern(0, 640, 0, 176, 8));
  // The dot is drawn in row 24 before the line end scrolls, so it ends up in row 23 with the rest
  // of its row. Only its own 8 pixels, from x = 632, differ from the moved pattern.
  EXPECT_TRUE(showsPattern(0, 632, 176, 184, 8));
  EXPECT_TRUE(showsGlyph(23, 80, '.'));
  EXPECT_TRUE(allColourZero(0, 640, 184, 192));
  EXPECT_TRUE(showsPattern(0, 640, 192, 200));
}

TEST_F(TextScreen, ATextTooLongForTheBottomRowStartsOnANewRow) {
  const std::string text = "abcdefghijklmnopqrst";  // 20 characters, 11 columns left
  at(25, 30);
  writeText(*s, text);
  // The text doesn't fit, so a line end comes first: it scrolls and puts the cursor at (24, 1).
  // The 20 characters then go into the cleared row and end at x = 160, and row 25 gets none of
  // them.
  EXPECT_EQ(cursor(), (TextCursor{24, 21}));
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_TRUE(showsGlyph(24, 1 + static_cast<int>(i), static_cast<unsigned char>(text[i])));
  }
  EXPECT_TRUE(allColourZero(160, 320, 184, 192));
  EXPECT_TRUE(showsPattern(0, 320, 0, 184, 8));
  EXPECT_TRUE(showsPattern(0, 320, 192, 200));
}

TEST_F(TextScreen, LineEndsMoveDownAndScrollOnlyFromTheLastTwoRows) {
  struct Case {
    int row;
    TextCursor after;
    bool scrolls;
  };
  // From row 24 the cursor stays in its row and the picture moves instead. From row 25 it goes up
  // to row 24, because row 25 takes no part in scrolling.
  for (const Case c :
       {Case{1, {2, 1}, false}, Case{23, {24, 1}, false}, Case{24, {24, 1}, true}, Case{25, {24, 1}, true}}) {
    SCOPED_TRACE(c.row);
    SetUp();
    at(c.row, 17);
    lineEnd(*s);
    EXPECT_EQ(cursor(), c.after);
    EXPECT_TRUE(showsPattern(0, 320, 0, 184, c.scrolls ? 8 : 0));
    EXPECT_TRUE(showsPattern(0, 320, 192, 200));
  }
}

TEST_F(TextScreen, TheFitTestLooksAtTheColumnsLeft) {
  struct Case {
    int column;
    std::size_t length;
    int firstRow, firstColumn;  // where the first character lands
    TextCursor after;
  };
  // The columns left are 40 - column + 1, so column 31 leaves 10: ten characters stay, eleven move
  // to a new row and end in column 12. In column 1 a new row would give no more space, so 45
  // characters fill row 10 and put 5 in row 11.
  for (const Case c : {
           Case{31, 10, 10, 31, {11, 1}},  // fits exactly, then the line end of column 40
           Case{31, 11, 11, 1, {11, 12}},  // one too many: a new row first
           Case{1, 45, 10, 1, {11, 6}},    // column 1 never starts a new row; the text wraps
           Case{2, 0, 10, 2, {10, 2}},     // nothing to write
       }) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << ", length " << c.length);
    SetUp();
    at(10, c.column);
    writeText(*s, std::string(c.length, 'W'));
    EXPECT_EQ(cursor(), c.after);
    if (c.length > 0) {
      EXPECT_TRUE(showsGlyph(c.firstRow, c.firstColumn, 'W'));
    }
    if (c.firstRow == 11) {
      EXPECT_TRUE(showsPattern(0, 320, 72, 80));  // row 10 untouched
    }
  }
}

TEST_F(TextScreen, CarriageReturnAndLineFeedEndTheLine) {
  for (const char* text : {"ab\rc", "ab\nc"}) {
    SCOPED_TRACE(text);
    SetUp();
    at(5, 10);
    writeText(*s, text);
    EXPECT_EQ(cursor(), (TextCursor{6, 2}));
    EXPECT_TRUE(showsGlyph(5, 11, 'b'));
    // The b is in column 11, so column 12, where a drawn control code would appear, starts at x =
    // 88.
    EXPECT_TRUE(showsPattern(88, 320, 32, 40));  // nothing drawn for the control code
    EXPECT_TRUE(showsGlyph(6, 1, 'c'));
  }
  for (const unsigned char code : {static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')}) {
    SCOPED_TRACE(int{code});
    SetUp();
    at(25, 3);
    writeChar(*s, code);
    EXPECT_EQ(cursor(), (TextCursor{24, 1}));
    EXPECT_TRUE(showsPattern(0, 320, 0, 184, 8));
    EXPECT_TRUE(showsPattern(0, 320, 192, 200));
  }
}

TEST_F(TextScreen, ACursorOutsideTheGridFailsAndStaysPut) {
  struct Case {
    ScreenMode mode;
    int row, column;
  };
  for (const Case c : {Case{ScreenMode::FourColour, 26, 1}, Case{ScreenMode::FourColour, 25, 41},
                       Case{ScreenMode::FourColour, 0, 1}, Case{ScreenMode::FourColour, 1, 0},
                       Case{ScreenMode::FourColour, -1, 5}, Case{ScreenMode::TwoColour, 1, 81},
                       Case{ScreenMode::Text, 3, 41}}) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.column);
    setUp(c.mode);
    // A valid position is set first, so that the check after the failure can tell an unchanged
    // cursor from one that was reset or partly moved.
    at(7, 9);
    try {
      at(c.row, c.column);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), FailureCode::IllegalFunctionCall);
    }
    EXPECT_EQ(cursor(), (TextCursor{7, 9}));
  }
  // The corners of the grid are accepted.
  at(25, 40);
  // The screen here is the one from the loop's last case, in text mode with 40 columns.
  EXPECT_EQ(cursor(), (TextCursor{25, 40}));
  setUp(ScreenMode::TwoColour);
  at(1, 80);
  EXPECT_EQ(cursor(), (TextCursor{1, 80}));
}

TEST(Font, EveryPrintableGlyphIsItsOwnAndOthersAreBlank) {
  const Glyph blank{};
  std::set<Glyph> seen;
  for (int code = 32; code < 127; ++code) {
    SCOPED_TRACE(code);
    const Glyph& glyph = glyphFor(static_cast<unsigned char>(code));
    if (code != ' ') {
      EXPECT_NE(glyph, blank);
    }
    EXPECT_EQ(glyph[7], 0) << "the bottom row keeps text rows apart";
    seen.insert(glyph);
  }
  // The codes 32 to 126 are 95 in number. A set drops duplicates, so a full count means that no
  // two glyphs are alike; the blank of the space counts as one of them.
  EXPECT_EQ(seen.size(), 95U);
  EXPECT_EQ(glyphFor(' '), blank);
  // 31 and 127 lie just outside the printable range on either side, and the values from 128 up
  // check that high codes also get a blank glyph.
  for (const int code : {0, 3, 10, 13, 31, 127, 128, 200, 255}) {
    EXPECT_EQ(glyphFor(static_cast<unsigned char>(code)), blank) << code;
  }
}

}  // namespace
}  // namespace dialclock
