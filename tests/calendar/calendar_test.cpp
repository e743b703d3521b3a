#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "calendar/calendar.hpp"
#include "host/host.hpp"

namespace dialclock {

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(Number n, std::ostream* out) {
  *out << n.value();
}

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;

// The date: a fixed one, or a queue of dates handed out one per read (the
// last one stays).
class Dates : public DateSource {
 public:
  void set(CalendarDate d) { dates = {d}; }
  void set(const year_month_day& d) {
    set(CalendarDate{static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                     static_cast<int>(static_cast<unsigned>(d.day()))});
  }

  std::deque<CalendarDate> dates{CalendarDate{}};
  int reads = 0;

  CalendarDate date() override {
    ++reads;
    const CalendarDate d = dates.front();
    if (dates.size() > 1) dates.pop_front();
    return d;
  }
};

constexpr std::array<std::string_view, 13> months{"",        "January",  "February", "March",  "April",
                                                  "May",     "June",     "July",     "August", "September",
                                                  "October", "November", "December"};
constexpr std::array<std::string_view, 8> weekdays{"",          "Sunday",   "Monday", "Tuesday",
                                                   "Wednesday", "Thursday", "Friday", "Saturday"};

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override { fillNameTables(c); }

  void compute(CalendarDate d) {
    dates.set(d);
    computeDate(c, dates);
  }

  Calendar c;
  Dates dates;
};

TEST(NameTables, HoldTheNamesInOrderAndTheListsEndAfterTheNineteenthItem) {
  Calendar c;
  fillNameTables(c);
  EXPECT_EQ(c.monthNames, months);
  EXPECT_EQ(c.weekdayNames, weekdays);
  try {
    readItem(c);
    FAIL() << "a twentieth item was read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), FailureCode::OutOfData);
  }
  // The reading position never goes back: a further read fails again.
  EXPECT_THROW(readItem(c), Failure);
}

TEST(NameTables, ItemsComeWithoutTheirLeadingBlankAcrossTheEndsOfTheLists) {
  Calendar c;
  for (int i = 0; i < 5; ++i) readItem(c);
  EXPECT_EQ(readItem(c), "June");  // last of the first list
  EXPECT_EQ(readItem(c), "July");  // first of the second, its blank skipped
}

struct DateCase {
  CalendarDate date;
  float dayNumber;
  float weekdayIndex;
  std::string_view weekdayName;
  std::string_view monthName;
  std::string_view dateText;
};

TEST_F(CalendarTest, DayNumberWeekdayAndNames) {
  const DateCase cases[] = {
      {{1980, 1, 1}, 723180.0f, 3.0f, "Tuesday", "January", "01-01-1980"},
      {{1980, 2, 28}, 723238.0f, 5.0f, "Thursday", "February", "02-28-1980"},
      {{1980, 2, 29}, 723239.0f, 6.0f, "Friday", "February", "02-29-1980"},
      {{1980, 3, 1}, 723240.0f, 7.0f, "Saturday", "March", "03-01-1980"},
      {{1985, 3, 5}, 725070.0f, 3.0f, "Tuesday", "March", "03-05-1985"},
      {{2000, 1, 1}, 730485.0f, 7.0f, "Saturday", "January", "01-01-2000"},
      {{2000, 2, 29}, 730544.0f, 3.0f, "Tuesday", "February", "02-29-2000"},
      {{2099, 12, 31}, 767009.0f, 5.0f, "Thursday", "December", "12-31-2099"},
      // Outside the years the system clock was built for, the true year.
      {{1, 1, 1}, 366.0f, 2.0f, "Monday", "January", "01-01-0001"},
      {{1899, 12, 31}, 693960.0f, 1.0f, "Sunday", "December", "12-31-1899"},
      {{2100, 3, 1}, 767069.0f, 2.0f, "Monday", "March", "03-01-2100"},
      {{9999, 12, 31}, 3652424.0f, 6.0f, "Friday", "December", "12-31-9999"},
  };
  for (const DateCase& k : cases) {
    SCOPED_TRACE(std::string(k.dateText));
    compute(k.date);
    EXPECT_EQ(c.dateText.view(), k.dateText);
    EXPECT_EQ(c.month, Number(static_cast<float>(k.date.month)));
    EXPECT_EQ(c.day, Number(static_cast<float>(k.date.day)));
    EXPECT_EQ(c.year, Number(static_cast<float>(k.date.year)));
    EXPECT_EQ(c.dayNumber, Number(k.dayNumber));
    EXPECT_EQ(c.weekdayIndex, Number(k.weekdayIndex));
    EXPECT_EQ(c.weekdayName, k.weekdayName);
    EXPECT_EQ(c.monthName, k.monthName);
  }
}

