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

// The Wayland library's own lines (on a broken connection, say) are not the
// clock's.
void ignoreWaylandLog(const char*, va_list) {}

// What the helper thread posts; the code of the user event.
enum HelperEvent : Sint32 { timerEnded = 1, signalCame = 2, waitFailed = 3 };

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The colour number of a screen pixel, straight from the screen memory.
int colourAt(const GraphicsScreen& s, int x, int y) {
  const std::uint8_t byte =
      s.pixelStore[rowOffset(y) + static_cast<std::size_t>(x / (s.mode == ScreenMode::FourColour ? 4 : 8))];
  if (s.mode == ScreenMode::FourColour) return (byte >> (6 - 2 * (x & 3))) & 3;
  return (byte >> (7 - (x & 7))) & 1;
}

constexpr int tile = 8;  // the screen is compared in blocks of 8 x 8 pixels

// Where a pixel of the window keeps its colours: true colour, each colour a
// run of bits in a value of two, three or four bytes (kept in the machine's
// byte order).
struct PixelLayout {
  int bytes = 0;  // 0: no layout the picture can be drawn in
  std::array<int, 3> shift{};
  std::array<int, 3> bits{};
  std::uint32_t opaque = 0;  // bits always set: the alpha of a 32-bit visual

  // From the masks of red, green and blue; none when they are not runs of 1
  // to 16 bits that fit the pixel.
  static PixelLayout of(int bytes, const std::array<std::uint32_t, 3>& masks, std::uint32_t opaque) {
    PixelLayout l;
    if (bytes < 2 || bytes > 4) return l;
    const std::uint64_t room = (std::uint64_t{1} << (8 * bytes)) - 1;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t m = masks[c];
      if (m == 0 || m > room) return l;
      const int shift = std::countr_zero(m);
      const int bits = std::popcount(m);
      if (bits > 16 || (m >> shift) != (std::uint32_t{1} << bits) - 1) return l;
      l.shift[c] = shift;
      l.bits[c] = bits;
    }
    l.opaque = opaque & static_cast<std::uint32_t>(room);
    l.bytes = bytes;
    return l;
  }
  static PixelLayout of(const SDL_PixelFormat& f) {
    if (f.palette != nullptr) return {};
    return of(f.BytesPerPixel, {f.Rmask, f.Gmask, f.Bmask}, f.Amask);
  }

  [[nodiscard]] std::uint32_t pack(const Rgb& c) const {
    // Each colour's 8 bits repeated to 16, of which the top ones are kept:
    // fewer than 8 keep the high bits, more repeat the colour's from the top.
    const auto put = [this](std::uint32_t v, std::size_t i) {
      return ((v * 257) >> (16 - bits[i])) << shift[i];
    };
    return opaque | put(c.r, 0) | put(c.g, 1) | put(c.b, 2);
  }
  [[nodiscard]] Rgb unpack(std::uint32_t value) const {
    std::array<std::uint8_t, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t max = (std::uint32_t{1} << bits[i]) - 1;
      v[i] = static_cast<std::uint8_t>((((value >> shift[i]) & max) * 255 + max / 2) / max);
    }
    return {v[0], v[1], v[2]};
  }
  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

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
  void draw(bool whole);
  void paint(SDL_Surface* surface, int x0, int y0, int x1, int y1);
  template <int Bytes>
  void paintPixels(SDL_Surface* surface, int j0, int j1, int k0, int k1);
  const std::vector<Rgb>& acrossLine(int sourceRow, int j0, int j1);
  void dumpFrame(SDL_Surface* surface);
  // Whether the frame is this program's own (X11 image requests, Wayland
  // buffers) rather than SDL's framebuffer of the window.
  [[nodiscard]] bool ownOutput() const { return gc_ != nullptr || wayland_ != nullptr; }
  // The pixels of the window to draw into; nullptr when there are none.
  SDL_Surface* frame();
  // Hands the parts of the frame noted in changed_ (all of it with whole)
  // to the display.
  void show(bool whole);
  // Shows the frame again where the display has not kept it.
  void refresh();
  bool openDirectOutput(const SDL_SysWMinfo& info);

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
  GC gc_ = nullptr;
  int depth_ = 0;
  PixelLayout ownLayout_;  // of the own frame: the window's visual, or Wayland's
  // On Wayland, the display and the buffers the own frame goes into.
  wl_display* waylandDisplay_ = nullptr;
  std::unique_ptr<wayland::Output> wayland_;
  PixelLayout layout_;  // of the frame drawn into
  SDL_Surface* ownFrame_ = nullptr;
  std::unique_ptr<RealTimeWaker> waker_;
  std::string dumpPrefix_;

  // The helper thread, for video drivers without a known connection.
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  Uint32 helperEventType_ = 0;
  std::thread helper_;
  std::uint32_t generation_ = 0;  // of the latest arming of the timer
  bool timerEnded_ = false;

  // What the window shows (main thread only).
  GraphicsScreen shown_{};   // as last presented
  GraphicsScreen drawn_{};   // as drawn into the framebuffer
  bool drawnValid_ = false;  // false: the next draw covers the whole window
  Size output_{};
  Rect rect_{};
  Size source_{};
  Sampling columns_;
  Sampling rows_;
  // For each screen column and row, the first and last window pixel whose
  // taps reach it.
  std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
  std::array<Rgb, 4> colours_{};
  std::vector<SDL_Rect> changed_;
  // Screen rows stretched across, kept while a part is painted.
  struct Line {
    int row = -1;
    int j0 = 0;
    int j1 = 0;
    std::vector<Rgb> pixels;
  };
  std::array<Line, 8> lines_;
  std::size_t nextLine_ = 0;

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
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    display_ = info.info.x11.display;
    xWindow_ = info.info.x11.window;
    watchedWindow = xWindow_;
    connectionFd_ = ConnectionNumber(display_);
    // The window's own X events come too, for its destruction.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    openDirectOutput(info);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    wl_log_set_handler_client(ignoreWaylandLog);
    wayland_ = wayland::Output::open(info.info.wl.display, info.info.wl.surface, whyNot);
    if (wayland_ == nullptr) return false;
    waylandDisplay_ = info.info.wl.display;
    connectionFd_ = wl_display_get_fd(waylandDisplay_);
    // The buffers' pixels: 0xXXRRGGBB.
    ownLayout_ = PixelLayout::of(4, {0xFF0000, 0x00FF00, 0x0000FF}, 0);
  }
  // The window starts black, and stays so until the clock presents.
  SDL_Surface* blank = frame();
  if (blank == nullptr) {
    whyNot = std::string("no framebuffer for the window: ") + SDL_GetError();
    return false;
  }
  const PixelLayout layout = ownOutput() ? ownLayout_ : PixelLayout::of(*blank->format);
  if (layout.bytes == 0) {
    whyNot = "cannot draw in the window's pixels of " + std::to_string(blank->format->BitsPerPixel) + " bits";
    return false;
  }
  SDL_FillRect(blank, nullptr, layout.pack({0, 0, 0}));
  show(true);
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
  wayland_.reset();
  if (gc_ != nullptr) XFreeGC(display_, gc_);
  if (ownFrame_ != nullptr) SDL_FreeSurface(ownFrame_);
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
    if (!drawnValid_) {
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
  shown_.mode = screen.mode;
  shown_.textColumns = screen.textColumns;
  shown_.hasFourColourMode = screen.hasFourColourMode;
  shown_.background = screen.background;
  shown_.palette = screen.palette;
  shown_.pixelStore = screen.pixelStore;
  draw(false);
  if (!dumpPrefix_.empty()) {
    std::string why;
    writeOutputFile(dumpPrefix_ + ".bin", shown_.pixelStore, why);
  }
}

