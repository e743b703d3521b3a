// The window's pictures on a Wayland desktop: shared-memory buffers of the
// window's surface, without an OpenGL stack. The window draws each frame
// straight into a buffer the compositor has handed back, which this brings
// up to date with the frame shown before, and hands it to the compositor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/window_layout.hpp"
#include "window/window_picture.hpp"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_surface;

namespace dialclock::wayland {

// The frames handed to one surface. A compositor may read a buffer for as
// long as it shows it, so each frame is drawn into a buffer it has handed
// back, which is first brought up to date with what changed since it was
// last shown; the surface is told only of the parts that changed. Buffers
// are 32-bit pixels, 0xXXRRGGBB in the machine's byte order.
class Output {
 public:
  // On the surface of the display's window; nullptr with the reason when
  // the display offers no shared memory.
  static std::unique_ptr<Output> open(wl_display* display, wl_surface* surface, std::string& whyNot);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // The memory to draw the next frame into, of that size: it holds the
  // frame shown last, or is to be drawn whole (then whole). None when no
  // buffer could be had; the next try may have one.
  struct Target {
    window::Frame frame;
    bool whole = false;
  };
  std::optional<Target> next(window::Size size);
  // Hands the frame drawn since next to the compositor: the parts in
  // changed, or all of it with whole.
  void commit(const std::vector<window::Rect>& changed, bool whole);

  // Takes what the compositor has said of the buffers (those it has handed
  // back), from what has come on the connection; never waits.
  void takeAnswers();

  // The pixels last handed over (nullptr before the first), rows
  // shownPitch() bytes apart.
  [[nodiscard]] const std::uint8_t* shownPixels() const;
  [[nodiscard]] int shownPitch() const;
  [[nodiscard]] window::Size shownSize() const;

  struct Buffer;

 private:
  Output() = default;
  Buffer* freeBuffer(window::Size size);
  void drop(std::size_t index);

  wl_display* display_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // the display, its answers on queue_
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* shown_ = nullptr;
  Buffer* drawn_ = nullptr;      // handed out by next, not yet committed
  bool damageInBuffer_ = false;  // the surface takes damage in buffer pixels
};

}  // namespace dialclock::wayland
