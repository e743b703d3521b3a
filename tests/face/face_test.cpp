#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "face/face.hpp"

namespace dialclock {
namespace {

constexpr std::uint8_t sentinel = 0xA5;

bool inSquare(int x, int y) {
  return x >= 70 && x <= 250 && y >= 10 && y <= 190;
}

bool outsideFrame(int x, int y) {
  return x < 62 || x > 256 || y < 9 || y > 189;
}

int countColour(const GraphicsScreen& s, int colour) {
  int n = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) n += getPixel(s, x, y) == colour ? 1 : 0;
  }
  return n;
}

// A screen in the four-colour mode holding a dial picture, and a face
// image buffer whose every byte is a sentinel until the face is saved.
class Face : public ::testing::Test {
 protected:
  void SetUp() override {
    setMode(*screen_, 1);
    image_->fill(sentinel);
  }

  std::unique_ptr<GraphicsScreen> screen_ = std::make_unique<GraphicsScreen>();
  std::unique_ptr<FaceImage> image_ = std::make_unique<FaceImage>();
};

TEST_F(Face, OnAnEmptyPictureDrawsOutlineAndRingOnly) {
  drawFace(*screen_, *image_);
  EXPECT_EQ(countColour(*screen_, 1), 1260);  // 512 of the circle, 748 of the frame
  EXPECT_EQ(countColour(*screen_, 3), 9240);  // the ring
  EXPECT_EQ(countColour(*screen_, 2), 0);
  // The ring at its narrowest, the circle's left end (outside the saved
  // square) and the inside.
  for (int x = 63; x <= 65; ++x) EXPECT_EQ(getPixel(*screen_, x, 99), 3) << x;
  EXPECT_EQ(getPixel(*screen_, 66, 99), 1);
  EXPECT_FALSE(inSquare(66, 99));
  EXPECT_EQ(getPixel(*screen_, 67, 99), 0);
  EXPECT_EQ(getPixel(*screen_, 159, 99), 0);
  EXPECT_EQ(screen_->lastPoint, (Point{250, 190}));
}

TEST_F(Face, SavesTheSquareAndNothingBeyondIt) {
  drawFace(*screen_, *image_);
  const FaceImage& image = *image_;
  EXPECT_EQ(image[0], 106);
  EXPECT_EQ(image[1], 1);
  EXPECT_EQ(image[2], 181);
  EXPECT_EQ(image[3], 0);
  // 4 + 46 x 181 bytes are the image; the rest of the buffer is untouched.
  EXPECT_NE(image[8329], sentinel);
  for (std::size_t i = 8330; i < image.size(); ++i) ASSERT_EQ(image[i], sentinel) << i;
}

// Over a picture of every colour: the saved square comes back pixel for
// pixel, whatever was drawn there, and nothing outside it changes.
TEST_F(Face, RestorePutsBackTheSquareOnly) {
  std::mt19937 random(1985);
  std::uniform_int_distribution<int> colour(0, 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(*screen_, x, y, colour(random));
  }
  const auto picture = std::make_unique<GraphicsScreen>(*screen_);
  drawFace(*screen_, *image_);
  const auto face = std::make_unique<GraphicsScreen>(*screen_);
  int insideCircleKept = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (!outsideFrame(x, y)) continue;
      ASSERT_EQ(getPixel(*screen_, x, y), getPixel(*picture, x, y)) << x << "," << y;
    }
  }
  // Well inside the circle the picture stays as it was loaded.
  for (int y = 60; y <= 140; ++y) {
    for (int x = 120; x <= 200; ++x) insideCircleKept += getPixel(*screen_, x, y) == getPixel(*picture, x, y);
  }
  EXPECT_EQ(insideCircleKept, 81 * 81);

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(*screen_, x, y, (x + 2 * y) % 4);
  }
  restoreFace(*screen_, *image_);
  EXPECT_EQ(screen_->lastPoint, (Point{70, 10}));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int expected = inSquare(x, y) ? getPixel(*face, x, y) : (x + 2 * y) % 4;
      ASSERT_EQ(getPixel(*screen_, x, y), expected) << x << "," << y;
    }
  }
}

// A closed outline of colour 1 in the ring's top-left corner area bounds
// the fill: its inside keeps the picture's colours.
TEST_F(Face, ClosedOutlineInTheRingKeepsItsInside) {
  for (int i = 0; i <= 10; ++i) {
    setPixel(*screen_, 80 + i, 20, 1);
    setPixel(*screen_, 80 + i, 30, 1);
    setPixel(*screen_, 80, 20 + i, 1);
    setPixel(*screen_, 90, 20 + i, 1);
  }
  setPixel(*screen_, 85, 25, 2);
  drawFace(*screen_, *image_);
  for (int y = 21; y <= 29; ++y) {
    for (int x = 81; x <= 89; ++x) EXPECT_EQ(getPixel(*screen_, x, y), x == 85 && y == 25 ? 2 : 0);
  }
  EXPECT_EQ(getPixel(*screen_, 79, 25), 3);
  EXPECT_EQ(getPixel(*screen_, 91, 25), 3);
  EXPECT_EQ(countColour(*screen_, 3), 9240 - 11 * 11);
}

// Runs of the ring colour across the whole ring at rows 60 and 140 are not
// spread from, so the ring's left part between them keeps its colour.
TEST_F(Face, RingColourRunsStopTheFill) {
  const auto reference = std::make_unique<GraphicsScreen>(*screen_);
  drawFace(*reference, *image_);
  for (int x = 63; x <= 75; ++x) setPixel(*screen_, x, 60, 3);
  for (int x = 63; x <= 76; ++x) setPixel(*screen_, x, 140, 3);
  drawFace(*screen_, *image_);
  int kept = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int got = getPixel(*screen_, x, y);
      const int ring = getPixel(*reference, x, y);
      if (got == ring) continue;
      ASSERT_EQ(ring, 3) << x << "," << y;
      ASSERT_EQ(got, 0) << x << "," << y;
      ASSERT_TRUE(x >= 63 && x <= 76 && y > 60 && y < 140) << x << "," << y;
      ++kept;
    }
  }
  EXPECT_EQ(kept, 506);
}

TEST_F(Face, FailsWithoutTheFourColourMode) {
  setTextMode(*screen_, 40);
  try {
    drawFace(*screen_, *image_);
    FAIL() << "drawFace drew in a text mode";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), FailureCode::IllegalFunctionCall);
  }
  EXPECT_EQ((*image_)[0], sentinel);
}

}  // namespace
}  // namespace dialclock
