// On X11 the window may also be destroyed by another client (a desktop tool,
// xdotool windowclose): that is the window closed, and the clock ends as for
// a key. The X library's own error handler would print the errors that the
// requests on the gone window bring and end the program; the display's
// handler notes them instead, and a lost connection ends the program with
// one line of the clock's own. A Wayland display that goes away ends the
// program the same way.
//
// The main thread sleeps in the host's one poll: on X11 and Wayland on the
// display connection too, so that an idle minute costs one wake-up on X11,
// the timer's; on Wayland the compositor's answers to the minute's picture
// (the buffer handed back, the frame shown) add one. SDL queues the events
// the main thread's own pumping makes, and they are taken right after it;
// those that other threads push are handed over by SDL's event filter,
// which wakes the poll through an eventfd.
#include "window/window_display.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
// The X headers SDL_syswm.h brings define names of their own as macros.
#undef KeyPress
#undef KeyRelease
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "system/file_writer.hpp"
#include "window/display_end.hpp"
#include "window/wayland_output.hpp"
#include "window/window_keys.hpp"
#include "window/window_layout.hpp"
#include "window/window_output.hpp"
#include "window/window_picture.hpp"

namespace dialclock {

SdlLifetime::~SdlLifetime() {
  if (!leaveRunning_) SDL_Quit();
}

namespace {

// The X library calls its error handlers on whichever thread reads the
// connection; the window they concern is the one open window's.
std::atomic<::Window> watchedWindow{0};
std::atomic<bool> watchedWindowGone{false};

int noteXError(::Display* /*display*/, XErrorEvent* error) {
  const ::Window watched = watchedWindow.load();
  if (watched != 0 && error->resourceid == watched &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    watchedWindowGone = true;
  }
  return 0;  // any other error concerns a request the window can do without
}

int endOnLostConnection(::Display* /*display*/) {
  // Called when the connection breaks; the X library would end the program
  // when this returns, after a line of its own.
  constexpr std::string_view program = "dialclock: ";
  std::array<iovec, 3> line{
      {{const_cast<char*>(program.data()), program.size()},
       {const_cast<char*>(window::displayGoneLine.data()), window::displayGoneLine.size()},
       {const_cast<char*>("\n"), 1}}};
  [[maybe_unused]] const ssize_t written = writev(STDERR_FILENO, line.data(), static_cast<int>(line.size()));
  _exit(1);
}

// The video driver SDL started with; empty before.
std::string_view currentVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr ? driver : "";
}

// The events that threads other than the main one push. SDL calls its
// watchers before it queues an event, so a wake-up sent from there could be
// taken before the event is in the queue, and the event would wait for the
// next one; the filter takes such events instead, keeps them here and wakes
// the main thread's poll.
class OtherThreadEvents {
 public:
  // Throws std::system_error when there is no eventfd to be had.
  OtherThreadEvents() : mainThread_(SDL_ThreadID()), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    SDL_SetEventFilter(keep, this);
  }
  // No thread is in the filter once it is taken away.
  ~OtherThreadEvents() {
    SDL_SetEventFilter(nullptr, nullptr);
    close(fd_);
  }
  OtherThreadEvents(const OtherThreadEvents&) = delete;
  OtherThreadEvents& operator=(const OtherThreadEvents&) = delete;

  // Readable while there are events to take.
  [[nodiscard]] int fd() const { return fd_; }

  std::vector<SDL_Event> take() {
    // The wake-up first: one for an event kept after it is read wakes the
    // next poll.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    std::vector<SDL_Event> events;
    const std::lock_guard lock(mutex_);
    events.swap(events_);
    return events;
  }

 private:
  static int SDLCALL keep(void* self, SDL_Event* event) {
    auto& events = *static_cast<OtherThreadEvents*>(self);
    if (SDL_ThreadID() == events.mainThread_) return 1;  // queued by SDL
    try {
      const std::lock_guard lock(events.mutex_);
      events.events_.push_back(*event);
    } catch (...) {
      return 0;  // no room for it: dropped
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(events.fd_, &one, sizeof one);
    return 0;
  }

  SDL_threadID mainThread_;
  int fd_;
  std::mutex mutex_;
  std::vector<SDL_Event> events_;
};

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

class WindowDisplay final : public Display {
 public:
  WindowDisplay(WindowSettings settings, std::shared_ptr<SdlLifetime> sdl)
      : settings_(std::move(settings)), sdl_(std::move(sdl)) {}
  ~WindowDisplay() override { watchedWindow = 0; }
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // False with the reason when the window cannot be had.
  bool open(std::string& whyNot);

  void present(const GraphicsScreen& screen) override;
  int watch(std::span<pollfd> fds, std::size_t& count) override;
  void handle(std::span<const pollfd> fds, KeyQueue& keys) override;
  void takeInput(KeyQueue& keys) override { takeEvents(keys); }
  void errorLine(std::string_view line) override;

 private:
  bool startVideo(std::string& whyNot);
  bool createWindow(std::string& whyNot);
  bool attachOutput(std::string& whyNot);
  bool showBlack(std::string& whyNot);

