// The screen drawn into memory of the window's size, in the display's own
// pixels: enlarged, each screen pixel as a block of whole window pixels,
// sharp, the blocks one pixel apart in size at most; shrunk, by area
// (window/window_layout.hpp). A draw after a present paints only the 8 x 8 blocks of the
// screen that changed, and tells which parts of the frame it painted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/host.hpp"
#include "window/window_layout.hpp"

namespace dialclock::window {

// Where a pixel of a frame keeps its colours: true colour, each colour a
// run of bits in a value of two, three or four bytes (kept in the machine's
// byte order).
struct PixelLayout {
  int bytes = 0;  // 0: no layout the picture can be drawn in
  std::array<int, 3> shift{};
  std::array<int, 3> bits{};
  std::uint32_t opaque = 0;  // bits always set: the alpha of a 32-bit visual

  // From the masks of red, green and blue; none when they are not runs of 1
  // to 16 bits that fit the pixel.
  static PixelLayout of(int bytes, const std::array<std::uint32_t, 3>& masks, std::uint32_t opaque);

  // A colour as a pixel value, and back: each colour's 8 bits repeated from
  // the top to fill its bits (cut to its high bits when it has fewer).
  [[nodiscard]] std::uint32_t pack(const Rgb& c) const;
  [[nodiscard]] Rgb unpack(std::uint32_t value) const;
  // A pixel value of `bytes` bytes into memory, and back, in the machine's
  // byte order (a pixel of three bytes too, as the X library keeps it).
  void store(std::uint8_t* at, std::uint32_t value) const;
  [[nodiscard]] std::uint32_t load(const std::uint8_t* at) const;
  friend bool operator==(const PixelLayout&, const PixelLayout&) = default;
};

// The memory of a frame to draw into, rows pitch bytes apart.
struct Frame {
  std::uint8_t* pixels = nullptr;
  int pitch = 0;
  Size size;
};

// Pixels of a frame as they lie in memory, rows pitch bytes apart.
struct FramePixels {
  const std::uint8_t* pixels = nullptr;
  int pitch = 0;
  Size size;
};

// The frame as a binary PPM picture, its pixels read in layout.
std::vector<std::uint8_t> ppmOf(const FramePixels& frame, const PixelLayout& layout);
// The same with the frame's top left corner at (left, top) of a black
// picture of the canvas' size.
std::vector<std::uint8_t> ppmOf(const FramePixels& frame, const PixelLayout& layout, Size canvas, int left,
                                int top);

// The parts of a frame a draw painted: all of it, or the rectangles listed.
struct Drawn {
  bool whole = false;
  std::vector<Rect> parts;
};

class Picture {
 public:
  // The screen to show from now on (its mode, colours and memory).
  void take(const GraphicsScreen& screen);
  // The screen taken last.
  [[nodiscard]] const GraphicsScreen& shown() const { return shown_; }
  // Whether it has been drawn since it was first taken.
  [[nodiscard]] bool drawn() const { return drawnValid_; }

  // Draws the screen taken last into the frame, whose pixels are in layout:
  // all of it with whole, and when the frame's size or layout or the
  // screen's mode or colours have changed since the last draw; otherwise
  // the blocks that changed. Nothing for an unchanged text display.
  std::optional<Drawn> draw(const Frame& frame, const PixelLayout& layout, bool whole);

 private:
  // Whether the next draw into a frame of that size and layout must be whole;
  // when it must, the sampling is set up for it.
  bool reshape(Size output, const PixelLayout& layout);
  void drawWhole(const Frame& frame);
  void drawChangedBlocks(const Frame& frame);
  void paint(const Frame& frame, int x0, int y0, int x1, int y1);
  template <int Bytes>
  void paintPixels(const Frame& frame, int j0, int j1, int k0, int k1);
  const std::vector<Rgb>& acrossLine(int sourceRow, int j0, int j1);

  GraphicsScreen shown_{};  // as last taken
  // The screen memory as drawn into the frame.
  std::array<std::uint8_t, pixelStoreSize> drawnStore_{};
  bool drawnValid_ = false;  // false: the next draw covers the whole frame
  PixelLayout layout_;       // of the frame drawn into
  Size output_{};
  Rect rect_{};
  Size source_{};
  Sampling columns_;
  Sampling rows_;
  // For each screen column and row, the first and last window pixel whose
  // taps reach it.
  std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
  std::array<Rgb, 4> colours_{};
  std::vector<Rect> changed_;
  // Screen rows stretched across, kept while a part is painted.
  struct Line {
    int row = -1;
    int j0 = 0;
    int j1 = 0;
    std::vector<Rgb> pixels;
  };
  std::array<Line, 8> lines_;
  std::size_t nextLine_ = 0;
  std::array<std::uint8_t, 640> colourNumbers_{};  // of the screen row stretched last
};

}  // namespace dialclock::window
