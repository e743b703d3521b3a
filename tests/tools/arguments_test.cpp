// The tools' reading of their arguments: what an impossible moment is told.
#include "arguments.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dialclock {
namespace {

TEST(ImpossibleMoment, SaysWhichFieldIsOutOfItsRange) {
  struct Case {
    const char* text;
    const char* why;  // "" for a moment that exists or text of another form
  };
  const Case cases[] = {
      {"2026-02-30 10:00:00", "2026-02-30: February 2026 has 28 days"},
      {"2024-02-30 10:00:00", "2024-02-30: February 2024 has 29 days"},
      {"2100-02-29 10:00:00", "2100-02-29: February 2100 has 28 days"},
      {"2026-04-31 10:00:00.50", "2026-04-31: April 2026 has 30 days"},
      {"2026-02-00 10:00:00", "2026-02-00: days start at 01"},
      {"2026-13-01 10:00:00", "2026-13-01: there is no month 13, months go from 01 to 12"},
      {"2026-00-01 10:00:00", "2026-00-01: there is no month 00, months go from 01 to 12"},
      {"0000-01-01 10:00:00", "0000-01-01: years start at 0001"},
      {"2026-12-22 24:00:00", "24:00:00: hours go from 00 to 23"},
      {"2026-12-22 10:60:00", "10:60:00: minutes go from 00 to 59"},
      {"2026-12-22 10:00:60", "10:00:60: seconds go from 00 to 59"},
      // A moment that exists, and text of another form: nothing to say here.
      {"2024-02-29 23:59:59.99", ""},
      {"2026-02-30", ""},
      {"2026-02-30 10:00:00.5", ""},
      {"2026-2-30 10:00:00", ""},
      {"2026-02-30T10:00:00", ""},
      {"2026-02-3x 10:00:00", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(impossibleMoment(c.text), c.why) << c.text;
}

}  // namespace
}  // namespace dialclock
