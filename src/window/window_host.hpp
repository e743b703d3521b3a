// The clock in a desktop window: the screen scaled to the 4:3 shape of the
// original display with crisp pixels, keys from the window, waiting asleep.
#pragma once

#include <memory>
#include <string>

#include "host/host.hpp"

namespace dialclock {

// Opens the window; nullptr with the reason in whyNot when no window can be
// opened (no graphical session, no display connection). While it lives the
// host owns SIGINT, SIGTERM, SIGHUP and SIGQUIT: they end the program with
// HostExit{128 + signal} from the next readKey or wait.
//
// DIALCLOCK_WINDOW_DUMP=PREFIX makes every present also write PREFIX.bin (the
// 16,384 bytes of the screen memory shown) and PREFIX.ppm (the window's
// pixels as drawn), each replaced whole, for tests and measurements.
//
// With fullscreen the window covers the whole desktop at the desktop's own
// resolution, the picture letterboxed in it.
std::unique_ptr<Host> makeWindowHost(std::string& whyNot, bool fullscreen = false);

}  // namespace dialclock
