// The window host. The picture is drawn into memory of the window's size (no
// OpenGL stack and its threads, no render textures): each window pixel takes
// the colours of the screen pixels it covers, by area, so that pixels stay
// sharp at any size. It is drawn in the display's own pixels, whatever the
// desktop's depth: true colour of 16, 24 or 32 bits a pixel, with 5 to 10
// bits a colour. Each present draws only the 8 x 8 blocks of the screen
// that changed and hands only those parts of the window to the display. On
// X11 they go as plain image requests on SDL's own connection, which the
// display does not answer. On Wayland, where SDL offers no framebuffer of a
// window without OpenGL, they go into shared-memory buffers of the window's
// surface (host/wayland_output.hpp); SDL loads the OpenGL libraries there
// all the same, for an EGL surface that is never drawn with. Elsewhere
// (SDL's offscreen driver) they go through the window's framebuffer.
//
// On X11 the window may also be destroyed by another client (a desktop tool,
// xdotool windowclose): that is the window closed, and the clock ends as for
// a key. The X library's own error handler would print the errors that the
// requests on the gone window bring and end the program; the host's handler
// notes them instead, and a lost connection ends the program with one line
// of the clock's own.
//
// A Wayland display that goes away ends the program as a lost X display does.
//
// Waiting: on X11 and Wayland the main thread sleeps in one poll() on the
// display connection, the real-time timer and a signalfd, so an idle minute
// costs one wake-up on X11, the timer's; on Wayland the compositor's answers
// to the minute's picture (the buffer handed back, the frame shown) add one.
// With other video drivers, where the connection is not at hand, the main
// thread sleeps in SDL's event wait and a helper thread sleeps in poll() on
// the timer, a pipe from the main thread and the signalfd, and posts an
// event when the timer ends or a signal comes.
#include "window/window_host.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
// The X headers SDL_syswm.h brings define names of their own as macros.
#undef KeyPress
#undef KeyRelease
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "system/file_writer.hpp"
#include "system/key_queue.hpp"
#include "system/signal_set.hpp"
#include "system/system_services.hpp"
#include "system/wait_set.hpp"
#include "window/sdl_tone.hpp"
#include "window/wayland_output.hpp"
#include "window/window_keys.hpp"
#include "window/window_layout.hpp"
#include "window/window_output.hpp"
#include "window/window_picture.hpp"

