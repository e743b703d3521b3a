/*
 * Binds each announced output and keeps what its events tell of it, for the window to ask later.
 * The events come through one listener table whose data pointer is the screen's own record, so
 * mode and scale write straight into it. The surface's entering and leaving set a flag on the same
 * records, and the queries at the end work their answers out afresh from them.
 */
#include "window/wayland_screens.hpp"

#include <wayland-client.h>

#include <algorithm>

namespace dialclock::wayland {

using window::Size;

struct Screens::Screen {
  std::uint32_t name = 0;
  wl_output* output = nullptr;
  Size pixels;  // of the current mode
  int scale = 1;
  bool entered = false;  // the window's surface is on it

  Screen() = default;
  ~Screen() {
    if (output == nullptr) return;
    // The release request exists only from version 3 of the output; below that just the client's
    // own object is destroyed.
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output);
    } else {
      wl_output_destroy(output);
    }
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
};

namespace {

using Screen = Screens::Screen;

// The versions read: the scale came with 2, the release with 3.
constexpr std::uint32_t outputVersion = 3;

void geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
              const char*, const char*, std::int32_t) {}
void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
          std::int32_t) {
  // Modes that are not the current one are passed over, so the size stays 0 x 0 until the current
  // one is told.
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) static_cast<Screen*>(data)->pixels = {width, height};
}
void done(void*, wl_output*) {}
void scale(void* data, wl_output*, std::int32_t factor) {
  // The lower bound matters: firstSize divides by the scale, so it must not be 0.
  static_cast<Screen*>(data)->scale = std::clamp(factor, 1, 8);
}

void name(void*, wl_output*, const char*) {}
void description(void*, wl_output*, const char*) {}

// The entries stand in the protocol's event order; the last two events belong to version 4, above
// the version bound here.
const wl_output_listener outputListener{geometry, mode, done, scale, name, description};

}  // namespace

Screens::Screens() = default;
Screens::~Screens() = default;

void Screens::add(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  auto s = std::make_unique<Screen>();
  s->name = name;
  s->output = static_cast<wl_output*>(
      wl_registry_bind(registry, name, &wl_output_interface, std::min(version, outputVersion)));
  if (s->output == nullptr) return;
  // The listener keeps the record's bare address, which stays good when the vector grows because
  // the record is held by pointer.
  wl_output_add_listener(s->output, &outputListener, s.get());
  screens_.push_back(std::move(s));
}

void Screens::remove(std::uint32_t name) {
  std::erase_if(screens_, [name](const std::unique_ptr<Screen>& s) { return s->name == name; });
}

void Screens::entered(wl_output* output) {
  for (const auto& s : screens_) {
    if (s->output == output) s->entered = true;
  }
}

void Screens::left(wl_output* output) {
  for (const auto& s : screens_) {
    if (s->output == output) s->entered = false;
  }
}

int Screens::scale() const {
  int onSurface = 0;
  int any = 1;
  for (const auto& s : screens_) {
    any = std::max(any, s->scale);
    if (s->entered) onSurface = std::max(onSurface, s->scale);
  }
  // With outputs of scale 1 and 2 and the surface on the first alone, this gives 1; on neither, 2.
  return onSurface != 0 ? onSurface : any;
}

Size Screens::firstSize() const {
  if (screens_.empty()) return {};
  const Screen& s = *screens_.front();
  return {s.pixels.width / s.scale, s.pixels.height / s.scale};
}

Size Screens::largestPixels() const {
  Size largest;
  for (const auto& s : screens_) {
    // Width and height are taken apart: 1920 x 1200 and 2560 x 1080 give 2560 x 1200, which
    // neither output has.
    largest = {std::max(largest.width, s->pixels.width), std::max(largest.height, s->pixels.height)};
  }
  return largest;
}

}  // namespace dialclock::wayland
