#include "window/wayland_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "window/wayland_connection.hpp"

namespace dialclock::wayland {

using window::Rect;
using window::Size;

namespace {

// Buffers kept at most: the one shown, one the compositor has yet to hand
// back, and the one drawn into.
constexpr std::size_t maxBuffers = 3;
// Changed parts a buffer is owed before it is brought up to date whole.
constexpr std::size_t maxOwed = 64;

void ignoreGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

// Copies the rows of part from one frame into another of the same size.
void copyPart(std::uint8_t* to, int toPitch, const std::uint8_t* from, int fromPitch, Size size, Rect part) {
  const int x0 = std::clamp(part.x, 0, size.width);
  const int x1 = std::clamp(part.x + part.width, x0, size.width);
  const int y0 = std::clamp(part.y, 0, size.height);
  const int y1 = std::clamp(part.y + part.height, y0, size.height);
  const auto bytes = static_cast<std::size_t>(x1 - x0) * 4;
  if (bytes == 0) return;
  for (int y = y0; y < y1; ++y) {
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toPitch + static_cast<std::ptrdiff_t>(x0) * 4,
                from + static_cast<std::ptrdiff_t>(y) * fromPitch + static_cast<std::ptrdiff_t>(x0) * 4,
                bytes);
  }
}

}  // namespace

struct Output::Buffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* memory = nullptr;
  std::size_t bytes = 0;
  Size size;
  int pitch = 0;
  bool busy = false;  // with the compositor
  // What the buffer lacks of the frame: all of it, or the parts listed.
  bool wholeOwed = true;
  std::vector<Rect> owed;

  void owe(const std::vector<Rect>& changed, bool whole) {
    if (wholeOwed) return;
    if (whole || owed.size() + changed.size() > maxOwed) {
      wholeOwed = true;
      owed.clear();
      return;
    }
    owed.insert(owed.end(), changed.begin(), changed.end());
  }
};

