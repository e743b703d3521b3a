// Reads a frame the window showed (a PPM the window host wrote, or an X
// window dump) and checks it against the screen it should show: the picture
// in the largest centred 4:3 rectangle, black around it, every screen pixel
// in its colour and no colour blended wherever the rectangle has room for
// one window pixel a screen pixel. Colours
// are compared at the bits the frame's pixels hold (5 or 6 a colour on a
// 15- or 16-bit display).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock::testing {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;           // rows top to bottom
  std::array<int, 3> bits{8, 8, 8};  // of red, green and blue that the pixels hold
  [[nodiscard]] Rgb at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PPM ("P6", maximum 255).
inline bool readPpm(const std::string& path, Frame& frame) {
  const auto bytes = readBytes(path);
  std::string head(bytes.begin(),
                   bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64)));
  std::istringstream in(head);
  std::string magic;
  int maxValue = 0;
  in >> magic >> frame.width >> frame.height >> maxValue;
  if (magic != "P6" || maxValue != 255 || frame.width <= 0 || frame.height <= 0) return false;
  const auto start = static_cast<std::size_t>(in.tellg()) + 1;
  const std::size_t count = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
  if (bytes.size() < start + 3 * count) return false;
  frame.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    frame.pixels[i] = {bytes[start + 3 * i], bytes[start + 3 * i + 1], bytes[start + 3 * i + 2]};
  }
  return true;
}

// An X window dump (xwd) of a true-colour window of 16, 24 or 32 bits a
// pixel.
inline bool readXwd(const std::string& path, Frame& frame) {
  const auto bytes = readBytes(path);
  const auto field = [&bytes](std::size_t i) -> std::uint32_t {
    const std::size_t o = 4 * i;
    if (bytes.size() < o + 4) return 0;
    return (std::uint32_t{bytes[o]} << 24) | (std::uint32_t{bytes[o + 1]} << 16) |
           (std::uint32_t{bytes[o + 2]} << 8) | std::uint32_t{bytes[o + 3]};
  };
  const std::uint32_t headerSize = field(0);
  if (field(1) != 7 || field(2) != 2) return false;  // version 7, ZPixmap
  frame.width = static_cast<int>(field(4));
  frame.height = static_cast<int>(field(5));
  const bool msbFirst = field(7) == 1;
  const std::uint32_t bitsPerPixel = field(11);
  const std::uint32_t bytesPerLine = field(12);
  const std::uint32_t masks[3] = {field(14), field(15), field(16)};
  const std::uint32_t colours = field(19);
  const std::size_t start = headerSize + 12 * std::size_t{colours};
  const std::size_t bytesPerPixel = bitsPerPixel / 8;
  if ((bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      bytes.size() < start + std::size_t{bytesPerLine} * static_cast<std::size_t>(frame.height)) {
    return false;
  }
  const auto channel = [](std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return std::uint8_t{0};
    while ((mask & 1) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    return static_cast<std::uint8_t>(((value & mask) * 255 + mask / 2) / mask);
  };
  for (int i = 0; i < 3; ++i) frame.bits[static_cast<std::size_t>(i)] = std::min(8, std::popcount(masks[i]));
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::size_t o = start + std::size_t{bytesPerLine} * static_cast<std::size_t>(y) +
                            bytesPerPixel * static_cast<std::size_t>(x);
      std::uint32_t v = 0;
      for (std::size_t b = 0; b < bytesPerPixel; ++b) {
        v = (v << 8) | bytes[o + (msbFirst ? b : bytesPerPixel - 1 - b)];
      }
      frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                   static_cast<std::size_t>(x)] = {channel(v, masks[0]), channel(v, masks[1]),
                                                   channel(v, masks[2])};
    }
  }
  return true;
}

inline bool readFrame(const std::string& path, Frame& frame) {
  return path.size() > 4 && path.substr(path.size() - 4) == ".xwd" ? readXwd(path, frame)
                                                                   : readPpm(path, frame);
}

// Empty when the frame shows the screen as it should; otherwise what is wrong.
inline std::string checkFrame(const Frame& frame, const GraphicsScreen& screen) {
  std::ostringstream why;
  const int frameWidth = frame.width;
  const int frameHeight = frame.height;
  // The largest 4:3 rectangle, centred.
  int w = frameWidth;
  int h = (frameWidth * 3 + 2) / 4;
  if (frameWidth * 3 > frameHeight * 4) {
    h = frameHeight;
    w = (frameHeight * 4 + 1) / 3;
  }
  const int left = (frameWidth - w) / 2;
  const int top = (frameHeight - h) / 2;
  // A colour as the frame holds it, and the frame's pixel (x, y) so.
  const auto held = [&frame](Rgb c) {
    return Rgb{static_cast<std::uint8_t>(c.r >> (8 - frame.bits[0])),
               static_cast<std::uint8_t>(c.g >> (8 - frame.bits[1])),
               static_cast<std::uint8_t>(c.b >> (8 - frame.bits[2]))};
  };
  const auto at = [&frame, &held](int x, int y) { return held(frame.at(x, y)); };
  const Rgb black{0, 0, 0};
  const int sw = screen.mode == ScreenMode::Text ? 0 : screenWidth(screen);
  const int sh = screen.mode == ScreenMode::Text ? 0 : screenHeight(screen);
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      const bool inside = x >= left && x < left + w && y >= top && y < top + h;
      if ((!inside || sw == 0) && !(at(x, y) == black)) {
        why << "pixel (" << x << ", " << y << ") of the letterbox is not black";
        return why.str();
      }
    }
  }
  // Below one window pixel per screen pixel (the smallest windows) the
  // picture is only shrunk; only its place is checked.
  if (sw == 0 || w < sw || h < sh) return {};
  // Enlarged, every screen pixel covers whole window pixels, the one at its
  // centre among them.
  const bool everyPixelWhole = w >= sw && h >= sh;
  std::set<std::uint32_t> palette;
  for (int c = 0; c < (screen.mode == ScreenMode::FourColour ? 4 : 2); ++c) {
    const Rgb rgb = held(shownColour(screen, c));
    palette.insert((std::uint32_t{rgb.r} << 16) | (std::uint32_t{rgb.g} << 8) | rgb.b);
  }
  // Every screen pixel at the centre of the area it covers.
  for (int y = 0; y < sh && everyPixelWhole; ++y) {
    for (int x = 0; x < sw; ++x) {
      const int fx = left + static_cast<int>((2L * x + 1) * w / (2L * sw));
      const int fy = top + static_cast<int>((2L * y + 1) * h / (2L * sh));
      const Rgb want = held(shownColour(screen, getPixel(screen, x, y)));
      if (!(at(fx, fy) == want)) {
        const Rgb got = at(fx, fy);
        why << "screen pixel (" << x << ", " << y << ") shows " << int{got.r} << "," << int{got.g} << ","
            << int{got.b} << " at (" << fx << ", " << fy << "), expected " << int{want.r} << ","
            << int{want.g} << "," << int{want.b};
        return why.str();
      }
    }
  }
  // Sharp edges: no blended colours at all.
  long blended = 0;
  for (int y = top; y < top + h; ++y) {
    for (int x = left; x < left + w; ++x) {
      const Rgb p = at(x, y);
      if (palette.count((std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b) == 0) ++blended;
    }
  }
  if (blended > 0) {
    why << blended << " blended pixels";
    return why.str();
  }
  return {};
}

}  // namespace dialclock::testing
