// How a window's display ends and reports on every desktop: a desktop that
// goes away ends the program with status 1 and one line of the clock's own,
// and a report that must outlast the window goes to the standard error of
// whoever started the clock.
#pragma once

#include <string_view>

namespace dialclock::window {

inline constexpr std::string_view displayGoneLine = "the window's display went away";

// Throws HostExit{1} with displayGoneLine.
[[noreturn]] void displayGone();

// The line on standard error, at once.
void reportLine(std::string_view line);

}  // namespace dialclock::window