namespace {

void bufferReleased(void* data, wl_buffer*) {
  static_cast<Output::Buffer*>(data)->busy = false;
}
const wl_buffer_listener bufferListener{bufferReleased};

void takeShm(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto** shm = static_cast<wl_shm**>(data);
  if (*shm == nullptr && std::string_view(interface) == wl_shm_interface.name) {
    *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}
const wl_registry_listener shmListener{takeShm, ignoreGlobalRemoved};

}  // namespace

std::unique_ptr<Output> Output::open(wl_display* display, wl_surface* surface, std::string& whyNot) {
  std::unique_ptr<Output> out(new Output);
  out->display_ = display;
  out->surface_ = surface;
  // The buffers' answers go to a queue of this output's own, apart from
  // the window's events, and are taken when it draws.
  out->queue_ = wl_display_create_queue(display);
  if (out->queue_ != nullptr) out->wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (out->wrapper_ == nullptr) {
    whyNot = "cannot set up the Wayland buffers";
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(out->wrapper_), out->queue_);
  out->registry_ = wl_display_get_registry(out->wrapper_);
  if (out->registry_ != nullptr) {
    wl_registry_add_listener(out->registry_, &shmListener, &out->shm_);
    roundtrip(display, out->wrapper_, out->queue_, answerLimitMs);
  }
  if (out->shm_ == nullptr) {
    whyNot = "the Wayland display offers no shared memory";
    return nullptr;
  }
  out->damageInBuffer_ =
      wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
  return out;
}

Output::~Output() {
  while (!buffers_.empty()) drop(buffers_.size() - 1);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (wrapper_ != nullptr) wl_proxy_wrapper_destroy(wrapper_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

// A buffer the compositor still holds may be let go of, as long as its
// memory is not written again: the compositor keeps what it shows.
void Output::drop(std::size_t index) {
  Buffer* b = buffers_[index].get();
  if (b == shown_) shown_ = nullptr;
  if (b == drawn_) drawn_ = nullptr;
  if (b->buffer != nullptr) wl_buffer_destroy(b->buffer);
  if (b->memory != nullptr) munmap(b->memory, b->bytes);
  buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Output::takeAnswers() {
  // What has come in on the connection and was not read yet, without
  // waiting for more. The window's own events this reads are taken before
  // it next waits.
  readEvents(display_, queue_, 0);
}

Output::Buffer* Output::freeBuffer(Size size) {
  takeAnswers();
  for (std::size_t i = buffers_.size(); i-- > 0;) {
    if (!(buffers_[i]->size == size)) drop(i);
  }
  for (const auto& b : buffers_) {
    if (!b->busy) return b.get();
  }
  if (buffers_.size() >= maxBuffers) {
    // A compositor slow to hand them back: the oldest not shown is dropped.
    for (std::size_t i = 0; i < buffers_.size(); ++i) {
      if (buffers_[i].get() != shown_) {
        drop(i);
        break;
      }
    }
  }
  const int pitch = size.width * 4;
  const std::size_t bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(size.height);
  if (size.width <= 0 || size.height <= 0 || bytes > INT32_MAX) return nullptr;
  const int fd = memfd_create("dialclock-frame", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // The memory is taken now, so that running short of it fails here rather
  // than when a page is first written.
  const auto length = static_cast<off_t>(bytes);
  if (ftruncate(fd, length) != 0 || (fallocate(fd, 0, 0, length) != 0 && errno != EOPNOTSUPP)) {
    close(fd);
    return nullptr;
  }
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto b = std::make_unique<Buffer>();
  b->memory = static_cast<std::uint8_t*>(memory);
  b->bytes = bytes;
  b->size = size;
  b->pitch = pitch;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
  close(fd);
  if (pool != nullptr) {
    b->buffer = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, pitch, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
  }
  if (b->buffer == nullptr) {
    munmap(memory, bytes);
    return nullptr;
  }
  wl_buffer_add_listener(b->buffer, &bufferListener, b.get());
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

std::optional<Output::Target> Output::next(Size size) {
  drawn_ = nullptr;
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  Buffer* b = freeBuffer(size);
  if (b == nullptr) return std::nullopt;
  drawn_ = b;
  const window::Frame frame{b->memory, b->pitch, size};
  // The frame shown last is read, never written: the compositor may still
  // read it too.
  if (b != shown_ && (b->wholeOwed || !b->owed.empty())) {
    if (shown_ == nullptr || !(shown_->size == size)) return Target{frame, true};
    if (b->wholeOwed) {
      copyPart(b->memory, b->pitch, shown_->memory, shown_->pitch, size, {0, 0, size.width, size.height});
    } else {
      for (const Rect& part : b->owed)
        copyPart(b->memory, b->pitch, shown_->memory, shown_->pitch, size, part);
    }
  }
  b->wholeOwed = false;
  b->owed.clear();
  return Target{frame, false};
}

void Output::commit(const std::vector<Rect>& changed, bool whole) {
  Buffer* b = std::exchange(drawn_, nullptr);
  if (b == nullptr) return;
  whole = whole || shown_ == nullptr || !(shown_->size == b->size);
  if (!whole && changed.empty()) return;  // the compositor shows it already
  for (const auto& other : buffers_) {
    if (other.get() != b) other->owe(changed, whole);
  }
  b->wholeOwed = false;
  b->owed.clear();
  wl_surface_attach(surface_, b->buffer, 0, 0);
  if (!damageInBuffer_) {
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  } else if (whole) {
    wl_surface_damage_buffer(surface_, 0, 0, b->size.width, b->size.height);
  } else {
    for (const Rect& part : changed)
      wl_surface_damage_buffer(surface_, part.x, part.y, part.width, part.height);
  }
  wl_surface_commit(surface_);
  b->busy = true;
  shown_ = b;
  // Sent without waiting; what the socket does not take now goes with the
  // next look at the connection.
  wl_display_flush(display_);
}

const std::uint8_t* Output::shownPixels() const {
  return shown_ != nullptr ? shown_->memory : nullptr;
}
int Output::shownPitch() const {
  return shown_ != nullptr ? shown_->pitch : 0;
}
Size Output::shownSize() const {
  return shown_ != nullptr ? shown_->size : Size{};
}

}  // namespace dialclock::wayland
