// The window host. SDL draws with its software renderer into the window's
// own framebuffer (no OpenGL stack and its threads). The screen memory is
// turned into a 320 x 200 (or 640 x 200) picture, enlarged by a whole
// number of pixels each way with plain repetition, and only the remaining
// stretch to the 4:3 rectangle blends neighbouring pixels, so pixel edges
// stay sharp at any window size.
//
// Waiting: the main thread sleeps in SDL's event wait without a timeout. A
// helper thread sleeps in poll() on the real-time timer, a pipe from the
// main thread and a signalfd, and posts an event when the timer ends or a
// signal comes. So an idle minute costs one wake-up of each thread and no
// polling anywhere.
#include "host/window_host.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

#include "host/sdl_tone.hpp"
#include "host/system_services.hpp"

namespace dialclock {
namespace window {

Rect pictureRect(Size output) {
  const int w = std::max(output.width, 0);
  const int h = std::max(output.height, 0);
  Rect r;
  if (w * 3 <= h * 4) {
    r.width = w;
    r.height = (w * 3 + 2) / 4;
  } else {
    r.height = h;
    r.width = (h * 4 + 1) / 3;
  }
  r.x = (w - r.width) / 2;
  r.y = (h - r.height) / 2;
  return r;
}

Size wholeScale(Size source, Size rect) {
  const auto each = [](int from, int to) {
    if (from <= 0 || to < from) return 1;
    return std::max(2, to / from);
  };
  return {each(source.width, rect.width), each(source.height, rect.height)};
}

Size firstWindowSize(Size usableDesktop) {
  // Nine tenths of the usable area leave room for the window's frame and
  // for other windows beside it.
  const int byWidth = usableDesktop.width * 9 / 10 / 320;
  const int byHeight = usableDesktop.height * 9 / 10 / 240;
  const int k = std::max(1, std::min(byWidth, byHeight));
  return {320 * k, 240 * k};
}

namespace {

bool isModifierOrLock(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
  }
}

// Keys without a character give 0 and the scan code the original keyboard
// gave for them; keys it did not have give scan code 0.
std::uint8_t scanCodeOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_F1: return 59;
    case SDLK_F2: return 60;
    case SDLK_F3: return 61;
    case SDLK_F4: return 62;
    case SDLK_F5: return 63;
    case SDLK_F6: return 64;
    case SDLK_F7: return 65;
    case SDLK_F8: return 66;
    case SDLK_F9: return 67;
    case SDLK_F10: return 68;
    case SDLK_F11: return 133;
    case SDLK_F12: return 134;
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: return 0;
  }
}

std::optional<char> keypadCharacter(SDL_Keycode key) {
  switch (key) {
    case SDLK_KP_0: return '0';
    case SDLK_KP_1: return '1';
    case SDLK_KP_2: return '2';
    case SDLK_KP_3: return '3';
    case SDLK_KP_4: return '4';
    case SDLK_KP_5: return '5';
    case SDLK_KP_6: return '6';
    case SDLK_KP_7: return '7';
    case SDLK_KP_8: return '8';
    case SDLK_KP_9: return '9';
    case SDLK_KP_PERIOD: return '.';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_ENTER: return '\r';
    default: return std::nullopt;
  }
}

KeyPress pressOf(const SDL_Keysym& keysym) {
  const SDL_Keycode key = keysym.sym;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  if (key == SDLK_PAUSE && ctrl) return {KeyText::character('\x03'), true};
  if (key > 0 && key < 127) {
    auto c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') {
      const bool shifted = (keysym.mod & KMOD_SHIFT) != 0;
      const bool capsLock = (keysym.mod & KMOD_CAPS) != 0;
      if (ctrl) {
        c = static_cast<char>(c - 'a' + 1);
      } else if (shifted != capsLock) {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return {KeyText::character(c), false};
  }
  if (auto c = keypadCharacter(key)) return {KeyText::character(*c), false};
  return {KeyText::scanCode(scanCodeOf(key)), false};
}

}  // namespace

