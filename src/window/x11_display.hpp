// The window on an X display as the one host's display
// (system/system_host.hpp), straight on the X protocol: it shows each
// screen presented at 4:3 with crisp pixels (window/window_picture.hpp),
// letterboxed by the window's own black background, which the server
// paints; only the picture's rectangle is sent, once, and after that only
// what changed. Keys, the close button and the window destroyed from
// outside are keys; a lost connection ends the program with status 1 and
// one line. The connection is read only when the host's poll finds it
// readable.
#pragma once

#include <memory>
#include <string>

#include "system/configuration.hpp"
#include "system/system_host.hpp"

namespace dialclock {

// The window on the X display DISPLAY names; nullptr with the reason when
// there is none to be had (no display, one that does not answer within
// about a second, pixels it cannot draw in).
std::unique_ptr<Display> openX11Display(const WindowSettings& settings, std::string& whyNot);

}  // namespace dialclock
