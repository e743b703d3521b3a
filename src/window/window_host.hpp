// The clock in a desktop window: the one host (system/system_host.hpp) with
// the window as its display (window/x11_display.hpp on X11,
// window/wayland_display.hpp on Wayland) and the tone through the sound
// server (sound/sound_tone.hpp). Without a desktop there is no window.
#pragma once

#include <memory>
#include <string>

#include "host/host.hpp"
#include "system/configuration.hpp"

namespace dialclock {

// Opens the window; nullptr with the reason in whyNot when no window can be
// opened (no graphical session, no display connection), the signals then
// given back as they were. While it lives the host owns the ending signals:
// they end the program with HostExit{128 + signal} from the next readKey or
// wait.
//
// With the settings' dump prefix every present also writes PREFIX.bin (the
// 16,384 bytes of the screen memory shown) and PREFIX.ppm (the window's
// pixels as drawn), each replaced whole, for tests and measurements.
//
// With fullscreen the window covers the whole desktop at the desktop's own
// resolution, the picture letterboxed in it.
std::unique_ptr<Host> makeWindowHost(const Configuration& configuration, std::string& whyNot);

}  // namespace dialclock
