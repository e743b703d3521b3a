// The clock in a character terminal: the picture in block characters (exact
// half-block pixels on a large terminal, sixel graphics where the terminal
// has them, a scaled picture otherwise), keys from raw input, and the
// terminal given back exactly as it was on every way out.
#pragma once

#include <memory>
#include <string>

#include "host/host.hpp"

namespace dialclock {

// Takes over the terminal on standard output (keys from standard input, or
// from the controlling terminal when standard input is not one). nullptr
// with the reason in whyNot (a line for the user) when that cannot be done,
// the terminal left as it was: also when its type (TERM) cannot show the
// clock.
std::unique_ptr<Host> makeTerminalHost(std::string& whyNot);

}  // namespace dialclock
