// Readings of the local clock as every host that reads a real one gives
// them: a local time broken down by the C library into the Host's fields.
#pragma once

#include <chrono>
#include <ctime>

#include "host/host.hpp"

namespace dialclock {

// The time of day at an instant `then`, given with today's local date, its
// hours counted on from 24 for each day its date lies after today's: as
// Host::timeOfDayAhead gives it.
inline TimeOfDay localTimeOfDay(const std::tm& today, const std::tm& then, int hundredths) {
  const auto day = [](const std::tm& t) {
    return std::chrono::local_days{std::chrono::year{t.tm_year + 1900} /
                                   std::chrono::month{static_cast<unsigned>(t.tm_mon + 1)} /
                                   std::chrono::day{static_cast<unsigned>(t.tm_mday)}};
  };
  const auto daysOn = static_cast<int>((day(then) - day(today)).count());
  return TimeOfDay{then.tm_hour + (daysOn > 0 ? 24 * daysOn : 0), then.tm_min, then.tm_sec, hundredths};
}

// The local date of a broken-down local time.
inline CalendarDate localDate(const std::tm& t) {
  return CalendarDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

}  // namespace dialclock
