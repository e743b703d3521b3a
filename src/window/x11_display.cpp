// The frame holds the picture's rectangle alone, never larger than the
// screen: a window resized far beyond it (by another client, say) shows the
// picture at the screen's size, centred, the rest the server's black. The
// picture reaches the window when the server says it is exposed, so that
// nothing is sent before the window can show it, nor twice. Nothing at the
// end waits on the server: a frozen one does not hold the program.
#include "window/x11_display.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "system/file_writer.hpp"
#include "window/display_end.hpp"
#include "window/window_layout.hpp"
#include "window/window_picture.hpp"
#include "window/x11_connection.hpp"
#include "window/x11_frames.hpp"
#include "window/x11_icon.hpp"
#include "window/x11_keyboard.hpp"
#include "window/x11_window.hpp"

namespace dialclock {

namespace {

constexpr int connectLimitMs = 1000;
// The largest frame, whatever the screen's size.
constexpr window::Size largestFrame{8192, 8192};

struct EventDeleter {
  void operator()(void* event) const { std::free(event); }  // NOLINT(cppcoreguidelines-no-malloc): XCB's
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

std::optional<window::Rect> intersection(const window::Rect& a, const window::Rect& b) {
  const int x0 = std::max(a.x, b.x);
  const int y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return window::Rect{x0, y0, x1 - x0, y1 - y0};
}

class X11Display final : public Display {
 public:
  explicit X11Display(WindowSettings settings) : settings_(std::move(settings)) {}
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;
  ~X11Display() override = default;

  bool open(std::string& whyNot);

  void present(const GraphicsScreen& screen) override;
  int watch(std::span<pollfd> fds, std::size_t& count) override;
  void handle(std::span<const pollfd> fds, KeyQueue& keys) override;
  void takeInput(KeyQueue& keys) override { takeEvents(keys, false); }
  void errorLine(std::string_view line) override;

 private:
  void takeEvents(KeyQueue& keys, bool read);
  void take(const xcb_generic_event_t& event, KeyQueue& keys);
  void resized(window::Size size);
  void exposed(const window::Rect& part);
  void sent();
  void closed(KeyQueue& keys);
  [[nodiscard]] window::Frame frame() { return frames_->frame({placed_.width, placed_.height}); }

