#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace {
// Set on a thread, the system has no memory to give it.
thread_local bool refuseMemory = false;
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (refuseMemory) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace dialclock {
namespace {

constexpr Number faceAspect{12.0f / 13.0f};

std::unique_ptr<GraphicsScreen> screenInMode(ScreenMode mode) {
  auto s = std::make_unique<GraphicsScreen>();
  s->mode = mode;
  return s;
}

// Draws a picture given as text rows at (left, top): '.' is colour 0, digits
// are their colour, '#' is colour 1.
void drawPicture(GraphicsScreen& s, int left, int top, const std::vector<std::string_view>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const char ch = rows[r][c];
      const int colour = ch == '#' ? 1 : ch == '.' ? 0 : ch - '0';
      setPixel(s, left + static_cast<int>(c), top + static_cast<int>(r), colour);
    }
  }
}

void outlineSquare(GraphicsScreen& s, int x1, int y1, int x2, int y2, int colour) {
  for (int x = x1; x <= x2; ++x) {
    setPixel(s, x, y1, colour);
    setPixel(s, x, y2, colour);
  }
  for (int y = y1; y <= y2; ++y) {
    setPixel(s, x1, y, colour);
    setPixel(s, x2, y, colour);
  }
}

// The plain flood: every pixel not of the border colour that can be reached
// from the start through left, right, upper and lower neighbours.
std::vector<bool> reachable(const GraphicsScreen& s, int x, int y, int border) {
  const int w = screenWidth(s);
  const int h = screenHeight(s);
  std::vector<bool> seen(static_cast<std::size_t>(w * h), false);
  std::vector<std::pair<int, int>> todo;
  auto visit = [&](int px, int py) {
    if (!onScreen(s, px, py) || getPixel(s, px, py) == border) return;
    const auto i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(py) * w + px);
    if (seen[i]) return;
    seen[i] = true;
    todo.emplace_back(px, py);
  };
  visit(x, y);
  while (!todo.empty()) {
    const auto [px, py] = todo.back();
    todo.pop_back();
    visit(px - 1, py);
    visit(px + 1, py);
    visit(px, py - 1);
    visit(px, py + 1);
  }
  return seen;
}

// The screen as the plain flood would leave it.
std::unique_ptr<GraphicsScreen> floodedCopy(const GraphicsScreen& s, int x, int y, int paint, int border) {
  auto expected = std::make_unique<GraphicsScreen>(s);
  const std::vector<bool> seen = reachable(s, x, y, border);
  const int w = screenWidth(s);
  for (int py = 0; py < screenHeight(s); ++py) {
    for (int px = 0; px < w; ++px) {
      if (seen[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(py) * w + px)])
        setPixel(*expected, px, py, paint);
    }
  }
  return expected;
}

// Pixels where two screens differ, as "(x,y) a/b" for the first few.
std::string differences(const GraphicsScreen& a, const GraphicsScreen& b) {
  std::string out;
  int count = 0;
  for (int y = 0; y < screenHeight(a); ++y) {
    for (int x = 0; x < screenWidth(a); ++x) {
      if (getPixel(a, x, y) == getPixel(b, x, y)) continue;
      if (++count <= 8) {
        out += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(getPixel(a, x, y)) +
               "/" + std::to_string(getPixel(b, x, y)) + " ";
      }
    }
  }
  if (count > 8) out += "... " + std::to_string(count) + " in all";
  return out;
}

int countColour(const GraphicsScreen& s, int colour) {
  int n = 0;
  for (int y = 0; y < screenHeight(s); ++y) {
    for (int x = 0; x < screenWidth(s); ++x) n += getPixel(s, x, y) == colour ? 1 : 0;
  }
  return n;
}

// ------------------------------------------------ runs that stop the spread

