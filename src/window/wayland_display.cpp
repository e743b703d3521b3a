// The main thread sleeps in the host's one poll, on the display connection
// too. Nothing is asked of the compositor while nothing changes (no frame
// callbacks): an idle minute costs the timer's wake-up and what the
// compositor says of the minute's buffer. Every wait for an answer while the
// window opens has a limit, and the end waits for nothing: a compositor
// that hangs cannot hold the clock.
#include "window/wayland_display.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "system/file_writer.hpp"
#include "window/display_end.hpp"
#include "window/wayland_connection.hpp"
#include "window/wayland_decoration.hpp"
#include "window/wayland_libdecor.hpp"
#include "window/wayland_output.hpp"
#include "window/wayland_screens.hpp"
#include "window/wayland_seat.hpp"
#include "window/wayland_shell.hpp"
#include "window/window_layout.hpp"
#include "window/window_picture.hpp"

namespace dialclock::wayland {

using window::displayGone;
using window::Size;

namespace {

// The most pixels a buffer has each way, whatever size the desktop asks:
// the largest output's, and never more than this.
constexpr int largestBufferSide = 8192;
// The versions of the compositor read: damage in buffer pixels came with 4.
constexpr std::uint32_t compositorVersion = 4;

// The Wayland library's own lines (on a broken connection, say) are not the
// clock's.
void ignoreLog(const char* /*format*/, va_list /*arguments*/) {}

struct Disconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

class WaylandDisplay final : public Display {
 public:
  explicit WaylandDisplay(WindowSettings settings) : settings_(std::move(settings)) {}
  ~WaylandDisplay() override;
  WaylandDisplay(const WaylandDisplay&) = delete;
  WaylandDisplay& operator=(const WaylandDisplay&) = delete;

  // False with the reason when the window cannot be had.
  bool open(std::string& whyNot);

  void present(const GraphicsScreen& screen) override;
  int watch(std::span<pollfd> fds, std::size_t& count) override;
  void handle(std::span<const pollfd> fds, KeyQueue& keys) override;
  void takeInput(KeyQueue& keys) override;
  void errorLine(std::string_view line) override;

 private:
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemoved(void* data, wl_registry* registry, std::uint32_t name);
  static void entered(void* data, wl_surface* surface, wl_output* output);
  static void left(void* data, wl_surface* surface, wl_output* output);
  static constexpr wl_registry_listener registryListener{global, globalRemoved};
  static constexpr wl_surface_listener surfaceListener{entered, left};

  // The keys, the request to close and the window's new size or scale.
  void takeEvents(KeyQueue& keys);
  // The window's size when the desktop asks for one.
  [[nodiscard]] Size choose(Size asked) const;
  // Takes the size chosen last and the output's scale; true when the
  // window's pixels changed.
  bool reshape();
  // Draws the screen presented last (all of it with whole) and hands it to
  // the compositor.
  void draw(bool whole);

  const WindowSettings settings_;
  std::unique_ptr<wl_display, Disconnect> display_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::unique_ptr<Shell> shell_;
  zxdg_decoration_manager_v1* decorations_ = nullptr;
  std::unique_ptr<Seats> seats_ = std::make_unique<Seats>();
  std::unique_ptr<Screens> screens_ = std::make_unique<Screens>();
  wl_surface* surface_ = nullptr;
  std::unique_ptr<Toplevel> toplevel_;
  std::unique_ptr<Output> output_;

