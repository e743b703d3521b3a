// The search for the clock's sixel image in a terminal's window dump.
#include "e2e/sixel_image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

namespace dialclock::testing {
namespace {

GraphicsScreen patternScreen() {
  GraphicsScreen s;
  setMode(s, 1);
  setColours(s, 1, 0);
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(s, x, y, static_cast<int>(random() % 4));
  }
  return s;
}

// A white frame with the screen's image at a scale, its top left at
// (left, top), every channel off by `off` as a sixel terminal may show it.
Frame frameWith(const GraphicsScreen& s, int width, int height, int scale, int left, int top, int off) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{255, 255, 255});
  const auto shift = [off](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v + off, 0, 255)); };
  const int w = 320 * scale, h = 240 * scale;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = shownColour(s, getPixel(s, x * 320 / w, y * 200 / h));
      frame.pixels[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(left + x)] = {shift(c.r), shift(c.g), shift(c.b)};
    }
  }
  return frame;
}

TEST(SixelImage, FoundAtItsPlaceAndScaleWithinThePercentRounding) {
  const GraphicsScreen s = patternScreen();
  struct Case {
    int width, height, scale, left, top, off;
  };
  for (const Case c :
       {Case{486, 318, 1, 81, 29, 2}, Case{726, 526, 2, 45, 16, -2}, Case{980, 740, 3, 0, 12, 1}}) {
    const auto match = findSixelImage(frameWith(s, c.width, c.height, c.scale, c.left, c.top, c.off), s);
    ASSERT_TRUE(match.has_value()) << c.scale;
    EXPECT_EQ(match->scale, c.scale);
    EXPECT_EQ(match->left, c.left);
    EXPECT_EQ(match->top, c.top);
    EXPECT_EQ(match->differing, 0) << c.scale;
    // Looked for at another scale alone, it is not found there.
    const auto other = findSixelImage(frameWith(s, c.width, c.height, c.scale, c.left, c.top, c.off), s, 2,
                                      c.scale == 1 ? 2 : 1);
    EXPECT_TRUE(!other.has_value() || other->differing > 0) << c.scale;
  }
}

TEST(SixelImage, CountsAndNamesThePixelsThatDiffer) {
  const GraphicsScreen s = patternScreen();
  Frame frame = frameWith(s, 726, 526, 2, 45, 16, 0);
  // Image pixels (5, 3) and (600, 470): one channel off by 3, one colour
  // another's.
  Rgb& first = frame.pixels[static_cast<std::size_t>(16 + 3) * 726 + 45 + 5];
  first.g = static_cast<std::uint8_t>(first.g < 128 ? first.g + 3 : first.g - 3);
  Rgb& second = frame.pixels[static_cast<std::size_t>(16 + 470) * 726 + 45 + 600];
  const int colour = getPixel(s, 600 / 2, 470 * 200 / 480);
  second = shownColour(s, (colour + 1) % 4);
  const auto match = findSixelImage(frame, s);
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->scale, 2);
  EXPECT_EQ(match->differing, 2);
  ASSERT_EQ(match->some.size(), 2U);
  EXPECT_EQ(match->some[0], std::make_pair(5, 3));
  EXPECT_EQ(match->some[1], std::make_pair(600, 470));
}

TEST(SixelImage, NoneInAFrameNarrowerThanTheImageOrWithoutIt) {
  const GraphicsScreen s = patternScreen();
  EXPECT_TRUE(findSixelImage(frameWith(s, 320, 240, 1, 0, 0, 0), s).has_value());
  Frame small;
  small.width = 319;
  small.height = 300;
  small.pixels.assign(std::size_t{319} * 300, Rgb{});
  EXPECT_FALSE(findSixelImage(small, s).has_value());
  // A terminal's blank window the size of a large xterm's.
  Frame blank;
  blank.width = 1926;
  blank.height = 1306;
  blank.pixels.assign(std::size_t{1926} * 1306, Rgb{255, 255, 255});
  EXPECT_FALSE(findSixelImage(blank, s).has_value());
}

}  // namespace
}  // namespace dialclock::testing