// The square (10,10)-(20,20) outlined in colour 1 with row 15 inside
// (x 11 to 19) in the given colour.
std::unique_ptr<GraphicsScreen> squareWithRow(int rowColour) {
  auto s = screenInMode(ScreenMode::FourColour);
  outlineSquare(*s, 10, 10, 20, 20, 1);
  for (int x = 11; x <= 19; ++x) setPixel(*s, x, 15, rowColour);
  return s;
}

struct PictureCase {
  const char* name;
  std::vector<std::string_view> before;  // drawn at (10, 10)
  int startX, startY;                    // in the picture
  std::vector<std::string_view> after;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

class FillWithPaintColourRuns : public ::testing::TestWithParam<PictureCase> {};

// Paint colour 3 inside border colour 1.
TEST_P(FillWithPaintColourRuns, PaintsWhatTheRunsLeaveReachable) {
  const PictureCase& c = GetParam();
  auto s = screenInMode(ScreenMode::FourColour);
  drawPicture(*s, 10, 10, c.before);
  fillRegion(*s, static_cast<std::int16_t>(10 + c.startX), static_cast<std::int16_t>(10 + c.startY), 3, 1);
  auto expected = screenInMode(ScreenMode::FourColour);
  drawPicture(*expected, 10, 10, c.after);
  EXPECT_EQ(differences(*s, *expected), "");
  EXPECT_EQ(s->lastPoint,
            (Point{static_cast<std::int16_t>(10 + c.startX), static_cast<std::int16_t>(10 + c.startY)}));
  EXPECT_EQ(s->currentColour, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FillWithPaintColourRuns,
    ::testing::Values(
        // A row already in the paint colour stops the spread.
        PictureCase{"row_of_paint_colour",
                    {"###########", "#.........#", "#.........#", "#.........#", "#.........#", "#333333333#",
                     "#.........#", "#.........#", "#.........#", "#.........#", "###########"},
                    5,
                    2,
                    {"###########", "#333333333#", "#333333333#", "#333333333#", "#333333333#", "#333333333#",
                     "#.........#", "#.........#", "#.........#", "#.........#", "###########"}},
        // A row of another colour is painted and passed.
        PictureCase{"row_of_other_colour",
                    {"###########", "#.........#", "#.........#", "#.........#", "#.........#", "#222222222#",
                     "#.........#", "#.........#", "#.........#", "#.........#", "###########"},
                    5,
                    2,
                    {"###########", "#333333333#", "#333333333#", "#333333333#", "#333333333#", "#333333333#",
                     "#333333333#", "#333333333#", "#333333333#", "#333333333#", "###########"}},
        // Of two runs under one segment only the one that changed spreads.
        PictureCase{"second_run_of_paint_colour",
                    {"###########", "#.........#", "#.........#", "#22#333333#", "#..#......#", "#..#......#",
                     "###########"},
                    5,
                    1,
                    {"###########", "#333333333#", "#333333333#", "#33#333333#", "#33#......#", "#33#......#",
                     "###########"}},
        // A run that reaches left of the segment over pixels already in the
        // paint colour does not turn back upwards there.
        PictureCase{"extension_over_paint_colour",
                    {"#########", "#...#...#", "#...#...#", "#33333..#", "#########"},
                    6,
                    1,
                    {"#########", "#...#333#", "#...#333#", "#3333333#", "#########"}},
        // A run already in the paint colour whose extension to the left
        // changes pixels spreads on from the whole of it.
        PictureCase{"only_extension_changes",
                    {"#########", "####...##", "#...333##", "#..######", "#..######", "#########"},
                    5,
                    1,
                    {"#########", "####333##", "#333333##", "#33######", "#33######", "#########"}},
        // The same run of another colour does turn back.
        PictureCase{"extension_over_other_colour",
                    {"#########", "#...#...#", "#...#...#", "#22222..#", "#########"},
                    6,
                    1,
                    {"#########", "#333#333#", "#333#333#", "#3333333#", "#########"}}),
    [](const ::testing::TestParamInfo<PictureCase>& param) { return std::string(param.param.name); });

TEST(FillRegion, StartOnBorderPaintsNothingAndMovesLastPoint) {
  auto s = squareWithRow(2);
  auto before = std::make_unique<GraphicsScreen>(*s);
  fillRegion(*s, 10, 14, 3, 1);
  EXPECT_EQ(s->pixelStore, before->pixelStore);
  EXPECT_EQ(s->lastPoint, (Point{10, 14}));
}

// ------------------------------------ the plain flood, on crafted shapes

struct ShapeCase {
  const char* name;
  ScreenMode mode;
  std::vector<std::string_view> picture;  // drawn at (left, top)
  int left, top;
  int startX, startY;  // on the screen
  int paint, border;
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class FillMatchesFlood : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FillMatchesFlood, PaintsExactlyTheReachableOpenPixels) {
  const ShapeCase& c = GetParam();
  auto s = screenInMode(c.mode);
  drawPicture(*s, c.left, c.top, c.picture);
  auto expected = floodedCopy(*s, c.startX, c.startY, c.paint, c.border);
  fillRegion(*s, static_cast<std::int16_t>(c.startX), static_cast<std::int16_t>(c.startY),
             static_cast<std::int16_t>(c.paint), static_cast<std::int16_t>(c.border));
  EXPECT_EQ(differences(*s, *expected), "");
}

// A diamond of diagonal steps: the fill must not slip between pixels that
// touch only at their corners, neither out of it nor into it.
const std::vector<std::string_view> diamond = {
    ".........#.........",  //
    "........#.#........",  //
    ".......#...#.......",  //
    "......#.....#......",  //
    ".....#.......#.....",  //
    "....#.........#....",  //
    ".....#.......#.....",  //
    "......#.....#......",  //
    ".......#...#.......",  //
    "........#.#........",  //
    ".........#.........",  //
};

// Pockets that open upwards and downwards on both sides of where the fill
// comes from, so that it has to turn back on the left and on the right.
const std::vector<std::string_view> pockets = {
    "#############################",  //
    "#.....#.......#.......#.....#",  //
    "#.###.#.#####.#.#####.#.###.#",  //
    "#.#.#.#.#...#.#.#...#.#.#.#.#",  //
    "#.#.#...#.#.#...#.#.#...#.#.#",  //
    "#.#.#####.#.#####.#.#####.#.#",  //
    "#.#.......#.......#.......#.#",  //
    "#.#########.#####.#########.#",  //
    "#...........#...#...........#",  //
    "#############.#.#############",  //
    "#.............#.............#",  //
    "#############################",  //
};

// A square spiral walked from the outside in.
const std::vector<std::string_view> spiral = {
    "#################",  //
    "#...............#",  //
    "###############.#",  //
    "#.............#.#",  //
    "#.###########.#.#",  //
    "#.#.........#.#.#",  //
    "#.#.#######.#.#.#",  //
    "#.#.#.....#.#.#.#",  //
    "#.#.#.###.#.#.#.#",  //
    "#.#.#.#...#.#.#.#",  //
    "#.#.#.#####.#.#.#",  //
    "#.#.#.......#.#.#",  //
    "#.#.#########.#.#",  //
    "#.#...........#.#",  //
    "#.#############.#",  //
    "#...............#",  //
    "#################",  //
};

// Open pixels of colours 0 and 2 mixed; colour 3 nowhere before the fill.
const std::vector<std::string_view> mixed = {
    "###########",  //
    "#..2.#2...#",  //
    "#.22.#.#2.#",  //
    "#2.#...#..#",  //
    "#..#2###.2#",  //
    "#2...2..2.#",  //
    "#####.#####",  //
    "....###....",  //
};

INSTANTIATE_TEST_SUITE_P(
    Shapes, FillMatchesFlood,
    ::testing::Values(
        ShapeCase{"diamond_inside", ScreenMode::FourColour, diamond, 100, 50, 109, 55, 1, 1},
        ShapeCase{"diamond_outside", ScreenMode::FourColour, diamond, 100, 50, 103, 51, 1, 1},
        ShapeCase{"diamond_at_corner", ScreenMode::FourColour, diamond, -9, -5, 2, 2, 1, 1},
        ShapeCase{"pockets_turn_back_right", ScreenMode::FourColour, pockets, 40, 60, 41, 70, 1, 1},
        ShapeCase{"pockets_turn_back_left", ScreenMode::FourColour, pockets, 40, 60, 60, 70, 1, 1},
        ShapeCase{"pockets_maze", ScreenMode::FourColour, pockets, 40, 60, 43, 63, 1, 1},
        ShapeCase{"pockets_at_right_edge", ScreenMode::FourColour, pockets, 292, 188, 312, 198, 1, 1},
        ShapeCase{"spiral", ScreenMode::FourColour, spiral, 200, 20, 201, 21, 1, 1},
        ShapeCase{"spiral_two_colour", ScreenMode::TwoColour, spiral, 600, 100, 601, 101, 1, 1},
        ShapeCase{"mixed_paint_3_border_1", ScreenMode::FourColour, mixed, 30, 30, 34, 34, 3, 1},
        ShapeCase{"mixed_paint_3_border_2", ScreenMode::FourColour, mixed, 30, 30, 32, 31, 3, 2}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.name); });

// Random pictures inside a closed box: many runs, turns and merges.
TEST(FillMatchesFloodOnNoise, PaintsExactlyTheReachableOpenPixels) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    for (const unsigned percent : {25u, 35u, 45u}) {
      auto s = screenInMode(ScreenMode::FourColour);
      std::mt19937 random(seed);
      for (int y = 41; y < 160; ++y) {
        for (int x = 81; x < 240; ++x) {
          const auto r = static_cast<std::uint32_t>(random());
          if (r % 100 < percent) {
            setPixel(*s, x, y, 1);
          } else if ((r >> 8) % 4 == 0) {
            setPixel(*s, x, y, 2);
          }
        }
      }
      outlineSquare(*s, 80, 40, 240, 160, 1);
      setPixel(*s, 160, 100, 0);
      auto expected = floodedCopy(*s, 160, 100, 1, 1);
      fillRegion(*s, 160, 100, 1, 1);
      EXPECT_EQ(differences(*s, *expected), "") << "seed " << seed << ", " << percent << "%";
    }
  }
}

