// The window's surface as a desktop window (a toplevel of xdg-shell): its
// name, the sizes the desktop asks of it and its request to close. The
// desktop draws its frame where it offers to (window/wayland_decoration.hpp).
#pragma once

#include <cstdint>
#include <functional>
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

// The size a window takes when the desktop asks for one (0 x 0 where it
// leaves the choice to the window).
using SizeChoice = std::function<window::Size(window::Size asked)>;

// A desktop window: the desktop configures it, and it answers each time
// with the size it chooses, which it has from the next commit of its
// surface.
class Toplevel {
 public:
  virtual ~Toplevel() = default;

  // Whether the desktop has configured the window at least once (it may
  // show a buffer only then).
  [[nodiscard]] virtual bool configured() const = 0;
  // The size last chosen, once, after each configuration.
  virtual std::optional<window::Size> takeChosen() = 0;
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

  // The surface as a window of any size, decorated by the desktop when
  // decorations offers it (it may be nullptr), covering its output with
  // fullscreen.
  std::unique_ptr<Toplevel> open(wl_surface* surface, zxdg_decoration_manager_v1* decorations,
                                 bool fullscreen, SizeChoice choose);

 private:
  xdg_wm_base* base_ = nullptr;
};

}  // namespace dialclock::wayland
