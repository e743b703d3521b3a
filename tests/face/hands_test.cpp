#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "face/face.hpp"

// Counts the allocations of the whole program, so that a test can tell that
// a call made none.
namespace {
std::atomic<long> allocations{0};
}  // namespace

// Out of line, so that the compiler sees new and delete paired rather than
// the malloc and free inside them.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace dialclock {

std::ostream& operator<<(std::ostream& os, Point p) {
  return os << "(" << p.x << ", " << p.y << ")";
}

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const HandPoints& h, std::ostream* os) {
  *os << "tip " << h.tip << " corners " << h.corner2 << " " << h.corner3 << " fill " << h.fill;
}

namespace {

Number whole(int v) {
  return Number(static_cast<float>(v));
}

// Correctly rounded single-precision sine and cosine.
Number floatSine(Number x) {
  return Number(std::sin(static_cast<float>(x.value())));
}
Number floatCosine(Number x) {
  return Number(std::cos(static_cast<float>(x.value())));
}

std::unique_ptr<GraphicsScreen> emptyScreen() {
  auto s = std::make_unique<GraphicsScreen>();
  setMode(*s, 1);
  return s;
}

// ---------------------------------------------------- points of the hands

struct PointsCase {
  bool hourHand;
  int hour, minute;
  HandPoints expected;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const PointsCase& c, std::ostream* os) {
  *os << (c.hourHand ? "hour hand at " : "minute hand at ") << c.hour << ":" << c.minute;
}

HandPoints pointsOf(const PointsCase& c, Trig sin = sine, Trig cos = cosine) {
  return c.hourHand ? hourHandPoints(whole(c.hour), whole(c.minute), sin, cos)
                    : minuteHandPoints(whole(c.minute), sin, cos);
}

class HandPointsTable : public ::testing::TestWithParam<PointsCase> {};

TEST_P(HandPointsTable, GivesTheDrawnPoints) {
  EXPECT_EQ(pointsOf(GetParam()), GetParam().expected);
}

// Tip, corner 2, corner 3, fill point.
INSTANTIATE_TEST_SUITE_P(
    KnownPositions, HandPointsTable,
    ::testing::Values(PointsCase{false, 0, 0, {{159, 24}, {166, 99}, {152, 99}, {159, 74}}},
                      // Corner 3's whole angle is negative and stays so.
                      PointsCase{false, 0, 1, {{168, 24}, {166, 100}, {152, 98}, {162, 74}}},
                      PointsCase{false, 0, 5, {{201, 34}, {165, 101}, {153, 97}, {173, 77}}},
                      PointsCase{false, 0, 10, {{233, 61}, {163, 103}, {156, 95}, {183, 86}}},
                      // The tip's sine comes out just above 1.
                      PointsCase{false, 0, 15, {{244, 99}, {159, 104}, {159, 94}, {187, 99}}},
                      PointsCase{false, 0, 20, {{233, 136}, {156, 103}, {163, 95}, {183, 111}}},
                      PointsCase{false, 0, 30, {{159, 174}, {152, 99}, {166, 99}, {159, 124}}},
                      PointsCase{false, 0, 45, {{74, 99}, {159, 94}, {159, 104}, {130, 99}}},
                      // Corner 2's whole angle 444 becomes 84.
                      PointsCase{false, 0, 59, {{150, 24}, {166, 98}, {152, 100}, {156, 74}}},
                      PointsCase{true, 0, 0, {{159, 59}, {168, 99}, {150, 99}, {159, 85}}},
                      PointsCase{true, 1, 0, {{181, 64}, {167, 102}, {151, 95}, {166, 87}}},
                      PointsCase{true, 2, 0, {{198, 79}, {164, 105}, {155, 93}, {172, 92}}},
                      PointsCase{true, 3, 0, {{204, 99}, {159, 106}, {159, 92}, {174, 99}}},
                      PointsCase{true, 6, 30, {{147, 138}, {150, 97}, {168, 101}, {155, 112}}},
                      PointsCase{true, 9, 0, {{114, 99}, {159, 92}, {159, 106}, {144, 99}}},
                      PointsCase{true, 10, 0, {{120, 79}, {164, 93}, {155, 105}, {146, 92}}},
                      // Base angles 450 (taken as 90) and 270.
                      PointsCase{true, 11, 59, {{159, 59}, {168, 99}, {150, 99}, {159, 85}}},
                      // The last half second of a day.
                      PointsCase{true, 12, 0, {{159, 59}, {168, 99}, {150, 99}, {159, 85}}}));

// Coordinates that come out at exactly a half and are drawn away from zero;
// ties to even or wider arithmetic draw them one pixel off.
struct HalfCase {
  bool hourHand;
  int hour, minute;
  char point;  // '2', '3' for the corners, 'f' for the fill point
  char axis;   // 'x' or 'y'
  int expected;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const HalfCase& c, std::ostream* os) {
  *os << (c.hourHand ? "hour hand at " : "minute hand at ") << c.hour << ":" << c.minute << " point "
      << c.point << " " << c.axis;
}

class ExactHalves : public ::testing::TestWithParam<HalfCase> {};

TEST_P(ExactHalves, RoundAwayFromZero) {
  const HalfCase& c = GetParam();
  const HandPoints h = pointsOf(PointsCase{c.hourHand, c.hour, c.minute, {}});
  const Point p = c.point == '2' ? h.corner2 : c.point == '3' ? h.corner3 : h.fill;
  EXPECT_EQ(c.axis == 'x' ? p.x : p.y, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    HalfPixels, ExactHalves,
    ::testing::Values(HalfCase{false, 0, 5, '3', 'y', 97}, HalfCase{false, 0, 25, '3', 'y', 97},
                      HalfCase{false, 0, 55, '2', 'y', 97}, HalfCase{false, 0, 20, '3', 'x', 163},
                      HalfCase{false, 0, 50, '2', 'x', 163}, HalfCase{false, 0, 10, '3', 'x', 156},
                      HalfCase{true, 2, 0, '3', 'x', 155}, HalfCase{true, 2, 1, '3', 'x', 155},
                      HalfCase{true, 3, 59, '3', 'x', 164}, HalfCase{true, 4, 0, '3', 'x', 164},
                      HalfCase{true, 9, 59, '2', 'x', 164}, HalfCase{true, 10, 0, '2', 'x', 164},
                      // The three x values sum to exactly 499.5.
                      HalfCase{true, 1, 0, 'f', 'x', 166}));

// Either sine gives the same points at every position the clock can show.
TEST(HandPoints, PolynomialAndFloatSineAgreeEverywhere) {
  for (int minute = 0; minute < 60; ++minute) {
    EXPECT_EQ(minuteHandPoints(whole(minute)), minuteHandPoints(whole(minute), floatSine, floatCosine))
        << "minute " << minute;
    for (int hour = 0; hour < 12; ++hour) {
      EXPECT_EQ(hourHandPoints(whole(hour), whole(minute)),
                hourHandPoints(whole(hour), whole(minute), floatSine, floatCosine))
          << hour << ":" << minute;
    }
  }
}

// ------------------------------------------------- one hand on its own

int countPainted(const GraphicsScreen& s) {
  int n = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) n += getPixel(s, x, y) != 0 ? 1 : 0;
  }
  return n;
}