  void takeEvents(KeyQueue& keys);
  void take(const SDL_Event& event, KeyQueue& keys);
  void noteWindowGone(KeyQueue& keys);

  // Draws the screen presented last (all of it with whole) and hands it to
  // the display.
  void draw(bool whole);
  // Shows the frame again where the display has not kept it.
  void refresh();

  const WindowSettings settings_;
  const std::shared_ptr<SdlLifetime> sdl_;  // the last to go
  std::optional<OtherThreadEvents> otherThreads_;
  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<window::FrameOutput> output_;
  int connectionFd_ = -1;  // the display connection, when known
  wl_display* waylandDisplay_ = nullptr;
  ::Window xWindow_ = 0;
  window::Picture picture_;

  bool windowGone_ = false;  // destroyed by another client
  bool closeRequested_ = false;
  bool redrawWanted_ = false;
  bool refreshWanted_ = false;
};

bool WindowDisplay::open(std::string& whyNot) {
  if (!startVideo(whyNot)) return false;
  try {
    otherThreads_.emplace();
  } catch (const std::system_error& e) {
    whyNot = std::string("cannot set up waiting: ") + std::strerror(e.code().value());
    return false;
  }
  return createWindow(whyNot) && attachOutput(whyNot) && showBlack(whyNot);
}

bool WindowDisplay::startVideo(std::string& whyNot) {
  // The window's framebuffer is plain memory shared with the display: no
  // OpenGL stack. SDL is told to leave signals, the screensaver and the
  // compositor alone.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Before SDL's own, which hands the errors on to the handler it found.
  watchedWindow = 0;
  watchedWindowGone = false;
  XSetErrorHandler(noteXError);
  XSetIOErrorHandler(endOnLostConnection);
  // Only the desktops that are there are tried, X11 first, unless a driver
  // is asked for by name. SDL's Wayland driver would end the program on a
  // display without a seat: such a display is not tried.
  const auto start = [&whyNot](const char* driver) {
    if (driver != nullptr) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    whyNot = SDL_GetError();
    return false;
  };
  const bool asked = !settings_.videoDriver.empty();
  bool started = false;
  if (asked) {
    started = start(settings_.videoDriver.c_str());
  } else if (!settings_.x11 && !settings_.wayland) {
    started = start(nullptr);
  } else {
    if (settings_.x11) started = start("x11");
    if (!started && settings_.wayland && wayland::displayUsable(whyNot)) started = start("wayland");
  }
  if (!started) return false;
  // Without a display SDL falls back to drivers that draw nowhere (or take
  // over the console); only a desktop's window will do, unless SDL is told
  // to use another driver.
  const std::string_view driver = currentVideoDriver();
  if (driver != "x11" && driver != "wayland" && !asked) {
    whyNot = "no desktop to open it on";
    return false;
  }
  SDL_EnableScreenSaver();
  // The tone's audio set-up would tell of the sound devices it finds, from
  // its own thread.
  SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
  SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
  return true;
}

bool WindowDisplay::createWindow(std::string& whyNot) {
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
  const window::Size first = window::firstWindowSize({usable.w, usable.h});
  // On a Wayland output of scale 2 or more the buffers are as fine as its
  // pixels, not enlarged by the compositor (and blurred, by some).
  const bool wayland = currentVideoDriver() == "wayland";
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (wayland ? Uint32{SDL_WINDOW_ALLOW_HIGHDPI} : Uint32{0}) |
                       (settings_.fullscreen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : Uint32{0});
  window_.reset(SDL_CreateWindow("dialclock", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, first.width,
                                 first.height, flags));
  if (window_ == nullptr) {
    whyNot = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_.get(), window::minimumWindow.width, window::minimumWindow.height);
  SDL_StopTextInput();  // keys are read as presses; no input method
  return true;
}

bool WindowDisplay::attachOutput(std::string& whyNot) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_.get(), &info) != SDL_TRUE) info.subsystem = SDL_SYSWM_UNKNOWN;
  if (info.subsystem == SDL_SYSWM_X11) {
    xWindow_ = info.info.x11.window;
    watchedWindow = xWindow_;
    connectionFd_ = ConnectionNumber(info.info.x11.display);
    // The window's own X events come too, for its destruction.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    waylandDisplay_ = info.info.wl.display;
    connectionFd_ = wl_display_get_fd(waylandDisplay_);
  }
  output_ = window::openFrameOutput(window_.get(), info, whyNot);
  return output_ != nullptr;
}

bool WindowDisplay::showBlack(std::string& whyNot) {
  SDL_Surface* blank = output_->frame();
  if (blank == nullptr) {
    whyNot = std::string("no framebuffer for the window: ") + SDL_GetError();
    return false;
  }
  const window::PixelLayout layout = output_->layout(*blank);
  if (layout.bytes == 0) {
    whyNot = "cannot draw in the window's pixels of " + std::to_string(blank->format->BitsPerPixel) + " bits";
    return false;
  }
  SDL_FillRect(blank, nullptr, layout.pack({0, 0, 0}));
  output_->show(window::Drawn{true, {}});
  return true;
}