// -------------------------------------------------- start point and failures

TEST(FillRegion, StartTakesPendingOffsetAndIsClampedOntoTheScreen) {
  auto s = squareWithRow(2);
  s->pendingOffset = Point{10, 2};
  fillRegion(*s, 5, 10, 3, 1);  // (15, 12), inside the square
  EXPECT_EQ(s->lastPoint, (Point{15, 12}));
  EXPECT_EQ(s->pendingOffset, (Point{}));
  EXPECT_EQ(getPixel(*s, 11, 19), 3);
  EXPECT_EQ(getPixel(*s, 9, 9), 0);

  // Off the screen: lastPoint keeps the point as given, the fill starts at
  // the nearest corner.
  auto t = screenInMode(ScreenMode::FourColour);
  outlineSquare(*t, 300, 180, 330, 230, 1);
  fillRegion(*t, 400, -30, 2, 1);
  EXPECT_EQ(t->lastPoint, (Point{400, -30}));
  EXPECT_EQ(getPixel(*t, 319, 0), 2);
  EXPECT_EQ(getPixel(*t, 0, 199), 2);
  EXPECT_EQ(getPixel(*t, 310, 190), 0);
}

TEST(FillRegion, FailsInTextMode) {
  GraphicsScreen s;
  try {
    fillRegion(s, 10, 10, 1, 1);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), FailureCode::IllegalFunctionCall);
  }
}

