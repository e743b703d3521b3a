// The clock in a character terminal: the picture in block characters (exact
// half-block pixels on a large terminal, sixel graphics where the terminal
// has them, a scaled picture otherwise), keys from raw input, and the
// terminal given back exactly as it was on every way out. The terminal is
// the display of the system host, which waits, takes the signals and keeps
// the keys; the quarter hour's tone is the helper's (the terminal's bell
// when the helper cannot start).
#pragma once

#include <memory>
#include <string>

#include "host/host.hpp"

namespace dialclock {

struct Configuration;

// The system host on the terminal on standard output (keys from standard
// input, or from the controlling terminal when standard input is not one),
// the signals blocked before the terminal is touched. nullptr with the
// reason in whyNot (a line for the user) when that cannot be done, the
// terminal left as it was: also when its type (TERM) cannot show the clock.
std::unique_ptr<Host> makeTerminalHost(const Configuration& configuration, std::string& whyNot);

}  // namespace dialclock
