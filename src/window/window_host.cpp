#include "window/window_host.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "sound/sound_tone.hpp"
#include "system/system_host.hpp"
#include "window/wayland_display.hpp"
#include "window/window_display.hpp"
#include "window/x11_display.hpp"

namespace dialclock {

namespace {

// The quarter hour's tone through the sound room. Neither start nor stop waits
// on the sound server; it is silent without a device or one that answers in
// time.
class WindowTone final : public Tone {
 public:
  explicit WindowTone(std::shared_ptr<SdlLifetime> sdl) : sdl_(std::move(sdl)) {}
  // A tone's thread that a sound server holds in SDL's audio set-up cannot
  // be called back: SDL is then left running under it.
  ~WindowTone() override {
    if (!stopped_) stop();
    if (!letGo_) sdl_->leaveRunning();
  }
  WindowTone(const WindowTone&) = delete;
  WindowTone& operator=(const WindowTone&) = delete;

  bool start() override {
    stopped_ = false;
    tone_.start();
    return true;
  }
  void stop() override {
    letGo_ = tone_.stop();
    stopped_ = true;
  }

 private:
  const std::shared_ptr<SdlLifetime> sdl_;
  SoundTone tone_;
  bool stopped_ = true;  // no tone started since the last stop
  bool letGo_ = true;    // the last stop found the tone's thread free
};

}  // namespace

std::unique_ptr<Host> makeWindowHost(const Configuration& configuration, std::string& whyNot) {
  // SDL asks the desktop bus about its threads. Without a session bus named,
  // the bus library would start one for the X display (forking dbus-launch
  // from the tone's thread), a bus that outlives the clock; the clock needs
  // none, so an address that refuses at once stands in for it. Set before
  // any thread exists.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
  // The ending signals are blocked before any thread exists, so that every
  // thread (SDL's and the tone's too) inherits the mask and they are only
  // taken in the host's wait.
  std::unique_ptr<SystemHost> host;
  try {
    host = std::make_unique<SystemHost>(std::initializer_list<int>{}, configuration.dialFolders);
  } catch (const std::system_error& e) {
    whyNot = std::string("cannot set up waiting: ") + std::strerror(e.code().value());
    return nullptr;
  }
  // Shut down after both the window and the tone have gone.
  auto sdl = std::make_shared<SdlLifetime>();
  // The desktop's own window, X11 first, then Wayland, whatever video
  // driver SDL is told of (one that shows nothing, say); SDL's video only
  // without a desktop.
  const WindowSettings& window = configuration.window;
  std::unique_ptr<Display> display;
  if (!window.x11 && !window.wayland) {
    display = openWindowDisplay(window, sdl, whyNot);
  } else {
    if (window.x11) display = openX11Display(window, whyNot);
    if (display == nullptr && window.wayland) display = wayland::openDisplay(window, whyNot);
  }
  // A window that could not be opened gives the signals back for the
  // terminal.
  if (display == nullptr) return nullptr;
  host->attach(std::move(display), std::make_unique<WindowTone>(std::move(sdl)));
  return host;
}

}  // namespace dialclock
