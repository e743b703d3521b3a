// The window on a Wayland desktop, as the one host's display
// (system/system_host.hpp), with the Wayland client library alone: a
// desktop window (window/wayland_shell.hpp) whose pictures go in
// shared-memory buffers (window/wayland_output.hpp) as fine as the pixels of
// the output it is on, and the keys of the seats' keyboards
// (window/wayland_seat.hpp).
#pragma once

#include <memory>
#include <string>

#include "system/configuration.hpp"
#include "system/system_host.hpp"

namespace dialclock::wayland {

// Opens the window on the display WAYLAND_DISPLAY names, shown once the
// first screen is presented; nullptr with the reason in whyNot when it
// cannot be had: no display, one that does not answer within about a
// second, or one without a seat, shared memory or desktop windows.
std::unique_ptr<Display> openDisplay(const WindowSettings& settings, std::string& whyNot);

}  // namespace dialclock::wayland
