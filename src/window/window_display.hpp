// The window through SDL's video, as the one host's display
// (system/system_host.hpp), for a machine without a desktop where SDL is
// told a video driver by name (its offscreen one, say); the desktops have
// back-ends of their own (window/x11_display.hpp, window/wayland_display.hpp).
// It shows each screen presented, scaled to the 4:3 shape of the original
// display with crisp pixels, and turns the window's events into keys (a key
// press, the window closed or destroyed from outside; Ctrl+Break is the
// break request). The host's one poll watches the display's connection (X11 or
// Wayland) and a descriptor that events pushed by other threads wake; a
// display that goes away ends the program with status 1 and one line.
#pragma once

#include <memory>
#include <string>

#include "system/configuration.hpp"
#include "system/system_host.hpp"

namespace dialclock {

// SDL for as long as the window and the tone use it: at the end all of SDL
// is shut down, which also lets go of the desktop bus connection its video
// takes, unless the sound library may still hold a thread in it; SDL is then
// left as it is for the process's end.
class SdlLifetime {
 public:
  SdlLifetime() = default;
  ~SdlLifetime();
  SdlLifetime(const SdlLifetime&) = delete;
  SdlLifetime& operator=(const SdlLifetime&) = delete;

  // A thread may still be in SDL at the end.
  void leaveRunning() { leaveRunning_ = true; }

 private:
  bool leaveRunning_ = false;
};

// Opens the window, black until the first present, on the desktop the
// settings name (X11 first, then a Wayland display that has a seat), or
// with the video driver they name; nullptr with the reason in whyNot when
// it cannot be had (no desktop, no display connection).
std::unique_ptr<Display> openWindowDisplay(const WindowSettings& settings, std::shared_ptr<SdlLifetime> sdl,
                                           std::string& whyNot);

}  // namespace dialclock