std::optional<KeyPress> keyFor(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      if (isModifierOrLock(event.key.keysym.sym)) return std::nullopt;
      return pressOf(event.key.keysym);
    case SDL_QUIT: return KeyPress{KeyText::character('\x1b'), false};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return KeyPress{KeyText::character('\x1b'), false};
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace window

namespace {

using window::Rect;
using window::Size;

constexpr std::array endingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : endingSignals) sigaddset(&set, s);
  return set;
}

// What the helper thread posts; the code of the user event.
enum HelperEvent : Sint32 { timerEnded = 1, signalCame = 2 };

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool writeWhole(const std::string& path, const void* data, std::size_t size, std::string_view header = {}) {
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = header.empty() || std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok = ok && std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

class WindowHost final : public Host {
 public:
  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  ~WindowHost() override;

  // Opens everything; false with the reason when the window cannot be had.
  bool open(std::string& whyNot);

  TimeOfDay timeOfDay() override { return readTimeOfDay(); }
  CalendarDate date() override { return readDate(); }
  KeyText readKey() override;
  bool takeBreakRequest() override;
  void startTone() override { tone_.start(); }  // silent without a device
  void stopTone() override { tone_.stop(); }
  void present(const GraphicsScreen& screen) override;
  void wait(std::int32_t hundredths) override;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    return openDialFile(bareName, error);
  }
  void errorLine(std::string_view line) override;

 private:
  void helperLoop();
  void tellHelper(std::uint32_t message);
  void handle(const SDL_Event& event);
  void takeEvents();
  void endOnSignal();
  [[nodiscard]] bool keyWaiting() const { return breakPending_ || !keys_.empty(); }
  void fillPicture();
  void draw();
  void dump();

  // Set up by open().
  bool opened_ = false;
  bool signalsBlocked_ = false;
  sigset_t previousMask_{};
  int signalFd_ = -1;
  int pipeRead_ = -1;
  int pipeWrite_ = -1;
  bool videoReady_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  Uint32 pixelFormat_ = SDL_PIXELFORMAT_RGB888;
  SDL_PixelFormat* format_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // 640 x 200; mode 1 uses its left half
  SDL_Texture* enlarged_ = nullptr;
  Size enlargedSize_{};
  Uint32 helperEventType_ = 0;
  std::unique_ptr<RealTimeWaker> waker_;
  std::thread helper_;
  std::string dumpPrefix_;

  // The state of the run (main thread only).
  GraphicsScreen shown_{};
  bool havePicture_ = false;
  std::deque<KeyText> keys_;
  bool breakPending_ = false;
  bool closeRequested_ = false;
  int endingSignal_ = 0;
  bool redrawWanted_ = false;
  std::uint32_t generation_ = 0;  // of the latest arming of the timer
  bool timerEnded_ = false;

  Tone tone_;
};