  window::Picture picture_;
  const window::PixelLayout layout_ = window::PixelLayout::of(4, {0xFF0000, 0x00FF00, 0x0000FF}, 0);
  Size windowSize_;  // in the desktop's points; none before the first configuration
  int scale_ = 1;    // buffer pixels a point, each way
  bool closeTaken_ = false;
};

WaylandDisplay::~WaylandDisplay() {
  // Everything is let go of without waiting for the compositor: closing the
  // connection ends whatever it still holds of the window.
  output_.reset();
  toplevel_.reset();
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  seats_.reset();
  screens_.reset();
  shell_.reset();
  releaseDecorations(decorations_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
}

bool WaylandDisplay::open(std::string& whyNot) {
  wl_log_set_handler_client(ignoreLog);
  // Connecting does not wait for the display; the first answer does, and
  // has a limit.
  display_.reset(wl_display_connect(nullptr));
  if (display_ == nullptr) {
    whyNot = "cannot reach the Wayland display";
    return false;
  }
  registry_ = wl_display_get_registry(display_.get());
  if (registry_ != nullptr) wl_registry_add_listener(registry_, &registryListener, this);
  // The globals, then what the outputs and seats bound say of themselves.
  if (registry_ == nullptr || !roundtrip(display_.get(), display_.get(), nullptr, answerLimitMs) ||
      !roundtrip(display_.get(), display_.get(), nullptr, answerLimitMs)) {
    whyNot = "the Wayland display does not answer";
    return false;
  }
  if (seats_->empty()) {
    whyNot = "the Wayland display has no seat";
    return false;
  }
  if (compositor_ == nullptr || shell_ == nullptr) {
    whyNot = "the Wayland display offers no desktop windows";
    return false;
  }
  surface_ = wl_compositor_create_surface(compositor_);
  if (surface_ == nullptr) {
    whyNot = "cannot make the window's surface";
    return false;
  }
  wl_surface_add_listener(surface_, &surfaceListener, this);
  // Until the surface is on an output, the scale of the outputs there are.
  scale_ = screens_->scale();
  wl_surface_set_buffer_scale(surface_, scale_);
  output_ = Output::open(display_.get(), surface_, whyNot);
  if (output_ == nullptr) return false;
  // The desktop draws the window's frame where it offers to; elsewhere the
  // window draws one of its own.
  SizeChoice choice = [this](Size asked) { return choose(asked); };
  toplevel_ = decorations_ != nullptr ? shell_->open(surface_, decorations_, settings_.fullscreen, choice)
                                      : openDecorated(display_.get(), surface_, settings_.fullscreen, choice);
  if (toplevel_ == nullptr ||
      !readUntil(
          display_.get(), nullptr, [this] { return toplevel_->configured(); }, answerLimitMs)) {
    whyNot = "the Wayland display does not answer";
    return false;
  }
  return true;
}

void WaylandDisplay::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
  auto* d = static_cast<WaylandDisplay*>(data);
  const std::string_view i(interface);
  if (i == wl_compositor_interface.name && d->compositor_ == nullptr) {
    d->compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, compositorVersion)));
  } else if (i == "xdg_wm_base" && d->shell_ == nullptr) {
    d->shell_ = std::make_unique<Shell>(registry, name, version);
  } else if (i == "zxdg_decoration_manager_v1" && d->decorations_ == nullptr) {
    d->decorations_ = bindDecorations(registry, name);
  } else if (i == wl_seat_interface.name) {
    d->seats_->add(registry, name, version);
  } else if (i == wl_output_interface.name) {
    d->screens_->add(registry, name, version);
  }
}

void WaylandDisplay::globalRemoved(void* data, wl_registry* /*registry*/, std::uint32_t name) {
  auto* d = static_cast<WaylandDisplay*>(data);
  d->seats_->remove(name);
  d->screens_->remove(name);
}

void WaylandDisplay::entered(void* data, wl_surface* /*surface*/, wl_output* output) {
  static_cast<WaylandDisplay*>(data)->screens_->entered(output);
}

void WaylandDisplay::left(void* data, wl_surface* /*surface*/, wl_output* output) {
  static_cast<WaylandDisplay*>(data)->screens_->left(output);
}

// ------------------------------------------------------------ the connection

int WaylandDisplay::watch(std::span<pollfd> fds, std::size_t& count) {
  wl_display* d = display_.get();
  count = 0;
  pollfd& connection = fds[count++];
  connection = {wl_display_get_fd(d), POLLIN, 0};
  if (wl_display_flush(d) < 0 && errno == EAGAIN) connection.events |= POLLOUT;
  // Events read already (by the buffers' look at the connection) are not
  // slept on.
  if (wl_display_prepare_read(d) != 0) return 0;
  wl_display_cancel_read(d);
  return -1;
}

void WaylandDisplay::handle(std::span<const pollfd> fds, KeyQueue& keys) {
  const int connection = wl_display_get_fd(display_.get());
  short revents = 0;
  for (const pollfd& fd : fds) {
    if (fd.fd == connection) revents = fd.revents;
  }
  // The display has gone: the clock ends with status 1 rather than wait on
  // it again.
  if ((revents & (POLLIN | POLLERR | POLLHUP)) != 0 && !readEvents(display_.get(), nullptr, 0)) displayGone();
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) displayGone();
  // What was read before the sleep (by the buffers' look at the connection).
  if (wl_display_dispatch_pending(display_.get()) < 0) displayGone();
  takeEvents(keys);
}