// Checks one day against the standard library's calendar: the day count
// steps by one per day (a fixed distance from the library's own count) and
// the weekday is the Gregorian one.
void expectMatches(Calendar& c, Dates& dates, sys_days d) {
  const year_month_day ymd{d};
  dates.set(ymd);
  computeDate(c, dates);
  // 1 January 1980 is day 723,180 here and day 3,652 after 1 January 1970.
  const double expectedDayNumber = static_cast<double>(d.time_since_epoch().count()) + (723180.0 - 3652.0);
  const unsigned sundayFirst = weekday{d}.c_encoding() + 1;  // 1 Sunday .. 7 Saturday
  ASSERT_EQ(c.dayNumber.value(), expectedDayNumber)
      << static_cast<int>(ymd.year()) << "-" << static_cast<unsigned>(ymd.month()) << "-"
      << static_cast<unsigned>(ymd.day());
  ASSERT_EQ(c.weekdayIndex.value(), static_cast<double>(sundayFirst));
  ASSERT_EQ(c.weekdayName, weekdays[sundayFirst]);
  ASSERT_EQ(c.monthName, months[static_cast<unsigned>(ymd.month())]);
}

TEST_F(CalendarTest, EveryDayFrom1980To2099MatchesTheGregorianCalendar) {
  const sys_days first{year{1980} / 1 / 1};
  const sys_days last{year{2099} / 12 / 31};
  for (sys_days d = first; d <= last; d += days{1}) {
    expectMatches(c, dates, d);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CalendarTest, DaysFromYear1To9999MatchTheGregorianCalendar) {
  // Every day of the years where the leap rules turn, and a stride that is
  // no multiple of 7 across the whole range.
  for (int y : {1, 3, 4, 99, 100, 101, 399, 400, 401, 1582, 1700, 1900, 2100, 2400, 9996, 9999}) {
    for (sys_days d{year{y} / 1 / 1}; d <= sys_days{year{y} / 12 / 31}; d += days{1}) {
      expectMatches(c, dates, d);
      if (HasFatalFailure()) return;
    }
  }
  for (sys_days d{year{1} / 1 / 1}; d <= sys_days{year{9999} / 12 / 31}; d += days{61}) {
    expectMatches(c, dates, d);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CalendarTest, EachFieldReadsTheDateAnew) {
  // Midnight passes between the reads of the month and of the day: the
  // month comes from 31 December 1985, day and year from 1 January 1986.
  dates.dates = {{1985, 12, 31}, {1986, 1, 1}};
  computeDate(c, dates);
  EXPECT_EQ(dates.reads, 3);
  EXPECT_EQ(c.month, 12.0f);
  EXPECT_EQ(c.day, 1.0f);
  EXPECT_EQ(c.year, 1986.0f);
  EXPECT_EQ(c.dateText.view(), "01-01-1986");
  EXPECT_EQ(c.monthName, "December");
  // The day count of "1 December 1986", a Monday.
  EXPECT_EQ(c.dayNumber, 725706.0f);
  EXPECT_EQ(c.weekdayName, "Monday");

  dates.dates = {{1999, 12, 31}, {1999, 12, 31}, {2000, 1, 1}};
  computeDate(c, dates);
  EXPECT_EQ(c.year, 2000.0f);
  EXPECT_EQ(c.day, 31.0f);
  EXPECT_EQ(c.month, 12.0f);
}

TEST_F(CalendarTest, ADateTheFieldsCannotCarryFails) {
  const CalendarDate bad[] = {{0, 1, 1},     {10000, 1, 1}, {1985, 0, 1},
                              {1985, 13, 1}, {1985, 1, 0},  {1985, 1, 32}};
  for (const CalendarDate& d : bad) {
    SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
    dates.set(d);
    try {
      computeDate(c, dates);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), FailureCode::IllegalFunctionCall);
    }
  }
}

}  // namespace
}  // namespace dialclock