bool WindowHost::open(std::string& whyNot) {
  // The ending signals are blocked before any thread exists, so that every
  // thread (SDL's and the tone's too) inherits the mask and only the helper
  // thread takes them, through its signalfd.
  const sigset_t ending = endingSignalSet();
  if (pthread_sigmask(SIG_BLOCK, &ending, &previousMask_) != 0) {
    whyNot = "cannot block the ending signals";
    return false;
  }
  signalsBlocked_ = true;
  signalFd_ = signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
  int fds[2];
  if (signalFd_ < 0 || pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    whyNot = std::string("cannot set up waiting: ") + std::strerror(errno);
    return false;
  }
  pipeRead_ = fds[0];
  pipeWrite_ = fds[1];

  // The software renderer draws straight into the window's framebuffer:
  // no OpenGL stack, no threads of its own. SDL is told to leave signals,
  // the screensaver and the compositor alone.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    whyNot = SDL_GetError();
    return false;
  }
  videoReady_ = true;
  SDL_EnableScreenSaver();

  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 640, 480};
  const Size first = window::firstWindowSize({usable.w, usable.h});
  window_ = SDL_CreateWindow("dialclock", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, first.width,
                             first.height, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    whyNot = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, window::minimumWindow.width, window::minimumWindow.height);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr) {
    whyNot = std::string("no software drawing: ") + SDL_GetError();
    return false;
  }
  // Pictures in the window's own pixel format are copied and stretched
  // without conversion.
  const Uint32 windowFormat = SDL_GetWindowPixelFormat(window_);
  if (SDL_BYTESPERPIXEL(windowFormat) == 4 && !SDL_ISPIXELFORMAT_ALPHA(windowFormat)) pixelFormat_ = windowFormat;
  format_ = SDL_AllocFormat(pixelFormat_);
  picture_ = SDL_CreateTexture(renderer_, pixelFormat_, SDL_TEXTUREACCESS_STREAMING, 640, 200);
  if (format_ == nullptr || picture_ == nullptr) {
    whyNot = std::string("no software drawing: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_StopTextInput();  // keys are read as presses; no input method
  helperEventType_ = SDL_RegisterEvents(1);
  if (helperEventType_ == static_cast<Uint32>(-1)) {
    whyNot = "cannot register the wake-up event";
    return false;
  }
  if (const char* prefix = std::getenv("DIALCLOCK_WINDOW_DUMP"); prefix != nullptr && *prefix != '\0') {
    dumpPrefix_ = prefix;
  }
  draw();  // black until the clock presents its screen

  try {
    waker_ = std::make_unique<RealTimeWaker>();
    helper_ = std::thread([this] { helperLoop(); });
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
  tone_.stop();
  if (helper_.joinable()) {
    tellHelper(0);
    helper_.join();
  }
  waker_.reset();
  if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  if (format_ != nullptr) SDL_FreeFormat(format_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  // All of SDL (the tone's audio too, stopped above), so that it also lets
  // go of its desktop bus connection.
  if (videoReady_) SDL_Quit();
  closeFd(pipeRead_);
  closeFd(pipeWrite_);
  closeFd(signalFd_);
  // After a run the ending signals stay blocked: the program is about to
  // exit, and one arriving now must not cut its last steps short. A window
  // that could not be opened gives them back for the terminal.
  if (signalsBlocked_ && !opened_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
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
    event.user.data1 = reinterpret_cast<void*>(value);
    SDL_PushEvent(&event);
  };
  for (;;) {
    std::array<pollfd, 3> fds{{{pipeRead_, POLLIN, 0}, {signalFd_, POLLIN, 0}, {-1, POLLIN, 0}}};
    if (watchTimer) fds[2].fd = waker_->fd();
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The timer first: a readiness seen together with a new arming belongs
    // to the arming before, and is posted with its generation.
    if (watchTimer && fds[2].revents != 0) {
      watchTimer = false;  // the main thread acknowledges it
      post(timerEnded, generation);
    }
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        post(signalCame, info.ssi_signo);
      }
    }
    if (fds[0].revents != 0) {
      std::uint32_t message = 0;
      while (read(pipeRead_, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
        if (message == 0) return;
        generation = message;
        watchTimer = true;
      }
    }
  }
}

// ----------------------------------------------------------- the events

void WindowHost::handle(const SDL_Event& event) {
  if (event.type == helperEventType_) {
    const auto value = reinterpret_cast<std::uintptr_t>(event.user.data1);
    if (event.user.code == timerEnded && value == generation_) timerEnded_ = true;
    if (event.user.code == signalCame && endingSignal_ == 0) endingSignal_ = static_cast<int>(value);
    return;
  }
  if (event.type == SDL_WINDOWEVENT) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN: redrawWanted_ = true; break;
      default: break;
    }
  }
  if (auto press = window::keyFor(event)) {
    const bool isClose = event.type != SDL_KEYDOWN;
    if (isClose) {
      // Closing asks once; the window's close and the quit that follows it
      // make one key.
      if (closeRequested_) return;
      closeRequested_ = true;
    }
    if (press->breakRequest) {
      breakPending_ = true;
    } else {
      keys_.push_back(press->text);
    }
  }
}

void WindowHost::takeEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event) == 1) handle(event);
  if (redrawWanted_) draw();
}

void WindowHost::endOnSignal() {
  if (endingSignal_ != 0) throw HostExit{128 + endingSignal_};
}

KeyText WindowHost::readKey() {
  takeEvents();
  endOnSignal();
  if (breakPending_) {
    breakPending_ = false;
    return KeyText::character('\x03');
  }
  if (keys_.empty()) return {};
  const KeyText key = keys_.front();
  keys_.pop_front();
  return key;
}

