// The outputs (screens) of a Wayland display: each one's scale and size,
// and those the window's surface is on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "window/window_layout.hpp"

struct wl_output;
struct wl_registry;

namespace dialclock::wayland {

class Screens {
 public:
  Screens();
  ~Screens();
  Screens(const Screens&) = delete;
  Screens& operator=(const Screens&) = delete;

  // An output the registry announced, as its global name.
  void add(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  // A global gone; nothing when it is no output of these.
  void remove(std::uint32_t name);

  // The window's surface went onto an output, or off it.
  void entered(wl_output* output);
  void left(wl_output* output);

  // The scale the window's buffers are drawn at: the largest of the outputs
  // the surface is on, else of all outputs (1 without any).
  [[nodiscard]] int scale() const;
  // The size of the first output in its own points (its pixels over its
  // scale); none (0 x 0) before the display has told it.
  [[nodiscard]] window::Size firstSize() const;
  // The largest output's pixels, each way; none (0 x 0) without any.
  [[nodiscard]] window::Size largestPixels() const;

  struct Screen;

 private:
  std::vector<std::unique_ptr<Screen>> screens_;
};

}  // namespace dialclock::wayland
