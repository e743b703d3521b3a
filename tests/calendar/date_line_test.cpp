#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "calendar/calendar.hpp"

namespace dialclock {
namespace {

constexpr std::array<std::string_view, 12> months{"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> weekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// A four-colour screen painted all over with a pattern that changes from
// pixel to pixel, so that any pixel the date line should not touch, or should
// have wiped, shows.
class DateLineTest : public ::testing::Test {
 protected:
  static int pattern(int x, int y) { return (x * 5 + y * 3 + x / 8) % 4 == 0 ? 1 : (x + y) % 4; }

  void SetUp() override {
    s = std::make_unique<GraphicsScreen>();
    s->mode = ScreenMode::FourColour;
    s->textColumns = 40;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) setPixel(*s, x, y, pattern(x, y));
    }
  }

  void write(std::string_view weekday, std::string_view month, float day, float year) {
    c.weekdayName = weekday;
    c.monthName = month;
    c.day = day;
    c.year = year;
    writeDateLine(c, *s);
  }

  // Whether a cell of row 25 shows the glyph: set pixels colour 3, others 0.
  [[nodiscard]] bool cellShows(int column, unsigned char code) const {
    const Glyph& g = glyphFor(code);
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 8; ++b) {
        const int want = (g[static_cast<std::size_t>(r)] >> (7 - b) & 1) != 0 ? 3 : 0;
        if (getPixel(*s, 8 * (column - 1) + b, 192 + r) != want) return false;
      }
    }
    return true;
  }

  // Row 25 shows exactly the text from the first column, blanks elsewhere in
  // columns 1 to 36, and the old pattern in columns 37 to 40; rows 1 to 24
  // are untouched.
  [[nodiscard]] ::testing::AssertionResult rowShows(std::string_view text, int first) const {
    for (int column = 1; column <= 36; ++column) {
      const int i = column - first;
      const char want = i >= 0 && i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
      if (!cellShows(column, static_cast<unsigned char>(want))) {
        return ::testing::AssertionFailure() << "column " << column << " does not show '" << want << "'";
      }
    }
    for (int y = 0; y < 200; ++y) {
      for (int x = y >= 192 ? 288 : 0; x < 320; ++x) {
        if (getPixel(*s, x, y) != pattern(x, y)) {
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") changed";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<GraphicsScreen> s;
  Calendar c;
};

TEST_F(DateLineTest, LinesAreComposedAndCentredOnRow25) {
  struct Case {
    std::string_view weekday, month;
    float day, year;
    std::string_view line;
    int first;
  };
  const Case cases[] = {
      {"Tuesday", "March", 5.0f, 1985.0f, "Tuesday, March 5, 1985", 10},
      {"Friday", "May", 2.0f, 1980.0f, "Friday, May 2, 1980", 12},                     // shortest: 12 to 30
      {"Wednesday", "September", 10.0f, 1980.0f, "Wednesday, September 10, 1980", 7},  // longest: 7 to 35
      {"Monday", "January", 1.0f, 1.0f, "Monday, January 1, 1", 11},  // the real year, as it stands
      {"Friday", "December", 31.0f, 9999.0f, "Friday, December 31, 9999", 9},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.line));
    SetUp();
    write(k.weekday, k.month, k.day, k.year);
    EXPECT_EQ(c.dateLine.view(), k.line);
    EXPECT_TRUE(rowShows(k.line, k.first));
    // The cursor stays on row 25, just after the last character.
    EXPECT_EQ(s->textCursor,
              (TextCursor{25, static_cast<std::int16_t>(k.first + static_cast<int>(k.line.size()))}));
  }
}

TEST_F(DateLineTest, PlacementFollowsTheLengthForEveryNamePair) {
  // First and last columns for the lengths 19 to 29.
  constexpr std::array<int, 11> firstColumn{12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7};
  constexpr std::array<int, 11> lastColumn{30, 30, 31, 31, 32, 32, 33, 33, 34, 34, 35};
  std::set<std::size_t> lengths;
  for (std::string_view weekday : weekdays) {
    for (std::string_view month : months) {
      for (float day : {9.0f, 10.0f}) {
        write(weekday, month, day, 2024.0f);
        const std::size_t length = c.dateLine.size();
        ASSERT_GE(length, 19u);
        ASSERT_LE(length, 29u);
        lengths.insert(length);
        const auto slot = length - 19;
        ASSERT_EQ(s->textCursor.row, 25);
        ASSERT_EQ(s->textCursor.column, lastColumn[slot] + 1) << c.dateLine.view();
        ASSERT_TRUE(cellShows(firstColumn[slot], static_cast<unsigned char>(weekday[0])))
            << c.dateLine.view();
        ASSERT_TRUE(cellShows(firstColumn[slot] - 1, ' ')) << c.dateLine.view();
      }
    }
  }
  EXPECT_EQ(lengths.size(), 11u);
}

TEST_F(DateLineTest, AShorterLineWipesEveryCharacterOfTheLongerOneBefore) {
  write("Wednesday", "September", 10.0f, 1980.0f);
  write("Friday", "May", 2.0f, 1980.0f);
  EXPECT_EQ(c.dateLine.view(), "Friday, May 2, 1980");
  EXPECT_TRUE(rowShows("Friday, May 2, 1980", 12));
}

}  // namespace
}  // namespace dialclock