bool WindowHost::takeBreakRequest() {
  takeEvents();
  endOnSignal();
  const bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

void WindowHost::wait(std::int32_t hundredths) {
  takeEvents();
  endOnSignal();
  if (keyWaiting() || hundredths <= 0) return;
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
      poll(&fd, 1, std::max(0, hundredths) * 10);
      break;
    }
    handle(event);
    while (SDL_PollEvent(&event) == 1) handle(event);
    if (redrawWanted_) draw();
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
  havePicture_ = screen.mode != ScreenMode::Text;
  if (havePicture_) fillPicture();
  draw();
  if (!dumpPrefix_.empty()) dump();
}

void WindowHost::fillPicture() {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  const int width = screenWidth(shown_);
  const int colours = shown_.mode == ScreenMode::FourColour ? 4 : 2;
  std::array<Uint32, 4> mapped{};
  for (int c = 0; c < colours; ++c) {
    const Rgb rgb = shownColour(shown_, c);
    mapped[static_cast<std::size_t>(c)] = SDL_MapRGB(format_, rgb.r, rgb.g, rgb.b);
  }
  for (int y = 0; y < 200; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < width; ++x) row[x] = mapped[static_cast<std::size_t>(getPixel(shown_, x, y))];
  }
  SDL_UnlockTexture(picture_);
}

void WindowHost::draw() {
  redrawWanted_ = false;
  int outW = 0;
  int outH = 0;
  SDL_GetRendererOutputSize(renderer_, &outW, &outH);
  const Rect rect = window::pictureRect({outW, outH});
  const SDL_Rect target{rect.x, rect.y, rect.width, rect.height};
  if (havePicture_) {
    const Size source{screenWidth(shown_), 200};
    const SDL_Rect sourceRect{0, 0, source.width, source.height};
    const Size scale = window::wholeScale(source, {rect.width, rect.height});
    const Size enlarged{source.width * scale.width, source.height * scale.height};
    if (enlarged.width == rect.width && enlarged.height == rect.height) {
      // A whole-number enlargement fills the rectangle exactly.
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, picture_, &sourceRect, &target);
    } else {
      if (enlarged_ == nullptr || !(enlargedSize_ == enlarged)) {
        if (enlarged_ != nullptr) SDL_DestroyTexture(enlarged_);
        enlarged_ = SDL_CreateTexture(renderer_, pixelFormat_, SDL_TEXTUREACCESS_TARGET, enlarged.width,
                                      enlarged.height);
        enlargedSize_ = enlarged;
        if (enlarged_ != nullptr) {
          SDL_SetTextureBlendMode(enlarged_, SDL_BLENDMODE_NONE);
          SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
        }
      }
      const bool staged = enlarged_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_) == 0 &&
                          SDL_RenderCopy(renderer_, picture_, &sourceRect, nullptr) == 0;
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      // Without the stage (no memory for it) the picture is still shown,
      // stretched by repetition alone.
      SDL_RenderCopy(renderer_, staged ? enlarged_ : picture_, staged ? nullptr : &sourceRect, &target);
    }
  } else {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (!dumpPrefix_.empty()) {
    // What the window shows, read back before it is handed over.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH) * 3);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), outW * 3) == 0) {
      const std::string header = "P6\n" + std::to_string(outW) + " " + std::to_string(outH) + "\n255\n";
      writeWhole(dumpPrefix_ + ".ppm", rgb.data(), rgb.size(), header);
    }
  }
  SDL_RenderPresent(renderer_);
}

void WindowHost::dump() { writeWhole(dumpPrefix_ + ".bin", shown_.pixelStore.data(), shown_.pixelStore.size()); }

void WindowHost::errorLine(std::string_view line) {
  // The window closes when the program ends; the report stays on the
  // standard error of whoever started it.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

std::unique_ptr<Host> makeWindowHost(std::string& whyNot) {
  auto host = std::make_unique<WindowHost>();
  if (!host->open(whyNot)) return nullptr;
  return host;
}

}  // namespace dialclock