// The queue's memory is taken by the first fill on a thread; a thread that
// cannot have it fails there, before anything is painted.
TEST(FillRegion, QueueMemoryThatCannotBeHadFailsWithOutOfMemory) {
  auto s = squareWithRow(2);
  const auto before = s->pixelStore;
  std::optional<FailureCode> code;
  std::thread([&] {
    refuseMemory = true;
    try {
      fillRegion(*s, 15, 12, 3, 1);
    } catch (const Failure& f) {
      code = f.code();
    }
  }).join();
  EXPECT_EQ(code, FailureCode::OutOfMemory);
  EXPECT_EQ(s->pixelStore, before);
  fillRegion(*s, 15, 12, 3, 1);
  EXPECT_EQ(getPixel(*s, 11, 19), 3);
}

// --------------------------------------------------------- the queue's room

// Bricks of three open pixels between single pixels of colour 1, each row
// shifted by two against the one above: every run can queue two entries, the
// most that a row's pixels allow.
bool brickWall(int x, int y) {
  return (x + 2 * y) % 4 == 3;
}

// A spine at row 100 with one-pixel teeth above and below it all along.
bool spineWithTeeth(int x, int y) {
  return y != 100 && x % 2 == 1;
}

struct DemandingCase {
  const char* name;
  ScreenMode mode;
  bool (*isBorder)(int x, int y);  // pixels of colour 1, the rest colour 0
  int startX, startY;
  int paint;         // border colour 1
  std::size_t peak;  // the most entries waiting at once
};

