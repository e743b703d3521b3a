// The window's picture on the X server: a pixmap of the server's that holds
// it, from which the window is painted whenever the server exposes it, and
// the memory the picture is drawn into on its way there. That memory is
// shared with the server where it offers shared memory and runs on this
// machine, so that sending a part of it sends only the part's place (the
// server is not asked to say when it has read it: no answer wakes the
// program); otherwise it is the program's own, its pixels sent in image
// requests.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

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
  // Nothing is sent: the server lets go of the pixmap with the connection.
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  [[nodiscard]] const window::PixelLayout& layout() const { return layout_; }
  [[nodiscard]] bool shared() const { return segment_ != 0; }
  // Memory for a picture of that size, made anew (with the pixmap) when the
  // size changes; no pixels when it cannot be had.
  window::Frame frame(window::Size size);
  // Whether the last frame() made the memory and the pixmap anew: all of
  // the picture is to be drawn and sent.
  [[nodiscard]] bool madeAnew() const { return madeAnew_; }
  // Sends the parts of the frame drawn anew to the pixmap and paints them
  // into the window, the picture's top left corner at (left, top); not
  // flushed.
  void put(std::span<const window::Rect> parts, int left, int top);
  // Paints the part of the picture into the window from the pixmap.
  void show(const window::Rect& part, int left, int top);
  // The frame's pixels as last drawn.
  [[nodiscard]] window::FramePixels pixels() const;

 private:
  Frames(xcb_connection_t* connection, xcb_window_t window, std::uint8_t depth, int pad,
         const window::PixelLayout& layout);
  bool makeShared(std::size_t bytes);
  void dropMemory(bool tellServer);
  void upload(const window::Rect& part);

  xcb_connection_t* connection_;
  xcb_window_t window_;
  xcb_gcontext_t gc_;
  std::uint8_t depth_;
  int pad_;  // bytes a row is padded to
  window::PixelLayout layout_;
  bool shareable_ = false;  // the server maps memory it is given
  window::Size size_{};
  int pitch_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  // The frame's memory, mapped: shared with the server, or the program's own.
  std::uint8_t* mapped_ = nullptr;
  std::size_t mappedBytes_ = 0;
  std::uint32_t segment_ = 0;  // the server's name for the shared memory
  bool madeAnew_ = false;
};

}  // namespace dialclock::x11
