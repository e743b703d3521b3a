// The memory the window's picture is drawn into, and how it reaches the
// window: shared with the X server where it offers shared memory and runs
// on this machine, so that a put sends only the rectangle's place;
// otherwise the program's own, its pixels sent in image requests.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window/window_layout.hpp"
#include "window/window_picture.hpp"

namespace dialclock::x11 {

class Frames {
 public:
  // For pictures in the window, which has the screen's root visual and
  // depth; nullptr with the reason when the picture cannot be drawn in its
  // pixels.
  static std::unique_ptr<Frames> open(xcb_connection_t* connection, const xcb_screen_t& screen,
                                      xcb_window_t window, bool local, std::string& whyNot);
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  [[nodiscard]] const window::PixelLayout& layout() const { return layout_; }
  [[nodiscard]] bool shared() const { return segment_ != 0; }
  // Memory for a frame of that size, made anew when the size changes; no
  // pixels when it cannot be had.
  window::Frame frame(window::Size size);
  // Sends the part of the frame to the window, the frame's top left corner
  // at (left, top) of the window; not flushed.
  void put(const window::Rect& part, int left, int top);
  // The frame's pixels as last drawn.
  [[nodiscard]] window::FramePixels pixels() const;

 private:
  Frames(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth, int pad,
         const window::PixelLayout& layout);
  bool makeShared(std::size_t bytes);
  void dropMemory();

  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_gcontext_t gc_;
  std::uint8_t depth_;
  int pad_;  // bytes a row is padded to
  window::PixelLayout layout_;
  bool shareable_ = false;  // the server maps memory it is given
  window::Size size_{};
  int pitch_ = 0;
  // The frame's memory: mapped and shared, or the program's own.
  std::uint8_t* mapped_ = nullptr;
  std::size_t mappedBytes_ = 0;
  std::uint32_t segment_ = 0;  // the server's name for the shared memory
  std::vector<std::uint8_t> own_;
};

}  // namespace dialclock::x11
