// The window's frame drawn by the desktop (xdg-decoration), where it offers
// to draw it.
#pragma once

#include <cstdint>

struct wl_registry;
struct xdg_toplevel;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace dialclock::wayland {

// The decoration manager the registry announced, bound.
zxdg_decoration_manager_v1* bindDecorations(wl_registry* registry, std::uint32_t name);
void releaseDecorations(zxdg_decoration_manager_v1* decorations);

// A toplevel's frame, asked of the desktop for as long as this lives.
class ServerDecoration {
 public:
  ServerDecoration(zxdg_decoration_manager_v1* decorations, xdg_toplevel* toplevel);
  ~ServerDecoration();
  ServerDecoration(const ServerDecoration&) = delete;
  ServerDecoration& operator=(const ServerDecoration&) = delete;

 private:
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
};

}  // namespace dialclock::wayland