bool WindowHost::openDirectOutput(const SDL_SysWMinfo& info) {
  Display* display = info.info.x11.display;
  const ::Window window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.visual == nullptr) return false;
  // Images in the pixels of the window's visual: true colour, 16, 24 or 32
  // bits a pixel as the display keeps that depth. (Where the display offers
  // direct colour SDL takes it, with colour maps that are straight ramps: its
  // pixels are true colour too.)
  const Visual& v = *attributes.visual;
  if ((v.c_class != TrueColor && v.c_class != DirectColor) || v.red_mask == 0 || v.green_mask == 0 ||
      v.blue_mask == 0) {
    return false;
  }
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bitsPerPixel = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == attributes.depth) bitsPerPixel = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  const std::array masks{static_cast<std::uint32_t>(v.red_mask), static_cast<std::uint32_t>(v.green_mask),
                         static_cast<std::uint32_t>(v.blue_mask)};
  // A 32-bit visual's other bits are its alpha: the window is opaque.
  const std::uint32_t rest = attributes.depth == 32 ? ~(masks[0] | masks[1] | masks[2]) : 0;
  const PixelLayout layout = PixelLayout::of(bitsPerPixel / 8, masks, rest);
  if (layout.bytes == 0) return false;
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(display, window, GCGraphicsExposures, &values);
  if (gc_ == nullptr) return false;
  depth_ = attributes.depth;
  ownLayout_ = layout;
  // Room in the connection for a minute's changes at any window size, so
  // that sending them never waits for the display to read.
  const int sendBuffer = 4 << 20;
  setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  return true;
}

