// The clock's top-level window on an X display, with what a desktop reads
// of it: its name and class (dialclock, as its desktop entry says), its
// icon, the close button's message, full screen when asked, and a black
// background that the server paints itself wherever the picture is not.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>

#include "window/window_layout.hpp"

namespace dialclock::x11 {

struct Corner {
  int x = 0;
  int y = 0;
};

struct WindowPlace {
  window::Size size;
  std::optional<Corner> at;  // the top left corner asked for
  bool fullscreen = false;
};

// The messages of the window manager the window takes.
struct ManagerAtoms {
  xcb_atom_t protocols = XCB_ATOM_NONE;
  xcb_atom_t deleteWindow = XCB_ATOM_NONE;
};

// Creates the window (not yet mapped) with its properties; icon holds the
// _NET_WM_ICON data (width, height, then ARGB pixels, for each size).
xcb_window_t createWindow(xcb_connection_t* connection, const xcb_screen_t& screen, const WindowPlace& place,
                          std::span<const std::uint32_t> icon, ManagerAtoms& atoms);

}  // namespace dialclock::x11
