/*
 * Draws points, lines, circles and macro texts on a GraphicsScreen and compares the pixels that
 * result with sets written out by hand or derived from a simpler shape. The fixture starts each
 * test in mode 1, and setPixels turns the screen into a set of coordinates that the small set
 * builders can match. The drawing calls also share state in the screen: lastPoint, pendingOffset
 * and currentColour carry over from one call to the next, so the tests check them beside the
 * pixels. Comparisons cover the whole screen, so a test that draws several cases clears it between
 * them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expect_failure.hpp"
#include "platform/platform.hpp"

namespace dialclock {
namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

// Every pixel of the screen that is not colour 0.
Pixels setPixels(const GraphicsScreen& s) {
  // A set forgets drawing order and repeated writes, so a pixel drawn twice counts once. Drawing
  // in colour 0 would not show up here, which is why the tests draw in colours 1 to 3.
  Pixels out;
  for (int y = 0; y < screenHeight(s); ++y) {
    for (int x = 0; x < screenWidth(s); ++x) {
      if (getPixel(s, x, y) != 0) out.emplace(x, y);
    }
  }
  return out;
}

// Keeps whole (x, y) pairs, not bare columns, so the result compares directly with span(x1, x2, y,
// y).
Pixels columnsOfRow(const Pixels& p, int y) {
  Pixels out;
  for (const auto& q : p) {
    if (q.second == y) out.insert(q);
  }
  return out;
}

// Both ends are included and the arguments are two x values, then two y values, not two corners:
// span(3, 7, 4, 4) is five pixels of row 4.
Pixels span(int x1, int x2, int y1, int y2) {
  Pixels out;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) out.emplace(x, y);
  }
  return out;
}

// Pixels shared by several parts are counted once, so outlines may list their corners in two
// sides.
Pixels unite(std::initializer_list<Pixels> parts) {
  Pixels out;
  for (const Pixels& p : parts) out.insert(p.begin(), p.end());
  return out;
}

Number clockAspect() {
  return Number(12.0f) / Number(13.0f);
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override { setMode(s, 1); }
  GraphicsScreen s;
};

// ------------------------------------------------------------------ lines

TEST_F(DrawTest, LinePixels) {
  struct Case {
    Point from, to;
    Pixels pixels;
  };
  // Direction matters where the exact line falls midway between two pixels: the tie goes towards
  // the target. From (0,0) to (10,3), column 5 lies at 1.5 and gets row 2; drawn the other way,
  // the same column gets row 1.
  const Case cases[] = {
      {{10, 10}, {10, 10}, {{10, 10}}},
      {{0, 0},
       {10, 3},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
      {{10, 3},
       {0, 0},
       {{10, 3}, {9, 3}, {8, 2}, {7, 2}, {6, 2}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {{10, 0},
       {0, 3},
       {{10, 0}, {9, 0}, {8, 1}, {7, 1}, {6, 1}, {5, 2}, {4, 2}, {3, 2}, {2, 2}, {1, 3}, {0, 3}}},
      {{0, 0}, {5, 5}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
      {{0, 0},
       {3, 10},
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}, {3, 9}, {3, 10}}},
      {{7, 4}, {3, 4}, span(3, 7, 4, 4)},
      {{9, 8}, {9, 2}, span(9, 9, 2, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.from.x << "," << c.from.y << ")-(" << c.to.x << "," << c.to.y
                                    << ")");
    clearScreen(s);
    moveTo(s, c.from.x, c.from.y);
    lineTo(s, c.to.x, c.to.y, 2);
    EXPECT_EQ(setPixels(s), c.pixels);
    // The line leaves the pen on its target and its colour as the current one, which later macro
    // lines rely on.
    EXPECT_EQ(s.lastPoint, c.to);
    EXPECT_EQ(s.currentColour, 2);
  }
}

TEST_F(DrawTest, LineEndsAreClampedButLastPointIsNot) {
  moveTo(s, 100, 100);
  lineTo(s, 400, 100, 1);
  EXPECT_EQ(setPixels(s), span(100, 319, 100, 100));
  EXPECT_EQ(s.lastPoint, (Point{400, 100}));

  // Starting from that off-screen point, the line starts at the edge.
  clearScreen(s);
  s.lastPoint = Point{400, 30};
  lineTo(s, 315, 30, 1);
  EXPECT_EQ(setPixels(s), span(315, 319, 30, 30));

  // A target beyond the edge is moved onto it, which bends the line.
  clearScreen(s);
  moveTo(s, 310, 0);
  lineTo(s, 330, 20, 1);
  // The target becomes (319, 20), so 9 columns are spread over 20 rows: row 10 lies at 314.5 and
  // gets column 315. A line merely cut off at the edge would run diagonally and leave the screen
  // after (319, 9).
  EXPECT_EQ(setPixels(s),
            (Pixels{{310, 0},  {310, 1},  {311, 2},  {311, 3},  {312, 4},  {312, 5},  {313, 6},
                    {313, 7},  {314, 8},  {314, 9},  {315, 10}, {315, 11}, {315, 12}, {316, 13},
                    {316, 14}, {317, 15}, {317, 16}, {318, 17}, {318, 18}, {319, 19}, {319, 20}}));
}

TEST_F(DrawTest, LineTargetTakesThePendingOffset) {
  moveTo(s, 20, 30);
  // The offset is taken from lastPoint, so the target (3, 0) becomes (23, 30). It must be zero
  // again afterwards, or the next call would be shifted too.
  relativeToLastPoint(s);
  lineTo(s, 3, 0, 1);
  EXPECT_EQ(setPixels(s), span(20, 23, 30, 30));
  EXPECT_EQ(s.lastPoint, (Point{23, 30}));
  EXPECT_EQ(s.pendingOffset, Point{});
}

// ----------------------------------------------------------------- points

TEST_F(DrawTest, PlotPoint) {
  // An off-screen point paints nothing, yet still moves lastPoint there.
  plotPoint(s, 500, 7, 1);
  EXPECT_TRUE(setPixels(s).empty());
  EXPECT_EQ(s.lastPoint, (Point{500, 7}));

  plotPoint(s, 319, 199, 2);
  EXPECT_EQ(setPixels(s), (Pixels{{319, 199}}));
  EXPECT_EQ(getPixel(s, 319, 199), 2);
  EXPECT_EQ(s.currentColour, 2);

  relativeToLastPoint(s);
  // Added to the last point (319, 199), this gives (310, 190).
  plotPoint(s, -9, -9, 3);
  EXPECT_EQ(getPixel(s, 310, 190), 3);
  plotPoint(s, 1, 1, 3);  // the offset was used up
  EXPECT_EQ(getPixel(s, 1, 1), 3);
}

TEST_F(DrawTest, EveryDrawingStepFailsInTextMode) {
  setTextMode(s, 40);
  // The list includes moveTo and an empty macro, which would paint nothing anyway: the mode has to
  // be checked before any other work, even when there is no command to run.
  const std::function<void()> steps[] = {
      [&] { plotPoint(s, 1, 1, 1); }, [&] { moveTo(s, 1, 1); },
      [&] { lineTo(s, 1, 1, 1); },    [&] { drawCircle(s, 50, 50, 5, 1, Number(1.0f)); },
      [&] { drawMacro(s, "R5"); },    [&] { drawMacro(s, ""); },
  };
  for (const auto& step : steps) expectIllegal(step);
  EXPECT_TRUE(std::all_of(s.pixelStore.begin(), s.pixelStore.end(), [](std::uint8_t b) { return b == 0; }));
}

// ---------------------------------------------------------------- circles

TEST_F(DrawTest, FaceCircle) {
  drawCircle(s, 159, 99, 93, 1, clockAspect());
  const Pixels p = setPixels(s);
  EXPECT_EQ(p.size(), 512u);
  EXPECT_EQ(s.lastPoint, (Point{159, 99}));
  EXPECT_EQ(s.currentColour, 1);
  // The starting values lie outside the screen, so the first pixel replaces all four.
  int minX = 999, maxX = -1, minY = 999, maxY = -1;
  Pixels column66;
  for (const auto& [x, y] : p) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    if (x == 66) column66.emplace(x, y);
    EXPECT_EQ(getPixel(s, x, y), 1);
  }
  EXPECT_EQ(minX, 66);
  EXPECT_EQ(maxX, 252);
  // The aspect shrinks the vertical reach: 93 x 12/13 is about 85.8, drawn as 86, so the rows run
  // from 99 - 86 = 13 to 99 + 86 = 185, while the columns keep the full 93 on each side.
  EXPECT_EQ(minY, 13);
  EXPECT_EQ(maxY, 185);
  EXPECT_EQ(column66, span(66, 66, 91, 107));
  EXPECT_EQ(columnsOfRow(p, 13), span(150, 168, 13, 13));
  EXPECT_EQ(columnsOfRow(p, 185), span(150, 168, 185, 185));
  EXPECT_EQ(columnsOfRow(p, 99), (Pixels{{66, 99}, {252, 99}}));
}

// The outline around (159, 99) for radius 8 and aspect 12/13: 8 columns to each side, but only 7
// rows up and down, as 8 x 12/13 is about 7.4.
Pixels hubCircle() {
  return unite(
      {span(157, 161, 92, 92), span(157, 161, 106, 106), span(154, 156, 93, 93), span(162, 164, 93, 93),
       span(154, 156, 105, 105), span(162, 164, 105, 105), span(153, 153, 94, 94), span(165, 165, 94, 94),
       span(153, 153, 104, 104), span(165, 165, 104, 104), span(152, 152, 95, 96), span(166, 166, 95, 96),
       span(152, 152, 102, 103), span(166, 166, 102, 103), span(151, 151, 97, 101), span(167, 167, 97, 101)});
}

TEST_F(DrawTest, HubCircleExactPixels) {
  drawCircle(s, 159, 99, 8, 3, clockAspect());
  const Pixels expected = hubCircle();
  // The spans add up to 44 pixels, so this size shows that none of them overlap before the table
  // is trusted as the expectation.
  ASSERT_EQ(expected.size(), 44u);
  EXPECT_EQ(setPixels(s), expected);
}

// An aspect of 1 or more squeezes the horizontal offsets: 13/12 gives the
// same factor as 12/13, so the circle is the 12/13 one turned on its side.
TEST_F(DrawTest, TallCircleIsTheFlatOneTransposed) {
  drawCircle(s, 159, 99, 8, 3, Number(13.0f) / Number(12.0f));
  Pixels transposed;
  // Swaps the offsets from the centre: (157, 92), which is 2 left and 7 up, becomes (152, 97), 7
  // left and 2 up.
  for (const auto& [x, y] : hubCircle()) transposed.emplace(159 + (y - 99), 99 + (x - 159));
  EXPECT_EQ(setPixels(s), transposed);
}

TEST_F(DrawTest, RadiusZeroSetsTheCentreAlone) {
  drawCircle(s, 40, 50, 0, 2, clockAspect());
  EXPECT_EQ(setPixels(s), (Pixels{{40, 50}}));
}

TEST_F(DrawTest, CirclePartlyOffScreenKeepsOnlyItsVisiblePixels) {
  drawCircle(s, 100, 100, 20, 1, Number(1.0f));
  const Pixels whole = setPixels(s);
  // Without this, a circle that drew nothing would match the empty expectations below.
  ASSERT_FALSE(whole.empty());
  struct Case {
    std::int16_t x, y;
  };
  for (const Case c : {Case{5, 5}, Case{314, 196}, Case{-10, 100}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << "," << c.y << ")");
    clearScreen(s);
    drawCircle(s, c.x, c.y, 20, 1, Number(1.0f));
    Pixels expected;
    for (const auto& [x, y] : whole) {
      // Shifts the fully visible circle to the new centre and drops what falls outside. Circle
      // pixels are not clamped as line ends are: for centre (5, 5), the leftmost pixel (80, 100)
      // moves to (-15, 5) and vanishes instead of landing on the edge.
      const int px = x - 100 + c.x;
      const int py = y - 100 + c.y;
      if (px >= 0 && px < 320 && py >= 0 && py < 200) expected.emplace(px, py);
    }
    EXPECT_EQ(setPixels(s), expected);
    EXPECT_EQ(s.lastPoint, (Point{c.x, c.y}));
  }
}

TEST_F(DrawTest, CircleCentreTakesThePendingOffset) {
  moveTo(s, 150, 90);
  relativeToLastPoint(s);
  drawCircle(s, 9, 9, 8, 3, clockAspect());
  EXPECT_EQ(setPixels(s), hubCircle());
  EXPECT_EQ(s.lastPoint, (Point{159, 99}));
}

TEST_F(DrawTest, CircleRefusesNegativeRadiusAndAspect) {
  expectIllegal([&] { drawCircle(s, 50, 50, -1, 1, Number(1.0f)); });
  // Zero is refused as an aspect, although it is a valid radius.
  expectIllegal([&] { drawCircle(s, 50, 50, 5, 1, Number(0.0f)); });
  expectIllegal([&] { drawCircle(s, 50, 50, 5, 1, Number(-0.5f)); });
  EXPECT_TRUE(setPixels(s).empty());
}

// ---------------------------------------------------------- drawing macro

Pixels frameOutline() {
  // Two rows of 195 and two columns of 181 pixels make 752; the four shared corners leave 748.
  return unite({span(62, 256, 9, 9), span(62, 256, 189, 189), span(62, 62, 9, 189), span(256, 256, 9, 189)});
}

TEST_F(DrawTest, MacroDrawsTheFrame) {
  // Both spellings must draw the same: case, spaces and semicolons between commands make no
  // difference. The closing moves take the pen from (62, 9) to (67, 14) without drawing.
  for (const std::string_view text :
       {"BM62,9C1R194D180L194U180BR5BD5", "bm 62 , 9;c1 r194;d180 l194 u180 ; br5 bd5"}) {
    SCOPED_TRACE(text);
    clearScreen(s);
    drawMacro(s, text);
    const Pixels p = setPixels(s);
    EXPECT_EQ(p.size(), 748u);
    EXPECT_EQ(p, frameOutline());
    EXPECT_EQ(getPixel(s, 62, 9), 1);
    EXPECT_EQ(getPixel(s, 256, 189), 1);
    EXPECT_EQ(s.lastPoint, (Point{67, 14}));
    EXPECT_EQ(s.currentColour, 1);
  }
}

TEST_F(DrawTest, MacroMoves) {
  struct Case {
    std::string_view text;
    Pixels pixels;
    Point end;
  };
  // The pen keeps its unclamped position between commands. In the R20D3 case it goes to (330, 5),
  // so the line down runs from (330, 5) to (330, 8) with both ends clamped, painting column 319.
  const Case cases[] = {
      {"U", {{50, 50}, {50, 49}}, {50, 49}},  // a missing number is 1
      {"D2L3", unite({span(50, 50, 50, 52), span(47, 50, 52, 52)}), {47, 52}},
      {"BR2R2", span(52, 54, 50, 50), {54, 50}},  // B holds for one move only
      {"M53,54", {{50, 50}, {51, 51}, {52, 52}, {52, 53}, {53, 54}}, {53, 54}},
      {"BM300,20R40", span(300, 319, 20, 20), {340, 20}},  // clamped line, pen beyond the edge
      {"BM310,5R20D3", unite({span(310, 319, 5, 5), span(319, 319, 5, 8)}), {330, 8}},
      {"BM32767,7BR1", {}, {-32768, 7}},  // 16-bit wrapping
      {"", {}, {50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clearScreen(s);
    // Relative moves start from here, so each case needs the pen put back.
    s.lastPoint = Point{50, 50};
    drawMacro(s, c.text);
    EXPECT_EQ(setPixels(s), c.pixels);
    EXPECT_EQ(s.lastPoint, c.end);
  }
}

TEST_F(DrawTest, MacroLinesTakeTheCurrentColourUntilAColourCommand) {
  plotPoint(s, 10, 10, 2);
  drawMacro(s, "R2C3R2");
  EXPECT_EQ(getPixel(s, 11, 10), 2);
  EXPECT_EQ(getPixel(s, 12, 10), 3);  // the second line starts on the first one's end
  EXPECT_EQ(getPixel(s, 14, 10), 3);
  EXPECT_EQ(s.currentColour, 3);
}

TEST_F(DrawTest, MacroErrorsKeepWhatWasDrawn) {
  // A move's number may be left out, but not the colour's or either of M's coordinates, and a
  // space does not replace the comma. A number without a command and a sign after R are refused as
  // well.
  for (const std::string_view bad : {"X", "M10 20", "M10", "M,5", "M10,", "C", "CR5", "1", "R+3"}) {
    SCOPED_TRACE(bad);
    clearScreen(s);
    expectIllegal([&] { drawMacro(s, bad); });
  }
  clearScreen(s);
  // Commands run as they are read, not after a check of the whole text, so R5 has already drawn
  // and moved the pen when Q fails.
  expectIllegal([&] { drawMacro(s, "BM10,10R5Q"); });
  EXPECT_EQ(setPixels(s), span(10, 15, 10, 10));
  EXPECT_EQ(s.lastPoint, (Point{15, 10}));
}

}  // namespace
}  // namespace dialclock