// ------------------------------------------------------------ the events

int WindowDisplay::watch(std::span<pollfd> fds, std::size_t& count) {
  count = 0;
  if (connectionFd_ >= 0) {
    // takeEvents has emptied the connection's queue, so poll() sees
    // whatever the display sends next.
    pollfd& connection = fds[count++];
    connection = {connectionFd_, POLLIN, 0};
    // The Wayland library keeps the requests that handling the events made
    // (a new seat's keyboard, say) until they are flushed; what the socket
    // cannot take now goes once it can.
    if (waylandDisplay_ != nullptr && wl_display_flush(waylandDisplay_) < 0 && errno == EAGAIN) {
      connection.events |= POLLOUT;
    }
  }
  fds[count++] = {otherThreads_->fd(), POLLIN, 0};
  return -1;
}

void WindowDisplay::handle(std::span<const pollfd> fds, KeyQueue& keys) {
  takeEvents(keys);
  for (const pollfd& fd : fds) {
    // The display has gone. The X library ends the program (status 1) as
    // soon as it reads the broken connection; should it not, and on
    // Wayland, the clock ends here the same way rather than wait on it
    // again.
    if (fd.fd == connectionFd_ && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) window::displayGone();
  }
}

void WindowDisplay::takeEvents(KeyQueue& keys) {
  for (;;) {
    for (const SDL_Event& event : otherThreads_->take()) take(event, keys);
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) take(event, keys);
    if (watchedWindowGone && xWindow_ != 0) noteWindowGone(keys);
    if (!redrawWanted_ && !refreshWanted_) return;
    if (!picture_.drawn()) {
      // Nothing presented yet: the first present draws the whole window.
      redrawWanted_ = refreshWanted_ = false;
      return;
    }
    // Drawing talks to the display, which may bring more events: look again
    // before sleeping on the connection.
    if (redrawWanted_) {
      draw(true);
    } else {
      refresh();
    }
    redrawWanted_ = refreshWanted_ = false;
  }
}

void WindowDisplay::take(const SDL_Event& event, KeyQueue& keys) {
  // SDL tells of a broken Wayland connection as a request to quit.
  if (event.type == SDL_QUIT && waylandDisplay_ != nullptr && wl_display_get_error(waylandDisplay_) != 0) {
    window::displayGone();
  }
  if (event.type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == DestroyNotify &&
        message->msg.x11.event.xdestroywindow.window == xWindow_) {
      noteWindowGone(keys);
    }
    return;
  }
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: redrawWanted_ = true; break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN: refreshWanted_ = true; break;
      default: break;
    }
  }
  const std::optional<window::KeyPress> press = window::keyFor(event);
  if (!press) return;
  if (event.type != SDL_KEYDOWN) {
    // Closing asks once; the window's close and the quit that follows it
    // make one key.
    if (closeRequested_) return;
    closeRequested_ = true;
  }
  if (press->breakRequest) {
    keys.requestBreak();
  } else {
    keys.push(press->text);
  }
}

// A window destroyed from outside is closed: one key, as for the close
// button, and nothing more is sent to it.
void WindowDisplay::noteWindowGone(KeyQueue& keys) {
  if (windowGone_) return;
  windowGone_ = true;
  if (closeRequested_) return;
  closeRequested_ = true;
  keys.push(KeyText::character('\x1b'));
}

// ------------------------------------------------------------ the picture

void WindowDisplay::present(const GraphicsScreen& screen) {
  picture_.take(screen);
  draw(false);
  if (!settings_.dumpPrefix.empty()) {
    std::string why;
    writeOutputFile(settings_.dumpPrefix + ".bin", picture_.shown().pixelStore, why);
  }
}

void WindowDisplay::draw(bool whole) {
  SDL_Surface* frame = output_->frame();
  if (frame == nullptr) return;
  const window::PixelLayout layout = output_->layout(*frame);
  if (layout.bytes == 0) return;
  const std::optional<window::Drawn> drawn = picture_.draw(window::frameOf(*frame), layout, whole);
  if (drawn && !windowGone_) output_->show(*drawn);
  if (settings_.dumpPrefix.empty()) return;
  // What the display was given, for tests and measurements.
  const window::FramePixels given = output_->given(*frame);
  if (given.pixels == nullptr) return;
  std::string why;
  writeOutputFile(settings_.dumpPrefix + ".ppm", window::ppmOf(given, layout), why);
}

void WindowDisplay::refresh() {
  if (!windowGone_) output_->refresh();
}

void WindowDisplay::errorLine(std::string_view line) {
  // The window closes when the program ends; the report stays on the
  // standard error of whoever started it.
  window::reportLine(line);
}

}  // namespace

std::unique_ptr<Display> openWindowDisplay(const WindowSettings& settings, std::shared_ptr<SdlLifetime> sdl,
                                           std::string& whyNot) {
  auto display = std::make_unique<WindowDisplay>(settings, std::move(sdl));
  if (!display->open(whyNot)) return nullptr;
  return display;
}

}  // namespace dialclock
