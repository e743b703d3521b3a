/*
 * Asks the desktop, over xdg-decoration, to draw a toplevel's frame itself: the manager is bound
 * at version 1, and a decoration made from it requests server-side mode.
 */
#include "window/wayland_decoration.hpp"

#include <wayland-client.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"

namespace dialclock::wayland {

zxdg_decoration_manager_v1* bindDecorations(wl_registry* registry, std::uint32_t name) {
  return static_cast<zxdg_decoration_manager_v1*>(
      wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
}

void releaseDecorations(zxdg_decoration_manager_v1* decorations) {
  if (decorations != nullptr) zxdg_decoration_manager_v1_destroy(decorations);
}

ServerDecoration::ServerDecoration(zxdg_decoration_manager_v1* decorations, xdg_toplevel* toplevel) {
  // With no manager decoration_ stays null, and the destructor has nothing to destroy.
  if (decorations == nullptr) return;
  decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, toplevel);
  // The desktop says which it draws; the window has none of its own either
  // way.
  if (decoration_ != nullptr) {
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
}

// The protocol wants the decoration destroyed before its xdg_toplevel, so this object must end
// first.
ServerDecoration::~ServerDecoration() {
  if (decoration_ != nullptr) zxdg_toplevel_decoration_v1_destroy(decoration_);
}

}  // namespace dialclock::wayland