SDL_Surface* WindowHost::frame() {
  if (!ownOutput()) return SDL_GetWindowSurface(window_);
  int w = 0;
  int h = 0;
  if (wayland_ != nullptr) {
    // The surface's buffers are as large as SDL has it drawn.
    SDL_GetWindowSizeInPixels(window_, &w, &h);
  } else {
    SDL_GetWindowSize(window_, &w, &h);
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (ownFrame_ == nullptr || ownFrame_->w != w || ownFrame_->h != h) {
    if (ownFrame_ != nullptr) SDL_FreeSurface(ownFrame_);
    // SDL's surface holds the memory; the pixels are in the visual's layout,
    // whatever format SDL is told for their size.
    const std::array<Uint32, 3> sized{SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_RGB888};
    ownFrame_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8 * ownLayout_.bytes,
                                               sized[static_cast<std::size_t>(ownLayout_.bytes - 2)]);
  }
  return ownFrame_;
}

void WindowHost::show(bool whole) {
  if (windowGone_) return;
  if (wayland_ != nullptr) {
    if (ownFrame_ == nullptr) return;
    std::vector<Rect> parts;
    if (!whole) {
      parts.reserve(changed_.size());
      for (const SDL_Rect& r : changed_) parts.push_back({r.x, r.y, r.w, r.h});
    }
    wayland_->show(static_cast<const std::uint8_t*>(ownFrame_->pixels), ownFrame_->pitch,
                   {ownFrame_->w, ownFrame_->h}, parts, whole);
    return;
  }
  if (gc_ == nullptr) {
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else if (!changed_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, changed_.data(), static_cast<int>(changed_.size()));
    }
    return;
  }
  if (ownFrame_ == nullptr) return;
  // The frame as an image in this machine's byte order; the library puts
  // it in the display's.
  XImage image{};
  image.width = ownFrame_->w;
  image.height = ownFrame_->h;
  image.format = ZPixmap;
  image.data = static_cast<char*>(ownFrame_->pixels);
  image.byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = image.byte_order;
  image.bitmap_pad = 32;
  image.depth = depth_;
  image.bytes_per_line = ownFrame_->pitch;
  image.bits_per_pixel = 8 * ownLayout_.bytes;
  const auto mask = [this](std::size_t c) {
    return ((1UL << ownLayout_.bits[c]) - 1) << ownLayout_.shift[c];
  };
  image.red_mask = mask(0);
  image.green_mask = mask(1);
  image.blue_mask = mask(2);
  if (XInitImage(&image) == 0) return;
  const auto put = [this, &image](int x, int y, int w, int h) {
    if (w > 0 && h > 0) {
      XPutImage(display_, xWindow_, gc_, &image, x, y, x, y, static_cast<unsigned>(w),
                static_cast<unsigned>(h));
    }
  };
  if (whole) {
    put(0, 0, image.width, image.height);
  } else {
    for (const SDL_Rect& r : changed_) put(r.x, r.y, r.w, r.h);
  }
  // Sent, and not waited for: the display does not answer image requests.
  XFlush(display_);
}