void WaylandDisplay::takeInput(KeyQueue& keys) {
  if (!readEvents(display_.get(), nullptr, 0)) displayGone();
  takeEvents(keys);
}

void WaylandDisplay::takeEvents(KeyQueue& keys) {
  for (const window::KeyPress& press : seats_->take()) {
    if (press.breakRequest) {
      keys.requestBreak();
    } else {
      keys.push(press.text);
    }
  }
  // Closing asks once, and is a key.
  if (toplevel_->closeAsked() && !closeTaken_) {
    closeTaken_ = true;
    keys.push(KeyText::character('\x1b'));
  }
  if (reshape() && picture_.drawn()) draw(true);
}

// ------------------------------------------------------------ the picture

Size WaylandDisplay::choose(Size asked) const {
  Size size = asked;
  // Where the desktop leaves the size to the window: the first window's
  // (the output's for the full screen, the one asked for with --geometry: a
  // Wayland window has no say in its place), then the one it has.
  if (size.width == 0 || size.height == 0) {
    if (windowSize_.width != 0) {
      size = windowSize_;
    } else if (settings_.fullscreen && screens_->firstSize().width > 0) {
      size = screens_->firstSize();
    } else if (settings_.geometry && settings_.geometry->width > 0) {
      size = {settings_.geometry->width, settings_.geometry->height};
    } else {
      size = window::firstWindowSize(screens_->firstSize());
    }
  }
  // Never more than the largest output's pixels: a desktop that asks for
  // more shows the window as large as that.
  Size most = screens_->largestPixels();
  if (most.width <= 0 || most.height <= 0) most = {largestBufferSide, largestBufferSide};
  most = {std::max(std::min(most.width, largestBufferSide) / scale_, 1),
          std::max(std::min(most.height, largestBufferSide) / scale_, 1)};
  return {std::clamp(size.width, 1, most.width), std::clamp(size.height, 1, most.height)};
}

bool WaylandDisplay::reshape() {
  bool changed = false;
  if (const std::optional<Size> chosen = toplevel_->takeChosen()) {
    changed = !(*chosen == windowSize_);
    windowSize_ = *chosen;
  }
  if (const int scale = screens_->scale(); scale != scale_) {
    scale_ = scale;
    wl_surface_set_buffer_scale(surface_, scale_);
    // Finer pixels may make the window larger than the output.
    if (windowSize_.width != 0) windowSize_ = choose(windowSize_);
    changed = true;
  }
  return changed;
}

void WaylandDisplay::present(const GraphicsScreen& screen) {
  picture_.take(screen);
  reshape();
  draw(false);
  if (!settings_.dumpPrefix.empty()) {
    std::string why;
    writeOutputFile(settings_.dumpPrefix + ".bin", picture_.shown().pixelStore, why);
  }
}

void WaylandDisplay::draw(bool whole) {
  if (windowSize_.width == 0) return;  // not configured yet
  // Straight into a buffer the compositor has handed back.
  const std::optional<Output::Target> target =
      output_->next({windowSize_.width * scale_, windowSize_.height * scale_});
  if (!target) return;
  const std::optional<window::Drawn> drawn = picture_.draw(target->frame, layout_, whole || target->whole);
  if (drawn) output_->commit(drawn->parts, drawn->whole);
  if (settings_.dumpPrefix.empty()) return;
  // What the compositor was given, for tests and measurements.
  const window::FramePixels given{output_->shownPixels(), output_->shownPitch(), output_->shownSize()};
  if (given.pixels == nullptr) return;
  std::string why;
  writeOutputFile(settings_.dumpPrefix + ".ppm", window::ppmOf(given, layout_), why);
}

// The window closes when the program ends; the report stays.
void WaylandDisplay::errorLine(std::string_view line) {
  window::reportLine(line);
}

}  // namespace

std::unique_ptr<Display> openDisplay(const WindowSettings& settings, std::string& whyNot) {
  auto display = std::make_unique<WaylandDisplay>(settings);
  if (!display->open(whyNot)) return nullptr;
  return display;
}

}  // namespace dialclock::wayland