// NOLINTNEXTLINE(readability-identifier-naming): GoogleTest looks its printers up by this name
void PrintTo(const DemandingCase& c, std::ostream* os) {
  *os << c.name;
}

class FillWithManyEntriesWaiting : public ::testing::TestWithParam<DemandingCase> {};

TEST_P(FillWithManyEntriesWaiting, PaintsExactlyTheReachableOpenPixels) {
  const DemandingCase& c = GetParam();
  auto s = screenInMode(c.mode);
  for (int y = 0; y < screenHeight(*s); ++y) {
    for (int x = 0; x < screenWidth(*s); ++x) {
      if (c.isBorder(x, y)) setPixel(*s, x, y, 1);
    }
  }
  auto expected = floodedCopy(*s, c.startX, c.startY, c.paint, 1);
  fillRegion(*s, static_cast<std::int16_t>(c.startX), static_cast<std::int16_t>(c.startY),
             static_cast<std::int16_t>(c.paint), 1);
  EXPECT_EQ(differences(*s, *expected), "");
  EXPECT_EQ(s->lastPoint, (Point{static_cast<std::int16_t>(c.startX), static_cast<std::int16_t>(c.startY)}));
  EXPECT_EQ(lastFillQueuePeak(), c.peak);
  EXPECT_LE(lastFillQueuePeak(), fillQueueCapacity);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, FillWithManyEntriesWaiting,
    ::testing::Values(
        // 15,843 entries wait at once, nearly half of the most that rows of
        // 320 pixels could ever have waiting (32,001).
        DemandingCase{"bricks_over_the_screen", ScreenMode::FourColour, brickWall, 0, 100, 3, 15843},
        // Looking past the spine both ways queues 640 entries at once.
        DemandingCase{"spine_with_teeth_two_colour", ScreenMode::TwoColour, spineWithTeeth, 3, 100, 1, 640}),
    [](const ::testing::TestParamInfo<DemandingCase>& param) { return std::string(param.param.name); });

// One entry more than the runs of 200 rows of 640 pixels can have shares.
TEST(FillRegion, QueueHoldsAllAFillCanHaveWaiting) {
  EXPECT_EQ(fillQueueCapacity, 64001u);
}

// ------------------------------------------------------------- the face ring

class FaceRing : public ::testing::Test {
 protected:
  void drawOutline(GraphicsScreen& s) {
    drawCircle(s, 159, 99, 93, 1, faceAspect);
    drawMacro(s, "BM62,9C1R194D180L194U180BR5BD5");
  }
};

