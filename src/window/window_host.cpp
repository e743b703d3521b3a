#include "window/window_host.hpp"

#include <cstring>
#include <system_error>
#include <utility>

#include "sound/host_tone.hpp"
#include "system/system_host.hpp"
#include "window/wayland_display.hpp"
#include "window/x11_display.hpp"

namespace dialclock {

std::unique_ptr<Host> makeWindowHost(const Configuration& configuration, std::string& whyNot) {
  const WindowSettings& window = configuration.window;
  if (!window.x11 && !window.wayland) {
    whyNot = "no desktop";
    return nullptr;
  }
  // The ending signals are blocked before any thread exists, so that every
  // thread (the tone's too) inherits the mask and they are only taken in the
  // host's wait.
  std::unique_ptr<SystemHost> host;
  try {
    host = std::make_unique<SystemHost>(std::initializer_list<int>{}, configuration.dialFolders);
  } catch (const std::system_error& e) {
    whyNot = std::string("cannot set up waiting: ") + std::strerror(e.code().value());
    return nullptr;
  }
  // The desktop's own window, X11 first, then Wayland.
  std::unique_ptr<Display> display;
  if (window.x11) display = openX11Display(window, whyNot);
  if (display == nullptr && window.wayland) display = wayland::openDisplay(window, whyNot);
  // A window that could not be opened gives the signals back for the
  // terminal.
  if (display == nullptr) return nullptr;
  host->attach(std::move(display), std::make_unique<HostTone>());
  return host;
}

}  // namespace dialclock