namespace dialclock {

namespace {

using window::Rect;
using window::Sampling;
using window::Size;

// The X library calls its error handlers on whichever thread reads the
// connection; the window they concern is the one open window's.
std::atomic<::Window> watchedWindow{0};
std::atomic<bool> watchedWindowGone{false};

int noteXError(Display*, XErrorEvent* error) {
  const ::Window watched = watchedWindow.load();
  if (watched != 0 && error->resourceid == watched &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    watchedWindowGone = true;
  }
  return 0;  // any other error concerns a request the window can do without
}

constexpr std::string_view displayGoneLine = "dialclock: the window's display went away\n";

int endOnLostConnection(Display*) {
  // Called when the connection breaks; the X library would end the program
  // when this returns, after a line of its own.
  [[maybe_unused]] const ssize_t written =
      write(STDERR_FILENO, displayGoneLine.data(), displayGoneLine.size());
  _exit(1);
}

// What the helper thread posts; the code of the user event.
enum HelperEvent : Sint32 { timerEnded = 1, signalCame = 2, waitFailed = 3 };

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class WindowHost final : public Host {
 public:
  explicit WindowHost(bool fullscreen) : fullscreen_(fullscreen) {}
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  ~WindowHost() override;

  // Opens everything; false with the reason when the window cannot be had.
  bool open(std::string& whyNot);

  TimeOfDay timeOfDay() override { return readTimeOfDay(); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override { return readTimeOfDayAhead(hundredths); }
  CalendarDate date() override { return readDate(); }
  KeyText readKey() override;
  bool takeBreakRequest() override;
  // Neither waits on the sound server; silent without a device or one that
  // answers in time.
  void startTone() override { tone_.start(); }
  void stopTone() override { tone_.stop(); }
  void present(const GraphicsScreen& screen) override;
  void wait(std::int32_t hundredths) override;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    // A slow pipe or device does not hold back the ending signals.
    return openDialFile(bareName, error,
                        ReadWatch{helper_.joinable() ? -1 : signals_->fd(), [this] { endOnSignal(); }});
  }
  void errorLine(std::string_view line) override;

 private:
  void waitOnConnection();
  void waitWithHelper(std::int32_t hundredths);
  void helperLoop();
  void tellHelper(std::uint32_t message);
  void readSignals();
  void handle(const SDL_Event& event);
  void takeEvents();
  void endOnSignal();
  void noteWindowGone();
  [[noreturn]] void displayGone();
  [[nodiscard]] bool keyWaiting() const { return !keys_.empty(); }
  // Draws the screen presented last into the frame (all of it with whole)
  // and hands it to the display.
  void draw(bool whole);
  // Shows the frame again where the display has not kept it.
  void refresh();

  bool fullscreen_ = false;
  // Set up by open().
  bool opened_ = false;
  std::optional<SignalSet> signals_;
  bool videoReady_ = false;
  SDL_Window* window_ = nullptr;
  int connectionFd_ = -1;  // the X display connection, when known
  // On X11, the display and the window; the frame is this program's own
  // and goes to the window as image requests (with gc_) when it can,
  // otherwise it is SDL's framebuffer of the window.
  Display* display_ = nullptr;
  ::Window xWindow_ = 0;
  bool windowGone_ = false;  // destroyed by another client
  // On Wayland, the display.
  wl_display* waylandDisplay_ = nullptr;
  std::unique_ptr<window::FrameOutput> output_;
  std::unique_ptr<RealTimeWaker> waker_;
  std::string dumpPrefix_;

  // The helper thread, for video drivers without a known connection.
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  Uint32 helperEventType_ = 0;
  std::thread helper_;
  std::uint32_t generation_ = 0;  // of the latest arming of the timer
  bool timerEnded_ = false;

  window::Picture picture_;  // what the window shows

  KeyQueue keys_;
  bool closeRequested_ = false;
  int endingSignal_ = 0;
  bool redrawWanted_ = false;
  bool refreshWanted_ = false;

  SdlTone tone_;
};

bool WindowHost::open(std::string& whyNot) {
  // The ending signals are blocked before any thread exists, so that every
  // thread (SDL's and the tone's too) inherits the mask and they are only
  // taken through the signalfd.
  try {
    signals_.emplace();
  } catch (const std::system_error& e) {
    whyNot = std::string("cannot set up waiting: ") + std::strerror(e.code().value());
    return false;
  }

  // The window's framebuffer is plain memory shared with the display: no
  // OpenGL stack. SDL is told to leave signals, the screensaver and the
  // compositor alone.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  const auto isSet = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  // Before SDL's own, which hands the errors on to the handler it found.
  watchedWindow = 0;
  watchedWindowGone = false;
  XSetErrorHandler(noteXError);
  XSetIOErrorHandler(endOnLostConnection);
  // Only the desktops that are there are tried, X11 first (SDL_VIDEODRIVER
  // still chooses another driver). SDL's Wayland driver would end the
  // program on a display without a seat: such a display is not tried.
  const auto start = [&whyNot](const char* driver) {
    if (driver != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    whyNot = SDL_GetError();
    return false;
  };
  const bool x11 = isSet("DISPLAY");
  const bool wayland = isSet("WAYLAND_DISPLAY");
  bool started = false;
  if (isSet("SDL_VIDEODRIVER") || (!x11 && !wayland)) {
    started = start(nullptr);
  } else {
    if (x11) started = start("x11");
    if (!started && wayland && wayland::displayUsable(whyNot)) started = start("wayland");
  }
  if (!started) return false;
  videoReady_ = true;
  // Without a display SDL falls back to drivers that draw nowhere (or take
  // over the console); only a desktop's window will do, unless SDL is told
  // to use another driver.
  const std::string_view driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland" && !isSet("SDL_VIDEODRIVER")) {
    whyNot = "no desktop to open it on";
    return false;
  }
  SDL_EnableScreenSaver();

  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
  const Size first = window::firstWindowSize({usable.w, usable.h});
  // On a Wayland output of scale 2 or more the buffers are as fine as its
  // pixels, not enlarged by the compositor (and blurred, by some).
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (driver == "wayland" ? SDL_WINDOW_ALLOW_HIGHDPI : 0) |
                       (fullscreen_ ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : Uint32{0});
  window_ = SDL_CreateWindow("dialclock", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, first.width,
                             first.height, flags);
  if (window_ == nullptr) {
    whyNot = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, window::minimumWindow.width, window::minimumWindow.height);
  SDL_StopTextInput();  // keys are read as presses; no input method
  if (const char* prefix = std::getenv("DIALCLOCK_WINDOW_DUMP"); prefix != nullptr && *prefix != '\0') {
    dumpPrefix_ = prefix;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) info.subsystem = SDL_SYSWM_UNKNOWN;
  if (info.subsystem == SDL_SYSWM_X11) {
    display_ = info.info.x11.display;
    xWindow_ = info.info.x11.window;
    watchedWindow = xWindow_;
    connectionFd_ = ConnectionNumber(display_);
    // The window's own X events come too, for its destruction.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    waylandDisplay_ = info.info.wl.display;
    connectionFd_ = wl_display_get_fd(waylandDisplay_);
  }
  output_ = window::openFrameOutput(window_, info, whyNot);
  if (output_ == nullptr) return false;
  // The window starts black, and stays so until the clock presents.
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
  try {
    waker_ = std::make_unique<RealTimeWaker>();
    if (connectionFd_ < 0) {
      int fds[2];
      if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        whyNot = std::string("cannot set up waiting: ") + std::strerror(errno);
        return false;
      }
      pipeRead_ = fds[0];
      pipeWrite_ = fds[1];
      helperEventType_ = SDL_RegisterEvents(1);
      if (helperEventType_ == static_cast<Uint32>(-1)) {
        whyNot = "cannot register the wake-up event";
        return false;
      }
      helper_ = std::thread([this] { helperLoop(); });
    }
  } catch (const std::exception& e) {
    whyNot = std::string("cannot set up waiting: ") + e.what();
    return false;
  } catch (...) {
    whyNot = "cannot set up waiting";
    return false;
  }
  opened_ = true;
  return true;
}

WindowHost::~WindowHost() {
  // A tone's thread that a sound server holds in SDL's audio set-up cannot
  // be called back; SDL is then left as it is for the process's end.
  const bool toneLetGo = tone_.stop();
  if (helper_.joinable()) {
    tellHelper(0);
    helper_.join();
  }
  waker_.reset();
  output_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  // All of SDL (the tone's audio too, stopped above), so that it also lets
  // go of its desktop bus connection.
  if (videoReady_ && toneLetGo) SDL_Quit();
  watchedWindow = 0;
  closeFd(pipeRead_);
  closeFd(pipeWrite_);
  // After a run the ending signals stay blocked: the program is about to
  // exit, and one arriving now must not cut its last steps short. A window
  // that could not be opened gives them back for the terminal.
  if (signals_ && opened_) signals_->leaveBlocked();
  signals_.reset();
}

// ------------------------------------------------------------ the events

void WindowHost::readSignals() {
  while (const std::optional<int> signal = signals_->next()) {
    if (endingSignal_ == 0) endingSignal_ = *signal;
  }
}

void WindowHost::handle(const SDL_Event& event) {
  if (helperEventType_ != 0 && event.type == helperEventType_) {
    const auto value = reinterpret_cast<std::uintptr_t>(event.user.data1);
    if (event.user.code == timerEnded && value == generation_) timerEnded_ = true;
    if (event.user.code == signalCame && endingSignal_ == 0) endingSignal_ = static_cast<int>(value);
    if (event.user.code == waitFailed)
      throw std::system_error(static_cast<int>(value), std::generic_category(), "poll");
    return;
  }
  // SDL tells of a broken Wayland connection as a request to quit.
  if (event.type == SDL_QUIT && waylandDisplay_ != nullptr && wl_display_get_error(waylandDisplay_) != 0) {
    displayGone();
  }
  if (event.type == SDL_SYSWMEVENT) {
    const SDL_SysWMmsg* message = event.syswm.msg;
    if (message != nullptr && message->subsystem == SDL_SYSWM_X11 &&
        message->msg.x11.event.type == DestroyNotify &&
        message->msg.x11.event.xdestroywindow.window == xWindow_) {
      noteWindowGone();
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
  if (auto press = window::keyFor(event)) {
    if (event.type != SDL_KEYDOWN) {
      // Closing asks once; the window's close and the quit that follows it
      // make one key.
      if (closeRequested_) return;
      closeRequested_ = true;
    }
    if (press->breakRequest) {
      keys_.requestBreak();
    } else {
      keys_.push(press->text);
    }
  }
}

// A window destroyed from outside is closed: one key, as for the close
// button, and nothing more is sent to it.
void WindowHost::noteWindowGone() {
  if (windowGone_) return;
  windowGone_ = true;
  if (closeRequested_) return;
  closeRequested_ = true;
  keys_.push(KeyText::character('\x1b'));
}

void WindowHost::displayGone() {
  tone_.stop();
  std::fwrite(displayGoneLine.data(), 1, displayGoneLine.size(), stderr);
  std::fflush(stderr);
  throw HostExit{1};
}

void WindowHost::takeEvents() {
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) handle(event);
    if (watchedWindowGone && xWindow_ != 0) noteWindowGone();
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

void WindowHost::endOnSignal() {
  if (signals_ && !helper_.joinable()) readSignals();
  if (endingSignal_ != 0) throw HostExit{endingStatus(endingSignal_)};
}

KeyText WindowHost::readKey() {
  takeEvents();
  endOnSignal();
  return keys_.readKey();
}

bool WindowHost::takeBreakRequest() {
  takeEvents();
  endOnSignal();
  return keys_.takeBreakRequest();
}

void WindowHost::wait(std::int32_t hundredths) {
  takeEvents();
  endOnSignal();
  if (keyWaiting() || hundredths <= 0) return;
  if (connectionFd_ >= 0) {
    waker_->arm(hundredths);
    waitOnConnection();
  } else {
    waitWithHelper(hundredths);
  }
}

void WindowHost::waitOnConnection() {
  for (;;) {
    // takeEvents has emptied the connection's queue, so poll() sees
    // whatever the display sends next.
    std::array<pollfd, 1> connection{{{connectionFd_, POLLIN, 0}}};
    // The Wayland library keeps the requests that handling the events made
    // (a new seat's keyboard, say) until they are flushed; what the socket
    // cannot take now goes once it can.
    if (waylandDisplay_ != nullptr && wl_display_flush(waylandDisplay_) < 0 && errno == EAGAIN) {
      connection[0].events |= POLLOUT;
    }
    const Readiness ready = sleepOn(connection, signals_->fd(), waker_->fd());
    takeEvents();
    endOnSignal();
    if (ready.timer != 0) {
      waker_->acknowledge();
      return;
    }
    if (keyWaiting()) return;
    if ((connection[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // The display has gone. The X library ends the program (status 1) as
      // soon as it reads the broken connection; should it not, and on
      // Wayland, the clock ends here the same way rather than wait on it
      // again.
      displayGone();
    }
  }
}

// ------------------------------------------------------------ the helper

// Messages on the pipe: a generation number (never 0) when the main thread
// has armed the timer, 0 to end the helper.
void WindowHost::tellHelper(std::uint32_t message) {
  while (write(pipeWrite_, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

void WindowHost::helperLoop() {
  bool watchTimer = false;
  std::uint32_t generation = 0;
  const auto post = [this](HelperEvent what, std::uintptr_t value) {
    SDL_Event event{};
    event.type = helperEventType_;
    event.user.code = what;
    // The event carries a number, not an address.
    event.user.data1 = reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
    SDL_PushEvent(&event);
  };
  for (;;) {
    std::array<pollfd, 1> fromMain{{{pipeRead_, POLLIN, 0}}};
    Readiness ready;
    try {
      ready = sleepOn(fromMain, signals_->fd(), watchTimer ? waker_->fd() : -1);
    } catch (const std::system_error& e) {
      // The main thread ends the program on it, as its own wait would.
      post(waitFailed, static_cast<std::uintptr_t>(e.code().value()));
      return;
    }
    // The timer first: a readiness seen together with a new arming belongs
    // to the arming before, and is posted with its generation.
    if (watchTimer && ready.timer != 0) {
      watchTimer = false;  // the main thread acknowledges it
      post(timerEnded, generation);
    }
    if (ready.signals != 0) {
      while (const std::optional<int> signal = signals_->next()) {
        post(signalCame, static_cast<std::uintptr_t>(*signal));
      }
    }
    if (fromMain[0].revents != 0) {
      std::uint32_t message = 0;
      while (read(pipeRead_, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
        if (message == 0) return;
        generation = message;
        watchTimer = true;
      }
    }
  }
}

void WindowHost::waitWithHelper(std::int32_t hundredths) {
  generation_ = generation_ == UINT32_MAX ? 1 : generation_ + 1;
  timerEnded_ = false;
  waker_->arm(hundredths);
  tellHelper(generation_);
  while (!timerEnded_ && !keyWaiting()) {
    SDL_Event event;
    if (SDL_WaitEvent(&event) != 1) {
      // The event wait itself failed: sleep on the timer alone rather than
      // spin, and let the caller look again.
      pollfd fd{waker_->fd(), POLLIN, 0};
      poll(&fd, 1, hundredths * 10);
      break;
    }
    handle(event);
    takeEvents();
    endOnSignal();
  }
  if (timerEnded_) {
    waker_->acknowledge();
    timerEnded_ = false;
  }
}

// ------------------------------------------------------------ the picture

void WindowHost::present(const GraphicsScreen& screen) {
  picture_.take(screen);
  draw(false);
  if (!dumpPrefix_.empty()) {
    std::string why;
    writeOutputFile(dumpPrefix_ + ".bin", picture_.shown().pixelStore, why);
  }
}

void WindowHost::draw(bool whole) {
  SDL_Surface* frame = output_->frame();
  if (frame == nullptr) return;
  const window::PixelLayout layout = output_->layout(*frame);
  if (layout.bytes == 0) return;
  const std::optional<window::Drawn> drawn = picture_.draw(*frame, layout, whole);
  if (drawn && !windowGone_) output_->show(*drawn);
  if (dumpPrefix_.empty()) return;
  // What the display was given, for tests and measurements.
  const window::FramePixels given = output_->given(*frame);
  if (given.pixels == nullptr) return;
  std::string why;
  writeOutputFile(dumpPrefix_ + ".ppm", window::ppmOf(given, layout), why);
}

void WindowHost::refresh() {
  if (!windowGone_) output_->refresh();
}

void WindowHost::errorLine(std::string_view line) {
  // The window closes when the program ends; the report stays on the
  // standard error of whoever started it. A report ends the run: the tone
  // is cut first, which also gives back the standard error it may have
  // turned away from the sound libraries.
  tone_.stop();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<Host> makeWindowHost(std::string& whyNot, bool fullscreen) {
  auto host = std::make_unique<WindowHost>(fullscreen);
  if (!host->open(whyNot)) return nullptr;
  return host;
}

}  // namespace dialclock
