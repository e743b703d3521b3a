// Sixel images of the screen, and the scale they are shown at.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "support/cell_pictures.hpp"
#include "support/sixel_canvas.hpp"

namespace dialclock {
namespace {

using support::clockScreen;
using support::green;

// The colour the whole width x height image of s shows at x, y.
Rgb imageColour(const GraphicsScreen& s, int width, int height, int x, int y) {
  return sixelShownColour(
      shownColour(s, getPixel(s, x * screenWidth(s) / width, y * screenHeight(s) / height)));
}

// Where the canvas differs from the whole image of s at its top left.
int wrongPixels(const support::SixelCanvas& canvas, const GraphicsScreen& s, int width, int height) {
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) wrong += canvas.at(x, y) != imageColour(s, width, height, x, y);
  }
  return wrong;
}

TEST(SixelPicture, DecodesToTheScaledScreen) {
  GraphicsScreen s = clockScreen();
  std::mt19937 random(7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(s, x, y, static_cast<int>(random() % 4));
  }
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
    const std::string image = sixelPicture(s, w, h);
    EXPECT_NE(image.find("\"1;1;" + std::to_string(w) + ";" + std::to_string(h)), std::string::npos);
    EXPECT_NE(image.find("#1;2;0;67;0"), std::string::npos);  // green in percent
    // On a terminal one cell larger each way, nothing shows beyond the image.
    support::SixelCanvas canvas(w + 1, h + 1, 1, 1);
    canvas.apply(image);
    ASSERT_EQ(canvas.strayBytes(), 0);
    EXPECT_EQ(wrongPixels(canvas, s, w, h), 0) << w;
    for (int x = 0; x <= w; ++x) EXPECT_EQ(canvas.at(x, h), support::SixelCanvas::blank);
  }
}

TEST(SixelArea, TheChangedAreasTurnTheImageBeforeIntoTheImageNow) {
  struct Case {
    int width, height, cellWidth, cellHeight;
  };
  std::mt19937 random(11);
  for (const Case& c : {Case{320, 240, 10, 20}, Case{640, 480, 9, 17}, Case{960, 720, 7, 13}}) {
    GraphicsScreen before = clockScreen();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) setPixel(before, x, y, static_cast<int>(random() % 4));
    }
    support::SixelCanvas canvas(c.width + c.cellWidth, c.height + c.cellHeight, c.cellWidth, c.cellHeight);
    canvas.apply(sixelPicture(before, c.width, c.height));
    for (int trial = 0; trial < 20; ++trial) {
      // A few strokes of pixels changed, as hands moving would.
      GraphicsScreen now = before;
      for (int stroke = 0; stroke < 3; ++stroke) {
        const int x0 = static_cast<int>(random() % 320), y0 = static_cast<int>(random() % 200);
        const int length = static_cast<int>(random() % 60);
        for (int k = 0; k < length; ++k)
          setPixel(now, x0 + k / 2, y0 + k, (getPixel(now, x0 + k / 2, y0 + k) + 1) % 4);
      }
      std::string bytes;
      for (const SixelArea& area :
           changedSixelAreas(before, now, c.width, c.height, c.cellWidth, c.cellHeight)) {
        // Each area is of whole cells, within the image.
        ASSERT_EQ(area.left % c.cellWidth, 0);
        ASSERT_EQ(area.top % c.cellHeight, 0);
        ASSERT_TRUE(area.width % c.cellWidth == 0 || area.left + area.width == c.width);
        ASSERT_TRUE(area.height % c.cellHeight == 0 || area.top + area.height == c.height);
        ASSERT_LE(area.left + area.width, c.width);
        ASSERT_LE(area.top + area.height, c.height);
        bytes += "\x1b[" + std::to_string(area.top / c.cellHeight + 1) + ";" +
                 std::to_string(area.left / c.cellWidth + 1) + "H";
        appendSixelArea(bytes, now, c.width, c.height, area);
      }
      canvas.apply(bytes);
      ASSERT_EQ(canvas.strayBytes(), 0);
      ASSERT_EQ(wrongPixels(canvas, now, c.width, c.height), 0) << c.width << " trial " << trial;
      before = now;
    }
    // No change, no area.
    EXPECT_TRUE(changedSixelAreas(before, before, c.width, c.height, c.cellWidth, c.cellHeight).empty());
  }
}

TEST(SixelArea, ASinglePixelIsTheCellItIsIn) {
  const GraphicsScreen before = clockScreen();
  GraphicsScreen now = before;
  setPixel(now, 100, 50, 2);
  const std::vector<SixelArea> areas = changedSixelAreas(before, now, 640, 480, 10, 20);
  ASSERT_EQ(areas.size(), 1U);
  EXPECT_EQ(areas[0], (SixelArea{200, 120, 10, 20}));
  std::string bytes;
  appendSixelArea(bytes, now, 640, 480, areas[0]);
  // The two colours it uses defined (blue and red); the red pixel shows in
  // three rows of two image pixels (rows 120 to 122 show screen row 50).
  EXPECT_EQ(bytes, "\x1bP0;1;0q\"1;1;10;20#0;2;0;0;67#2;2;67;0;0#0ww!8~$#2FF-#0!10~-!10~-!10B\x1b\\")
      << bytes;
}

TEST(SixelScale, LargestThatFitsOnARealDisplay) {
  struct Case {
    const char* name;
    int screenWidth, rows, pixelWidth, pixelHeight;
    int scale;
    int maxWidth = 0, maxHeight = 0;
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
      {"within the largest image the terminal takes", 320, 24, 1920, 1080, 3, 1000, 1000},
      {"its height the limit", 320, 24, 1920, 1080, 2, 2000, 719},
      {"no image small enough", 320, 24, 1920, 1080, 0, 300, 300},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sixelScale(c.screenWidth, c.rows, c.pixelWidth, c.pixelHeight, c.maxWidth, c.maxHeight),
              c.scale)
        << c.name;
  }
}

}  // namespace
}  // namespace dialclock
