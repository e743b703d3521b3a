/*
 * Waits for Wayland events with a time limit, on the default queue or a given one. roundtrip sends
 * a sync request and has readUntil repeat readEvents until the answer sets a flag. False from
 * readEvents means the connection failed; from the other two it can also mean that time ran out.
 */
#include "window/wayland_connection.hpp"

#include <poll.h>
#include <time.h>
#include <wayland-client.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "system/wait_set.hpp"

namespace dialclock::wayland {

namespace {

int prepareRead(wl_display* display, wl_event_queue* queue) {
  return queue != nullptr ? wl_display_prepare_read_queue(display, queue) : wl_display_prepare_read(display);
}

int dispatchPending(wl_display* display, wl_event_queue* queue) {
  return queue != nullptr ? wl_display_dispatch_queue_pending(display, queue)
                          : wl_display_dispatch_pending(display);
}

std::int64_t monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void noteDone(void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/) {
  *static_cast<bool*>(data) = true;
}
const wl_callback_listener syncListener{noteDone};

}  // namespace

bool readEvents(wl_display* display, wl_event_queue* queue, int timeoutMs) {
  // What was read before is taken first.
  while (prepareRead(display, queue) != 0) {
    if (dispatchPending(display, queue) < 0) return false;
  }
  std::array<pollfd, 1> fd{{{wl_display_get_fd(display), POLLIN, 0}}};
  // The read is announced by now: each path below must read or cancel it, or other threads reading
  // this display would stay blocked.
  if (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display);
      return false;
    }
    // The socket is full, so room to write ends the sleep too; the next pass flushes the rest.
    fd[0].events |= POLLOUT;
  }
  try {
    sleepOn(fd, -1, -1, timeoutMs);
  } catch (const std::system_error&) {
    fd[0].revents = 0;  // nothing read now; the host's own wait reports the failure
  }
  if ((fd[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return dispatchPending(display, queue) >= 0;
}

bool readUntil(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done, int timeoutMs) {
  const std::int64_t deadline = monotonicMs() + timeoutMs;
  while (!done()) {
    const std::int64_t left = deadline - monotonicMs();
    // Other events may end a pass early: of 1000 ms with 300 gone, the next waits at most 700.
    if (left <= 0 || !readEvents(display, queue, static_cast<int>(left))) return false;
  }
  return true;
}

bool roundtrip(wl_display* display, wl_display* proxy, wl_event_queue* queue, int timeoutMs) {
  bool answered = false;
  // The callback inherits the queue of proxy, which must be the one dispatched here.
  wl_callback* callback = wl_display_sync(proxy);
  if (callback == nullptr) return false;
  wl_callback_add_listener(callback, &syncListener, &answered);
  const bool inTime = readUntil(
      display, queue, [&answered] { return answered; }, timeoutMs);
  // Destroyed even when late, as its listener data points at the local flag.
  wl_callback_destroy(callback);
  return inTime;
}

}  // namespace dialclock::wayland
