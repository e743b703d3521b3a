// Where the window shows the picture and how big the first window is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "window/window_layout.hpp"

namespace dialclock {
namespace window {
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const Size& s, std::ostream* os) {
  *os << s.width << " x " << s.height;
}
// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
}
}  // namespace window

namespace {

using window::Rect;
using window::Size;

TEST(WindowLayout, PictureIsTheLargestCentred4To3Rectangle) {
  struct Case {
    Size output;
    Rect expected;
  };
  // For 320 x 200 the height is the limit: 200 * 4 / 3 is 266.67, rounded to 267, and the 53
  // columns left over put x at 53 / 2 = 26. An output of no size gives an empty rectangle.
  const std::vector<Case> cases = {
      {{960, 720}, {0, 0, 960, 720}},     // exactly 4:3
      {{1280, 720}, {160, 0, 960, 720}},  // wide: bars left and right
      {{800, 800}, {0, 100, 800, 600}},   // tall: bars above and below
      {{320, 200}, {26, 0, 267, 200}},    // the smallest window
      {{321, 241}, {0, 0, 321, 241}},     // 240.75 rounds to 241
      {{0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::pictureRect(c.output), c.expected) << c.output.width << " x " << c.output.height;
  }
}

TEST(WindowLayout, PictureIsNeverLargerThanTheScreenWhateverTheWindow) {
  struct Case {
    Size output;
    Size largest;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {{960, 720}, {1280, 1024}, {0, 0, 960, 720}},               // within the screen: as ever
      {{1280, 720}, {1280, 1024}, {160, 0, 960, 720}},            // letterboxed as ever
      {{32767, 32767}, {1280, 1024}, {15743, 15903, 1280, 960}},  // the screen's 4:3, centred
      {{20000, 300}, {1280, 1024}, {9800, 0, 400, 300}},          // wide beyond the screen
      {{2000, 2000}, {8192, 8192}, {0, 250, 2000, 1500}},         // a bound beyond the window
      {{0, 0}, {1280, 1024}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::pictureRectWithin(c.output, c.largest), c.expected)
        << c.output.width << " x " << c.output.height;
  }
}

TEST(WindowLayout, PictureFitsTouchesTwoSidesAndKeepsItsShapeAtEverySize) {
  // The steps of 7 and 5 mix odd and even sizes and both kinds of bars without trying every pair.
  for (int w = 1; w <= 700; w += 7) {
    for (int h = 1; h <= 700; h += 5) {
      const Rect r = window::pictureRect({w, h});
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
      ASSERT_GE(r.x, 0);
      ASSERT_GE(r.y, 0);
      ASSERT_LE(r.x + r.width, w);
      ASSERT_LE(r.y + r.height, h);
      // Touching both sides in one direction is what makes the picture the largest that fits.
      ASSERT_TRUE(r.width == w || r.height == h);
      // Integer division sends an odd spare pixel to the right or the bottom: 53 spare columns
      // become 26 on the left and 27 on the right.
      ASSERT_EQ(r.x, (w - r.width) / 2);
      ASSERT_EQ(r.y, (h - r.height) / 2);
      // Within rounding of one pixel of 4:3.
      ASSERT_LE(std::abs(3 * r.width - 4 * r.height), 4);
    }
  }
}

// All taps lie in one array, and those of window pixel j run from begin[j] up to, but not
// including, begin[j + 1]. So begin has one entry more than there are pixels, and writing the test
// as j + 1 < size keeps an empty begin from wrapping below zero.
std::vector<std::vector<window::Tap>> tapsOf(const window::Sampling& s) {
  std::vector<std::vector<window::Tap>> out;
  for (std::size_t j = 0; j + 1 < s.begin.size(); ++j) {
    out.emplace_back(s.taps.begin() + static_cast<std::ptrdiff_t>(s.begin[j]),
                     s.taps.begin() + static_cast<std::ptrdiff_t>(s.begin[j + 1]));
  }
  return out;
}

// A tap is a source pixel and its weight, with 256 for the whole window pixel. From three to two,
// each window pixel covers 1.5 screen pixels: the full one weighs 256 / 1.5 = 170.67, rounded to
// 171, and the half one gets the remaining 85.
TEST(WindowLayout, EachWindowPixelTakesTheScreenPixelsItCoversByArea) {
  using T = std::vector<window::Tap>;
  // Two screen pixels over three window pixels: the middle one is half each.
  EXPECT_EQ(tapsOf(window::areaSampling(2, 3)),
            (std::vector<T>{{{0, 256}}, {{0, 128}, {1, 128}}, {{1, 256}}}));
  // A whole-number enlargement repeats pixels and mixes none.
  EXPECT_EQ(tapsOf(window::areaSampling(2, 4)),
            (std::vector<T>{{{0, 256}}, {{0, 256}}, {{1, 256}}, {{1, 256}}}));
  // Shrinking: three screen pixels into two window pixels.
  EXPECT_EQ(tapsOf(window::areaSampling(3, 2)), (std::vector<T>{{{0, 171}, {1, 85}}, {{1, 85}, {2, 171}}}));
}

TEST(WindowLayout, EnlargedPicturesMixAtMostOneWindowPixelAtEachPixelEdge) {
  for (const int screen : {200, 320, 640}) {
    // The range starts at one to one and goes a little past four times the size; steps of 13
    // mostly land on sizes that are no whole multiple.
    for (int window = screen; window <= 4 * screen + 7; window += 13) {
      const auto taps = tapsOf(window::areaSampling(screen, window));
      ASSERT_EQ(taps.size(), static_cast<std::size_t>(window));
      int mixed = 0;
      int last = 0;
      for (const auto& t : taps) {
        int sum = 0;
        for (const auto& tap : t) sum += tap.weight;
        // Weights that add up to exactly 256 keep an area of one colour at that colour, with no
        // rounding loss.
        ASSERT_EQ(sum, 256) << screen << " -> " << window;
        // When enlarging, a window pixel is no wider than a screen pixel, so it can cross one edge
        // at most.
        ASSERT_LE(t.size(), 2u);
        ASSERT_GE(t.front().source, last);  // in order, none skipped
        ASSERT_LE(t.front().source, last + 1);
        last = t.back().source;
        if (t.size() == 2) ++mixed;
      }
      EXPECT_EQ(last, screen - 1);
      // A row of 320 screen pixels has 319 inner edges, and each edge falls inside at most one
      // window pixel, so more than 319 mixed ones would mean needless blur.
      EXPECT_LE(mixed, screen - 1) << screen << " -> " << window;
    }
  }
}

TEST(WindowLayout, EnlargedPicturesShowEveryScreenPixelAsWholeWindowPixelsOfTwoWidthsAtMost) {
  for (const int screen : {200, 320, 640}) {
    for (int window = screen; window <= 4 * screen + 7; window += 13) {
      SCOPED_TRACE(std::to_string(screen) + " -> " + std::to_string(window));
      const auto taps = tapsOf(window::pictureSampling(screen, window));
      ASSERT_EQ(taps.size(), static_cast<std::size_t>(window));
      std::vector<int> run(static_cast<std::size_t>(screen), 0);
      int last = 0;
      for (const auto& t : taps) {
        ASSERT_EQ(t.size(), 1u);  // unmixed
        ASSERT_EQ(t.front().weight, 256);
        ASSERT_GE(t.front().source, last);  // in order, none skipped
        ASSERT_LE(t.front().source, last + 1);
        last = t.front().source;
        ++run[static_cast<std::size_t>(last)];
      }
      EXPECT_EQ(last, screen - 1);
      const auto [shortest, longest] = std::minmax_element(run.begin(), run.end());
      EXPECT_EQ(*shortest, window / screen);
      EXPECT_LE(*longest - *shortest, 1);
    }
  }
}

TEST(WindowLayout, ShrunkPicturesTakeTheScreenPixelsByArea) {
  for (const auto& [screen, window] : {std::pair{320, 200}, {640, 319}, {200, 150}, {3, 2}}) {
    const window::Sampling picture = window::pictureSampling(screen, window);
    const window::Sampling area = window::areaSampling(screen, window);
    EXPECT_EQ(picture.begin, area.begin) << screen << " -> " << window;
    EXPECT_EQ(picture.taps, area.taps) << screen << " -> " << window;
  }
}

TEST(WindowLayout, FirstWindowIsTheLargestWholeMultipleOf320By240ThatFitsComfortably) {
  struct Case {
    Size desktop;
    Size expected;
  };
  // The height decides in the larger cases: 1200 of 1400 is accepted, about 86 percent, while 1920
  // of 2120, about 91 percent, is passed over for 1680. The 300 x 200 desktop still gets 320 x
  // 240, larger than itself.
  const std::vector<Case> cases = {
      {{1280, 1024}, {960, 720}},   {{1920, 1050}, {960, 720}},  // 1280 x 960 would fill the height
      {{2560, 1400}, {1600, 1200}}, {{3840, 2120}, {2240, 1680}},
      {{800, 600}, {640, 480}},     {{300, 200}, {320, 240}},  // never below one multiple
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::firstWindowSize(c.desktop), c.expected) << c.desktop.width << " x " << c.desktop.height;
  }
}

}  // namespace
}  // namespace dialclock