TEST_F(FaceRing, FillsTheRingBetweenFrameAndCircle) {
  auto s = screenInMode(ScreenMode::FourColour);
  drawOutline(*s);
  ASSERT_EQ(s->lastPoint, (Point{67, 14}));
  ASSERT_EQ(countColour(*s, 1), 1260);
  auto expected = floodedCopy(*s, 67, 14, 3, 1);
  fillRegion(*s, 67, 14, 3, 1);
  EXPECT_EQ(countColour(*s, 3), 9240);
  EXPECT_EQ(differences(*s, *expected), "");
  EXPECT_EQ(s->lastPoint, (Point{67, 14}));
  EXPECT_EQ(lastFillQueuePeak(), 5u);
}

// A queue one entry short of what a fill has waiting at once fails it with
// "Out of memory" at the entry that does not fit, the pixels painted until
// then kept; one of just the room it needs does not.
TEST_F(FaceRing, AnEntryThatFindsTheQueueFullFailsWithOutOfMemory) {
  auto empty = screenInMode(ScreenMode::FourColour);
  drawOutline(*empty);
  fillRegion(*empty, 67, 14, 3, 1);
  const std::size_t peak = lastFillQueuePeak();
  auto s = screenInMode(ScreenMode::FourColour);
  drawOutline(*s);
  auto whole = floodedCopy(*s, 67, 14, 3, 1);
  {
    const FillQueueLimit room(peak - 1);
    try {
      fillRegion(*s, 67, 14, 3, 1);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), FailureCode::OutOfMemory);
      EXPECT_STREQ(f.what(), "Out of memory");
    }
    EXPECT_GT(countColour(*s, 3), 0);
    EXPECT_LT(countColour(*s, 3), 9240);
    EXPECT_EQ(lastFillQueuePeak(), peak - 1);
  }
  const FillQueueLimit room(peak);
  s = screenInMode(ScreenMode::FourColour);
  drawOutline(*s);
  fillRegion(*s, 67, 14, 3, 1);
  EXPECT_EQ(differences(*s, *whole), "");
}

// A dial with bricks all round the ring, which the fill enters through two
// gates into both top corners at once, from a clear top row that the start
// reaches up a shaft: 571 entries wait at once.
TEST_F(FaceRing, BricksFillLikeThePlainFlood) {
  auto s = screenInMode(ScreenMode::FourColour);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      bool wall = brickWall(x, y);
      if (y == 10) wall = false;
      if (y == 11) wall = x != 65 && x != 188;
      if (y >= 11 && y <= 15 && x >= 66 && x <= 68) wall = x != 67 || y == 15;
      if (wall) setPixel(*s, x, y, 1);
    }
  }
  drawOutline(*s);
  auto expected = floodedCopy(*s, 67, 14, 3, 1);
  fillRegion(*s, 67, 14, 3, 1);
  EXPECT_EQ(differences(*s, *expected), "");
  EXPECT_EQ(countColour(*s, 3), 6770);
  EXPECT_EQ(lastFillQueuePeak(), 571u);
}

// Runs of colour 3 across the ring's left part at rows 60 and 140 close off
// the part between them.
TEST_F(FaceRing, RunsOfPaintColourCloseOffPartOfTheRing) {
  auto s = screenInMode(ScreenMode::FourColour);
  drawOutline(*s);
  const std::vector<bool> ring = reachable(*s, 67, 14, 1);
  s = screenInMode(ScreenMode::FourColour);
  for (int x = 63; x <= 75; ++x) setPixel(*s, x, 60, 3);
  for (int x = 63; x <= 76; ++x) setPixel(*s, x, 140, 3);
  drawOutline(*s);
  fillRegion(*s, 67, 14, 3, 1);
  int unpainted = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (!ring[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * 320 + x)]) continue;
      if (getPixel(*s, x, y) == 0) {
        ++unpainted;
        EXPECT_TRUE(x < 80 && y > 60 && y < 140) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(unpainted, 506);
}

}  // namespace
}  // namespace dialclock