struct Box {
  int left, top, right, bottom;
};

Box boxOf(const HandPoints& h) {
  return {std::min({h.tip.x, h.corner2.x, h.corner3.x}), std::min({h.tip.y, h.corner2.y, h.corner3.y}),
          std::max({h.tip.x, h.corner2.x, h.corner3.x}), std::max({h.tip.y, h.corner2.y, h.corner3.y})};
}

// A hand's outline: tip to corner 2, corner 2 to corner 3, corner 3 to the
// tip, each line in that direction.
void drawOutline(GraphicsScreen& s, const HandPoints& h, std::int16_t colour) {
  const Point corners[] = {h.tip, h.corner2, h.corner3, h.tip};
  for (int i = 0; i < 3; ++i) {
    moveTo(s, corners[i].x, corners[i].y);
    lineTo(s, corners[i + 1].x, corners[i + 1].y, colour);
  }
}

// Draws the outline, then checks that the fill point is no outline pixel
// and that the fill stays within the triangle's bounding box.
void expectFillInside(const HandPoints& h, std::int16_t colour, const std::string& where) {
  auto s = emptyScreen();
  drawOutline(*s, h, colour);
  ASSERT_EQ(getPixel(*s, h.fill.x, h.fill.y), 0) << where << ": fill point on the outline";
  fillRegion(*s, h.fill.x, h.fill.y, colour, colour);
  const Box box = boxOf(h);
  int inBox = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) inBox += getPixel(*s, x, y) == colour ? 1 : 0;
  }
  EXPECT_EQ(countPainted(*s), inBox) << where << ": the fill ran out of the triangle";
  EXPECT_EQ(getPixel(*s, h.fill.x, h.fill.y), colour) << where;
}