  const WindowSettings settings_;
  x11::Connection connection_;
  const xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  x11::ManagerAtoms atoms_;
  std::optional<x11::Keyboard> keyboard_;
  std::unique_ptr<x11::Frames> frames_;
  window::Picture picture_;
  window::Size bound_{};
  window::Size windowSize_{};
  window::Rect placed_{};
  bool presented_ = false;
  bool exposed_ = false;       // the server shows the window
  bool windowGone_ = false;    // destroyed by another client
  bool closeAsked_ = false;    // a key for the close has been given
  bool sentUndumped_ = false;  // drawn or sent since the last dump
};

bool X11Display::open(std::string& whyNot) {
  x11::Opened opened = x11::connect(nullptr, connectLimitMs, whyNot);
  if (opened.connection == nullptr) return false;
  connection_ = std::move(opened.connection);
  xcb_connection_t* c = connection_.get();
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < opened.screen && screens.rem > 1; ++i) xcb_screen_next(&screens);
  screen_ = screens.data;
  keyboard_.emplace(c);
  bound_ = {std::min<int>(screen_->width_in_pixels, largestFrame.width),
            std::min<int>(screen_->height_in_pixels, largestFrame.height)};
  // Full screen: the screen's size even without a window manager to make it so.
  const window::Size whole{screen_->width_in_pixels, screen_->height_in_pixels};
  windowSize_ = settings_.fullscreen ? whole : window::firstWindowSize(whole);
  std::optional<x11::Corner> at;
  if (settings_.geometry && !settings_.fullscreen) {
    const WindowGeometry& g = *settings_.geometry;
    if (g.width > 0) windowSize_ = {g.width, g.height};
    if (g.placed) {
      at = x11::Corner{g.fromRight ? whole.width - windowSize_.width - g.x : g.x,
                       g.fromBottom ? whole.height - windowSize_.height - g.y : g.y};
    }
  }
  placed_ = window::pictureRectWithin(windowSize_, bound_);
  x11::WindowPlace place{windowSize_, at, settings_.fullscreen};
  window_ = x11::createWindow(c, *screen_, place, x11::windowIcon(), atoms_);
  frames_ = x11::Frames::open(c, *screen_, window_, opened.local, whyNot);
  if (frames_ == nullptr) return false;
  if (!frames_->shared()) {
    // Room in the connection for a minute's changes at any window size, so
    // that sending them never waits for the server to read.
    const int sendBuffer = 4 << 20;
    setsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }
  keyboard_->load();
  xcb_map_window(c, window_);
  if (xcb_flush(c) <= 0) {
    whyNot = "the X display went away";
    return false;
  }
  return true;
}

// ------------------------------------------------------------ the events

int X11Display::watch(std::span<pollfd> fds, std::size_t& count) {
  // What the events' handling asked goes before the sleep.
  xcb_flush(connection_.get());
  fds[0] = {xcb_get_file_descriptor(connection_.get()), POLLIN, 0};
  count = 1;
  return -1;
}

void X11Display::handle(std::span<const pollfd> fds, KeyQueue& keys) {
  const bool readable = !fds.empty() && fds[0].revents != 0;
  takeEvents(keys, readable);
}

void X11Display::takeEvents(KeyQueue& keys, bool read) {
  xcb_connection_t* c = connection_.get();
  // Only events already read unless the connection is readable: no futile
  // reads.
  for (;;) {
    Event event(read ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c));
    if (event == nullptr) break;
    take(*event, keys);
  }
  if (xcb_connection_has_error(c) != 0) window::displayGone();
  if (sentUndumped_) sent();
}

void X11Display::take(const xcb_generic_event_t& event, KeyQueue& keys) {
  switch (event.response_type & 0x7F) {
    case 0: {
      // An error: one about the window means it is gone.
      const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
      if (error.resource_id == window_ &&
          (error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE)) {
        windowGone_ = true;
        closed(keys);
      }
      break;
    }
    case XCB_EXPOSE: {
      const auto& e = reinterpret_cast<const xcb_expose_event_t&>(event);
      if (e.window == window_) exposed({e.x, e.y, e.width, e.height});
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      if (e.window == window_) resized({e.width, e.height});
      break;
    }
    case XCB_KEY_PRESS: {
      const auto& e = reinterpret_cast<const xcb_key_press_event_t&>(event);
      const std::optional<window::KeyPress> press = keyboard_->press(e.detail, e.state);
      if (!press) break;
      if (press->breakRequest) {
        keys.requestBreak();
      } else {
        keys.push(press->text);
      }
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto& e = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (e.window == window_ && e.type == atoms_.protocols && e.format == 32 &&
          e.data.data32[0] == atoms_.deleteWindow) {
        closed(keys);
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (e.window == window_) {
        windowGone_ = true;
        closed(keys);
      }
      break;
    }
    case XCB_MAPPING_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
      if (e.request != XCB_MAPPING_POINTER) keyboard_->load();
      break;
    }
    default: break;
  }
}

// Closing asks once: the close button, a destruction and the errors it
// brings make one key.
void X11Display::closed(KeyQueue& keys) {
  if (closeAsked_) return;
  closeAsked_ = true;
  keys.push(KeyText::character('\x1b'));
}

// ------------------------------------------------------------ the picture

void X11Display::resized(window::Size size) {
  if (size == windowSize_) return;
  windowSize_ = size;
  placed_ = window::pictureRectWithin(size, bound_);
  // The picture is drawn and sent anew; the server exposes the window, all
  // of it, and it is painted again from the server's copy.
  const window::Frame drawnInto = frame();
  if (!presented_ || drawnInto.pixels == nullptr) return;
  picture_.draw(drawnInto, frames_->layout(), true);
  const std::array whole{window::Rect{0, 0, placed_.width, placed_.height}};
  if (!windowGone_) frames_->put(whole, placed_.x, placed_.y);
  sentUndumped_ = true;
}

void X11Display::exposed(const window::Rect& part) {
  exposed_ = true;
  if (!presented_ || windowGone_) return;
  const std::optional<window::Rect> shown = intersection(part, placed_);
  if (!shown) return;
  frames_->show({shown->x - placed_.x, shown->y - placed_.y, shown->width, shown->height}, placed_.x,
                placed_.y);
  sentUndumped_ = true;
}

void X11Display::present(const GraphicsScreen& screen) {
  picture_.take(screen);
  const window::Frame drawnInto = frame();
  // No memory to be had: the next present tries again, all of it.
  if (drawnInto.pixels == nullptr) return;
  const std::optional<window::Drawn> drawn =
      picture_.draw(drawnInto, frames_->layout(), !presented_ || frames_->madeAnew());
  presented_ = true;
  sentUndumped_ = true;
  if (windowGone_) return;
  const std::array whole{window::Rect{0, 0, placed_.width, placed_.height}};
  if (drawn)
    frames_->put(drawn->whole ? std::span<const window::Rect>(whole) : drawn->parts, placed_.x, placed_.y);
  sent();
}

// What was drawn goes to the server now. For tests and measurements, the
// window as it was sent, then the screen memory it shows: a dump of the
// screen's memory means the window's is there too.
void X11Display::sent() {
  xcb_flush(connection_.get());
  if (!exposed_) return;  // not shown yet
  sentUndumped_ = false;
  if (settings_.dumpPrefix.empty() || !presented_) return;
  std::string why;
  // A window far larger than the screen is not dumped whole.
  const auto area = [](window::Size s) { return static_cast<long>(s.width) * s.height; };
  if (area(windowSize_) <= 4 * area(bound_)) {
    writeOutputFile(settings_.dumpPrefix + ".ppm",
                    window::ppmOf(frames_->pixels(), frames_->layout(), windowSize_, placed_.x, placed_.y),
                    why);
  }
  writeOutputFile(settings_.dumpPrefix + ".bin", picture_.shown().pixelStore, why);
}

void X11Display::errorLine(std::string_view line) {
  window::reportLine(line);
}

}  // namespace

std::unique_ptr<Display> openX11Display(const WindowSettings& settings, std::string& whyNot) {
  auto display = std::make_unique<X11Display>(settings);
  if (!display->open(whyNot)) return nullptr;
  return display;
}

}  // namespace dialclock
