// Reading a Wayland display's connection without ever waiting longer than
// asked: what is queued is sent (what the socket cannot take now goes once
// it can), then what the display has sent is read and the events of one
// queue are taken.
#pragma once

#include <functional>

struct wl_display;
struct wl_event_queue;

namespace dialclock::wayland {

// How long the display has for each answer the window waits for.
inline constexpr int answerLimitMs = 1000;

// Reads what the display sends within timeoutMs (0: only what has come
// already) and takes the events of queue (nullptr: the display's own
// queue); false when the connection is broken.
bool readEvents(wl_display* display, wl_event_queue* queue, int timeoutMs);

// Reads until done holds; false when it does not within timeoutMs, or the
// connection broke.
bool readUntil(wl_display* display, wl_event_queue* queue, const std::function<bool()>& done, int timeoutMs);

// Until the display has answered all that was sent before, its answer on
// queue; proxy is the display or a wrapper of it whose events go there.
bool roundtrip(wl_display* display, wl_display* proxy, wl_event_queue* queue, int timeoutMs);

}  // namespace dialclock::wayland
