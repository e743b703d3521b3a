#include "window/window_host.hpp"

#include <cstring>
#include <system_error>
#include <utility>

#include "sound/sound_tone.hpp"
#include "system/system_host.hpp"
#include "window/wayland_display.hpp"
#include "window/x11_display.hpp"

namespace dialclock {

namespace {

// The quarter hour's tone through the sound room. Neither start nor stop waits
// on the sound server; it is silent without a device or one that answers in
// time.
class WindowTone final : public Tone {
 public:
  WindowTone() = default;
  ~WindowTone() override {
    if (!stopped_) stop();
  }
  WindowTone(const WindowTone&) = delete;
  WindowTone& operator=(const WindowTone&) = delete;

  bool start() override {
    stopped_ = false;
    tone_.start();
    return true;
  }
  void stop() override {
    tone_.stop();
    stopped_ = true;
  }

 private:
  SoundTone tone_;
  bool stopped_ = true;  // no tone started since the last stop
};

}  // namespace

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
  host->attach(std::move(display), std::make_unique<WindowTone>());
  return host;
}

}  // namespace dialclock
