// The screen as a sixel image, and the scale it is shown at.
#include "cells/cells.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dialclock {

int sixelScale(int screenWidth, int rows, int pixelWidth, int pixelHeight) {
  if (screenWidth <= 0 || rows <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return 0;
  // A terminal larger than the largest displays (7680 x 4320, either way up)
  // reports no real size; a picture for it would take minutes to make.
  constexpr int longestSide = 7680, shortestSide = 4320;
  if (std::max(pixelWidth, pixelHeight) > longestSide || std::min(pixelWidth, pixelHeight) > shortestSide)
    return 0;
  const int cellHeight = pixelHeight / rows;
  return std::max(0, std::min(pixelWidth / screenWidth, (pixelHeight - cellHeight) / (screenWidth * 3 / 4)));
}

std::string sixelPicture(const GraphicsScreen& s, int width, int height) {
  const int sourceWidth = screenWidth(s), sourceHeight = screenHeight(s);
  std::string out = "\x1bP0;1;0q\"1;1;";
  appendNumber(out, width);
  out += ';';
  appendNumber(out, height);
  const int colourCount = s.mode == ScreenMode::TwoColour ? 2 : 4;
  for (int c = 0; c < colourCount; ++c) {
    const Rgb rgb = shownColour(s, c);
    const auto percent = [](int v) { return static_cast<int>(std::lround(v * 100.0 / 255.0)); };
    out += '#';
    appendNumber(out, c);
    out += ";2;";
    appendNumber(out, percent(rgb.r));
    out += ';';
    appendNumber(out, percent(rgb.g));
    out += ';';
    appendNumber(out, percent(rgb.b));
  }
  std::vector<int> sourceX(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) sourceX[static_cast<std::size_t>(x)] = x * sourceWidth / width;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
  for (int band = 0; band * 6 < height; ++band) {
    bool firstColour = true;
    for (int c = 0; c < colourCount; ++c) {
      bool present = false;
      for (int x = 0; x < width; ++x) {
        std::uint8_t b = 0;
        for (int k = 0; k < 6 && band * 6 + k < height; ++k) {
          const int y = (band * 6 + k) * sourceHeight / height;
          if (getPixel(s, sourceX[static_cast<std::size_t>(x)], y) == c)
            b = static_cast<std::uint8_t>(b | 1 << k);
        }
        bits[static_cast<std::size_t>(x)] = b;
        present = present || b != 0;
      }
      if (!present) continue;
      if (!firstColour) out += '$';
      firstColour = false;
      out += '#';
      appendNumber(out, c);
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && bits[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + run)] ==
                                      bits[static_cast<std::size_t>(x)])
          ++run;
        const char ch = static_cast<char>(63 + bits[static_cast<std::size_t>(x)]);
        if (run > 3) {
          out += '!';
          appendNumber(out, run);
          out += ch;
        } else {
          out.append(static_cast<std::size_t>(run), ch);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
  return out;
}

}  // namespace dialclock