void WindowHost::refresh() {
  // A Wayland compositor keeps what it was given.
  if (wayland_ == nullptr) show(true);
}

void WindowHost::draw(bool whole) {
  SDL_Surface* surface = frame();
  if (surface == nullptr) return;
  const PixelLayout layout = ownOutput() ? ownLayout_ : PixelLayout::of(*surface->format);
  if (layout.bytes == 0) return;
  const bool picture = shown_.mode != ScreenMode::Text;
  const Size output{surface->w, surface->h};
  const Size source{picture ? screenWidth(shown_) : 0, picture ? screenHeight(shown_) : 0};
  std::array<Rgb, 4> colours{};
  for (int c = 0; c < 4 && picture; ++c) colours[static_cast<std::size_t>(c)] = shownColour(shown_, c);
  whole = whole || !drawnValid_ || !(output == output_) || !(source == source_) ||
          shown_.mode != drawn_.mode || colours != colours_ || !(layout == layout_);

  if (whole) {
    layout_ = layout;
    output_ = output;
    source_ = source;
    colours_ = colours;
    rect_ = window::pictureRect(output);
    columns_ = window::areaSampling(source.width, rect_.width);
    rows_ = window::areaSampling(source.height, rect_.height);
    const auto reach = [](const Sampling& s, int sourcePixels, std::vector<int>& first,
                          std::vector<int>& last) {
      first.assign(static_cast<std::size_t>(sourcePixels), -1);
      last.assign(static_cast<std::size_t>(sourcePixels), -1);
      for (std::size_t j = 0; j + 1 < s.begin.size(); ++j) {
        for (std::size_t t = s.begin[j]; t < s.begin[j + 1]; ++t) {
          const auto i = static_cast<std::size_t>(s.taps[t].source);
          if (first[i] < 0) first[i] = static_cast<int>(j);
          last[i] = static_cast<int>(j);
        }
      }
    };
    reach(columns_, source.width, firstColumn_, lastColumn_);
    reach(rows_, source.height, firstRow_, lastRow_);
    // Black around the picture (all of it in a text mode).
    const Uint32 black = layout.pack({0, 0, 0});
    if (!picture) {
      SDL_FillRect(surface, nullptr, black);
    } else {
      const Rect& r = rect_;
      const std::array<SDL_Rect, 4> bars{{{0, 0, output.width, r.y},
                                          {0, r.y + r.height, output.width, output.height - r.y - r.height},
                                          {0, r.y, r.x, r.height},
                                          {r.x + r.width, r.y, output.width - r.x - r.width, r.height}}};
      for (const SDL_Rect& bar : bars) {
        if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
      }
    }
    if (picture && rect_.width > 0 && rect_.height > 0) paint(surface, 0, 0, source.width, source.height);
    show(true);
  } else if (picture) {
    // Only the blocks of 8 x 8 screen pixels that changed, merged along
    // each row of blocks.
    changed_.clear();
    const int perByte = shown_.mode == ScreenMode::FourColour ? 4 : 8;
    const int bytesPerTile = tile / perByte;
    const int tilesAcross = source.width / tile;
    for (int ty = 0; ty * tile < source.height; ++ty) {
      int runStart = -1;
      for (int tx = 0; tx <= tilesAcross; ++tx) {
        bool dirty = false;
        for (int y = ty * tile; tx < tilesAcross && y < std::min(source.height, (ty + 1) * tile) && !dirty;
             ++y) {
          const std::size_t at = rowOffset(y) + static_cast<std::size_t>(tx * bytesPerTile);
          dirty = std::memcmp(&shown_.pixelStore[at], &drawn_.pixelStore[at],
                              static_cast<std::size_t>(bytesPerTile)) != 0;
        }
        if (dirty && runStart < 0) runStart = tx;
        if (!dirty && runStart >= 0) {
          const int x0 = runStart * tile;
          const int x1 = tx * tile;
          const int y0 = ty * tile;
          const int y1 = std::min(source.height, (ty + 1) * tile);
          paint(surface, x0, y0, x1, y1);
          runStart = -1;
        }
      }
    }
    show(false);
  }
  drawn_.mode = shown_.mode;
  drawn_.background = shown_.background;
  drawn_.palette = shown_.palette;
  drawn_.pixelStore = shown_.pixelStore;
  drawnValid_ = true;
  if (dumpPrefix_.empty()) return;
  if (wayland_ == nullptr) {
    dumpFrame(surface);
  } else if (const std::uint8_t* shown = wayland_->shownPixels(); shown != nullptr) {
    // What the compositor was given.
    const Size size = wayland_->shownSize();
    SDL_Surface* given =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(shown), size.width, size.height, 32,
                                           wayland_->shownPitch(), SDL_PIXELFORMAT_RGB888);
    if (given != nullptr) {
      dumpFrame(given);
      SDL_FreeSurface(given);
    }
  }
}

