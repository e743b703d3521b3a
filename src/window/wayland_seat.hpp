// The keyboards on a Wayland display's seats, read with xkbcommon in the
// layout each keyboard hands over: every key pressed, as the key it stands
// for (window/key_symbols.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "window/window_keys.hpp"

struct wl_registry;
struct xkb_context;

namespace dialclock::wayland {

class Seats {
 public:
  Seats();
  ~Seats();
  Seats(const Seats&) = delete;
  Seats& operator=(const Seats&) = delete;

  // A seat the registry announced, as its global name.
  void add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  // A global gone; nothing when it is no seat of these.
  void remove(std::uint32_t name);
  [[nodiscard]] bool empty() const { return seats_.empty(); }

  // The keys pressed since the last take, in order.
  std::vector<window::KeyPress> take();

  struct Seat;

 private:
  xkb_context* context_ = nullptr;
  std::vector<std::unique_ptr<Seat>> seats_;
  std::vector<window::KeyPress> pressed_;
};

}  // namespace dialclock::wayland
