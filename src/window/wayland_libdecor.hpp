// The window's frame drawn by the window itself, through libdecor, on
// desktops that leave decorations to their clients: a title bar to move it
// by and a button to close it.
#pragma once

#include <memory>

#include "window/wayland_shell.hpp"

struct wl_display;
struct wl_surface;

namespace dialclock::wayland {

// The surface as a desktop window with a frame of its own, as
// Shell::open makes it; nullptr when libdecor cannot make one.
std::unique_ptr<Toplevel> openDecorated(wl_display* display, wl_surface* surface, bool fullscreen,
                                        SizeChoice choose);

}  // namespace dialclock::wayland