// One screen row stretched across the window pixels [j0, j1).
const std::vector<Rgb>& WindowHost::acrossLine(int sourceRow, int j0, int j1) {
  for (const Line& line : lines_) {
    if (line.row == sourceRow && line.j0 == j0 && line.j1 == j1) return line.pixels;
  }
  Line& line = lines_[nextLine_++ % lines_.size()];
  line.row = sourceRow;
  line.j0 = j0;
  line.j1 = j1;
  line.pixels.resize(static_cast<std::size_t>(j1 - j0));
  for (int j = j0; j < j1; ++j) {
    const std::size_t c0 = columns_.begin[static_cast<std::size_t>(j)];
    const std::size_t c1 = columns_.begin[static_cast<std::size_t>(j) + 1];
    Rgb& out = line.pixels[static_cast<std::size_t>(j - j0)];
    if (c1 - c0 == 1) {
      out = colours_[static_cast<std::size_t>(colourAt(shown_, columns_.taps[c0].source, sourceRow))];
      continue;
    }
    int r = 128;
    int g = 128;
    int b = 128;
    for (std::size_t c = c0; c < c1; ++c) {
      const Rgb& from =
          colours_[static_cast<std::size_t>(colourAt(shown_, columns_.taps[c].source, sourceRow))];
      r += columns_.taps[c].weight * from.r;
      g += columns_.taps[c].weight * from.g;
      b += columns_.taps[c].weight * from.b;
    }
    out = {static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(g >> 8),
           static_cast<std::uint8_t>(b >> 8)};
  }
  return line.pixels;
}

// Paints the window pixels that show screen pixels [x0, x1) x [y0, y1) and
// notes their rectangle for the display.
void WindowHost::paint(SDL_Surface* surface, int x0, int y0, int x1, int y1) {
  if (rect_.width <= 0 || rect_.height <= 0) return;
  const int j0 = firstColumn_[static_cast<std::size_t>(x0)];
  const int j1 = lastColumn_[static_cast<std::size_t>(x1 - 1)] + 1;
  const int k0 = firstRow_[static_cast<std::size_t>(y0)];
  const int k1 = lastRow_[static_cast<std::size_t>(y1 - 1)] + 1;
  if (j0 < 0 || k0 < 0 || j1 <= j0 || k1 <= k0) return;
  for (Line& line : lines_) line.row = -1;  // the screen has changed
  const bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
  switch (layout_.bytes) {
    case 2: paintPixels<2>(surface, j0, j1, k0, k1); break;
    case 3: paintPixels<3>(surface, j0, j1, k0, k1); break;
    default: paintPixels<4>(surface, j0, j1, k0, k1); break;
  }
  if (locked) SDL_UnlockSurface(surface);
  changed_.push_back({rect_.x + j0, rect_.y + k0, j1 - j0, k1 - k0});
}