TEST(HandFill, StaysInsideEveryMinuteHand) {
  for (int minute = 0; minute < 60; ++minute) {
    expectFillInside(minuteHandPoints(whole(minute)), 1, "minute " + std::to_string(minute));
  }
}

TEST(HandFill, StaysInsideEveryHourHand) {
  for (int hour = 0; hour < 12; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      expectFillInside(hourHandPoints(whole(hour), whole(minute)), 3,
                       std::to_string(hour) + ":" + std::to_string(minute));
    }
  }
}

// ------------------------------------------------- the whole drawing

// The hub's rows 92 to 106 and the columns its outline spans in each.
struct HubRow {
  int y, left, right;
};
constexpr HubRow hubRows[] = {{92, 157, 161},  {93, 154, 164},  {94, 153, 165},  {95, 152, 166},
                              {96, 152, 166},  {97, 151, 167},  {98, 151, 167},  {99, 151, 167},
                              {100, 151, 167}, {101, 151, 167}, {102, 152, 166}, {103, 152, 166},
                              {104, 153, 165}, {105, 154, 164}, {106, 157, 161}};

class DrawnHands : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = emptyScreen();
    drawFace(*screen_, *image_);
    face_ = std::make_unique<GraphicsScreen>(*screen_);
  }

  std::unique_ptr<GraphicsScreen> screen_;
  std::unique_ptr<FaceImage> image_ = std::make_unique<FaceImage>();
  std::unique_ptr<GraphicsScreen> face_;
};

// Copies the pixels of one hand, drawn and filled on an empty screen, onto
// the screen: the later hand covers the earlier one.
void overlayHand(GraphicsScreen& s, const HandPoints& h, std::int16_t colour) {
  auto alone = emptyScreen();
  drawOutline(*alone, h, colour);
  fillRegion(*alone, h.fill.x, h.fill.y, colour, colour);
  const Box box = boxOf(h);
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if (getPixel(*alone, x, y) == colour) setPixel(s, x, y, colour);
    }
  }
}

// At every position on the restored face the screen shows the minute hand,
// the hour hand over it and the hub over both as a solid disc of colour 3
// (the nine centre points included), and restoring the face erases it all.
TEST_F(DrawnHands, EveryPositionShowsMinuteHandHourHandAndSolidHub) {
  for (int hour = 0; hour < 12; ++hour) {
    for (int minute = 0; minute < 60; ++minute) {
      const std::string where = std::to_string(hour) + ":" + std::to_string(minute);
      auto expected = std::make_unique<GraphicsScreen>(*face_);
      overlayHand(*expected, minuteHandPoints(whole(minute)), 1);
      overlayHand(*expected, hourHandPoints(whole(hour), whole(minute)), 3);
      for (const HubRow& row : hubRows) {
        for (int x = row.left; x <= row.right; ++x) setPixel(*expected, x, row.y, 3);
      }
      restoreFace(*screen_, *image_);
      drawHands(*screen_, whole(hour), whole(minute));
      ASSERT_EQ(screen_->pixelStore, expected->pixelStore) << where;
      restoreFace(*screen_, *image_);
      ASSERT_EQ(screen_->pixelStore, face_->pixelStore) << where << ": the restore left hand pixels";
    }
  }
}

TEST_F(DrawnHands, HourTwelveDrawsWhatHourZeroDraws) {
  drawHands(*screen_, 12.0f, 0.0f);
  drawHands(*face_, 0.0f, 0.0f);
  EXPECT_EQ(screen_->pixelStore, face_->pixelStore);
}

TEST_F(DrawnHands, AllocateNothing) {
  restoreFace(*screen_, *image_);
  const long before = allocations.load();
  drawHands(*screen_, 7.0f, 41.0f);
  EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace dialclock
