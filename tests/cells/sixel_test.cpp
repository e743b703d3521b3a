// Sixel images of the screen, and the scale they are shown at.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::clockScreen;
using support::green;

// Decodes a sixel image into colour registers per pixel.
std::vector<int> decodeSixel(const std::string& data, int& width, int& height) {
  std::size_t i = data.find('q');
  EXPECT_NE(i, std::string::npos);
  ++i;
  EXPECT_EQ(data[i], '"');
  int pan = 0, pad = 0;
  std::sscanf(data.c_str() + i + 1, "%d;%d;%d;%d", &pan, &pad, &width, &height);
  std::vector<int> pixels(static_cast<std::size_t>(width * height), -1);
  int colour = 0, x = 0, band = 0;
  while (i < data.size()) {
    const char c = data[i];
    if (c == '\x1b') break;
    if (c == '#') {
      std::size_t used = 0;
      colour = std::stoi(data.substr(i + 1), &used);
      i += 1 + used;
      if (data[i] == ';') {  // a colour definition
        while (i < data.size() && data[i] != '#' && data[i] != '!' && (data[i] < '?' || data[i] > '~')) ++i;
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      std::size_t used = 0;
      repeat = std::stoi(data.substr(i + 1), &used);
      i += 1 + used;
    }
    const char s = data[i];
    if (s == '$') {
      x = 0;
    } else if (s == '-') {
      x = 0;
      ++band;
    } else if (s >= '?' && s <= '~') {
      for (int r = 0; r < repeat; ++r, ++x) {
        for (int k = 0; k < 6; ++k) {
          const int y = band * 6 + k;
          if ((((s - '?') >> k) & 1) != 0 && y < height && x < width) {
            pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width + x)] = colour;
          }
        }
      }
    }
    ++i;
  }
  return pixels;
}

TEST(SixelPicture, DecodesToTheScaledScreen) {
  GraphicsScreen s = clockScreen();
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(s, x, y, static_cast<int>(random() % 4));
  }
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
    const std::string image = sixelPicture(s, w, h);
    EXPECT_EQ(image.substr(image.size() - 2), "\x1b\\");
    EXPECT_NE(image.find("#1;2;0;67;0"), std::string::npos);  // green in percent
    int width = 0, height = 0;
    const std::vector<int> pixels = decodeSixel(image, width, height);
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        wrong += pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * w + x)] !=
                 getPixel(s, x * 320 / w, y * 200 / h);
      }
    }
    EXPECT_EQ(wrong, 0) << w;
  }
}

TEST(SixelScale, LargestThatFitsOnARealDisplay) {
  struct Case {
    const char* name;
    int screenWidth, rows, pixelWidth, pixelHeight;
    int scale;
  };
  const std::vector<Case> cases = {
      {"full HD, a line spared below", 320, 24, 1920, 1080, 4},
      {"wide screen mode", 640, 24, 1920, 1080, 2},
      {"no pixel size reported", 320, 24, 0, 0, 0},
      {"too small for the screen", 320, 24, 300, 600, 0},
      {"the largest displays", 320, 60, 7680, 4320, 17},
      {"the largest displays on their side", 320, 60, 4320, 7680, 13},
      {"wider than any display", 320, 24, 7681, 1080, 0},
      {"larger both ways than any display", 320, 24, 4321, 4321, 0},
      {"the largest sizes a terminal can report", 320, 24, 65535, 65535, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sixelScale(c.screenWidth, c.rows, c.pixelWidth, c.pixelHeight), c.scale) << c.name;
  }
}

}  // namespace
}  // namespace dialclock