// Window pixels [j0, j1) x [k0, k1) of the picture, in pixels of Bytes bytes.
template <int Bytes>
void WindowHost::paintPixels(SDL_Surface* surface, int j0, int j1, int k0, int k1) {
  const PixelLayout& layout = layout_;
  const auto pack = [&layout](const Rgb& c) { return layout.pack(c); };
  const auto put = [](std::uint8_t* at, std::uint32_t value) {
    if constexpr (Bytes == 4) {
      std::memcpy(at, &value, 4);
    } else if constexpr (Bytes == 2) {
      const auto half = static_cast<std::uint16_t>(value);
      std::memcpy(at, &half, 2);
    } else if constexpr (SDL_BYTEORDER == SDL_LIL_ENDIAN) {
      // Three bytes, the value's in the machine's order, as SDL and the X
      // library keep them.
      at[0] = static_cast<std::uint8_t>(value);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      at[2] = static_cast<std::uint8_t>(value >> 16);
    } else {
      at[0] = static_cast<std::uint8_t>(value >> 16);
      at[1] = static_cast<std::uint8_t>(value >> 8);
      at[2] = static_cast<std::uint8_t>(value);
    }
  };
  std::array<const std::vector<Rgb>*, 8> lines{};
  const std::uint8_t* unmixedRow = nullptr;  // the last window row inside one screen row
  int unmixedSource = -1;
  const auto width = static_cast<std::size_t>(j1 - j0);
  for (int k = k0; k < k1; ++k) {
    std::uint8_t* row = static_cast<std::uint8_t*>(surface->pixels) +
                        static_cast<std::ptrdiff_t>(rect_.y + k) * surface->pitch +
                        static_cast<std::ptrdiff_t>(rect_.x + j0) * Bytes;
    const std::size_t r0 = rows_.begin[static_cast<std::size_t>(k)];
    const std::size_t r1 = std::min(rows_.begin[static_cast<std::size_t>(k) + 1], r0 + lines.size());
    if (r1 - r0 == 1) {
      // Window rows inside the same screen row are alike.
      const int source = rows_.taps[r0].source;
      if (source == unmixedSource) {
        std::memcpy(row, unmixedRow, width * Bytes);
      } else {
        const std::vector<Rgb>& line = acrossLine(source, j0, j1);
        for (std::size_t j = 0; j < width; ++j) put(row + j * Bytes, pack(line[j]));
      }
      unmixedRow = row;
      unmixedSource = source;
      continue;
    }
    for (std::size_t t = r0; t < r1; ++t) lines[t - r0] = &acrossLine(rows_.taps[t].source, j0, j1);
    for (std::size_t j = 0; j < width; ++j) {
      int r = 128;
      int g = 128;
      int b = 128;
      for (std::size_t t = r0; t < r1; ++t) {
        const Rgb& from = (*lines[t - r0])[j];
        r += rows_.taps[t].weight * from.r;
        g += rows_.taps[t].weight * from.g;
        b += rows_.taps[t].weight * from.b;
      }
      put(row + j * Bytes, pack({static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(g >> 8),
                                 static_cast<std::uint8_t>(b >> 8)}));
    }
  }
}

// What the window shows, for tests and measurements.
void WindowHost::dumpFrame(SDL_Surface* surface) {
  const std::string header =
      "P6\n" + std::to_string(surface->w) + " " + std::to_string(surface->h) + "\n255\n";
  std::vector<std::uint8_t> ppm(header.begin(), header.end());
  ppm.reserve(ppm.size() + static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h) * 3);
  const int bytes = layout_.bytes;
  for (int y = 0; y < surface->h; ++y) {
    const std::uint8_t* row =
        static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < surface->w; ++x) {
      const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * bytes;
      std::uint32_t value = 0;
      if (bytes == 3) {
        value = SDL_BYTEORDER == SDL_LIL_ENDIAN
                    ? pixel[0] | (std::uint32_t{pixel[1]} << 8) | (std::uint32_t{pixel[2]} << 16)
                    : pixel[2] | (std::uint32_t{pixel[1]} << 8) | (std::uint32_t{pixel[0]} << 16);
      } else if (bytes == 2) {
        std::uint16_t half = 0;
        std::memcpy(&half, pixel, 2);
        value = half;
      } else {
        std::memcpy(&value, pixel, 4);
      }
      const Rgb c = layout_.unpack(value);
      ppm.insert(ppm.end(), {c.r, c.g, c.b});
    }
  }
  std::string why;
  writeOutputFile(dumpPrefix_ + ".ppm", ppm, why);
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
