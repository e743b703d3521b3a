// The window's surface as a desktop window (a toplevel of xdg-shell): its
// name, the sizes the desktop asks of it and its request to close. The
// desktop draws its frame where it offers to (window/wayland_decoration.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "window/window_layout.hpp"

struct wl_registry;
struct wl_surface;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

namespace dialclock::wayland {

// The window's name to the desktop: its title and its application id, which
// ties it to the desktop entry of the same name.
inline constexpr const char* windowName = "dialclock";

// What the desktop asks of a window, and the window's answers.
class Toplevel {
 public:
  virtual ~Toplevel() = default;

  // A configuration asked and not yet answered: the size asked (0 x 0
  // where the window chooses); none while there is none.
  [[nodiscard]] virtual std::optional<window::Size> asked() const = 0;
  // Answers it: the window has that size from the next commit of its
  // surface.
  virtual void answer(window::Size size) = 0;
  // Whether the desktop has configured the window at least once (it may
  // show a buffer only then).
  [[nodiscard]] virtual bool configured() const = 0;
  // Whether the desktop has asked the window to close.
  [[nodiscard]] virtual bool closeAsked() const = 0;
};

// The display's xdg-shell.
class Shell {
 public:
  Shell(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The surface as a window, decorated by the desktop when decorations
  // offers it (it may be nullptr), covering its output with fullscreen.
  std::unique_ptr<Toplevel> open(wl_surface* surface, zxdg_decoration_manager_v1* decorations,
                                 window::Size least, bool fullscreen);

 private:
  xdg_wm_base* base_ = nullptr;
};

}  // namespace dialclock::wayland
