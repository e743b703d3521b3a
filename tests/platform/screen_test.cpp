/*
 * Checks the pixel store of a GraphicsScreen through the platform's drawing calls: where a pixel
 * lies in memory, what mode and colour changes keep or clear, and how rectangles are saved and put
 * back. The fixture hands each test a screen in mode 1, and ImageTest paints a scrambled pattern
 * on it. Since patternColour can be computed again for a position, the tests compare pixels with
 * the formula and need no copy of the picture. Calls that must fail go through expectIllegal,
 * often followed by a check of what the failure left unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/expect_failure.hpp"
#include "platform/platform.hpp"

namespace dialclock {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour for every pixel that no simple shift or mask reproduces.
int patternColour(int x, int y, int colours) {
  // The arithmetic is unsigned so that the large products wrap, where signed overflow would be
  // undefined. The low bits of a product depend only on the low bits of x and y, so the colour is
  // taken from bit 13 upwards.
  const unsigned h = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
  return static_cast<int>((h >> 13) % static_cast<unsigned>(colours));
}

// The salt slides the pattern sideways: pixel x gets the colour of x + salt. Painting again with
// another salt therefore gives a different picture that is still known, which shows whether a
// later putImage really wrote its pixels. The default size covers both graphics modes, because it
// is cut to the screen.
void paintPattern(GraphicsScreen& s, int salt, int width = 640, int height = 200) {
  const int colours = s.mode == ScreenMode::FourColour ? 4 : 2;
  for (int y = 0; y < std::min(height, screenHeight(s)); ++y) {
    for (int x = 0; x < std::min(width, screenWidth(s)); ++x)
      setPixel(s, x, y, patternColour(x + salt, y, colours));
  }
}

// Colour of pixel (i, j) of a saved image, read by its own layout.
int imagePixel(const Bytes& image, int bitsPerPixel, int i, int j) {
  // A saved image starts with two little-endian 16-bit numbers, the bits in a row and the number
  // of rows, and its rows start at byte 4, each rounded up to whole bytes. With 2 bits per pixel,
  // pixel 5 starts at bit 10: byte 1 of its row, shifted right by 8 - 2 - 2 = 4.
  const int bitsPerRow = image[0] | (image[1] << 8);
  const int rowBytes = (bitsPerRow + 7) / 8;
  const int bit = i * bitsPerPixel;
  const int byte = image[static_cast<std::size_t>(4 + static_cast<std::ptrdiff_t>(j) * rowBytes + bit / 8)];
  return (byte >> (8 - bitsPerPixel - bit % 8)) & ((1 << bitsPerPixel) - 1);
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { setMode(s, 1); }
  GraphicsScreen s;
};

// ------------------------------------------------------------ pixel layout

TEST_F(ScreenTest, PixelsLieInTheInterleavedBanks) {
  struct Case {
    int mode, x, y;
    std::size_t offset;
    std::uint8_t byte;
  };
  // Even rows start at offset 0 and odd rows at 8192, with 80 bytes per row inside a bank. Row 199
  // is the hundredth odd row, so its last byte is 8192 + 99 * 80 + 79 = 16191. The leftmost pixel
  // sits in the highest bits: in mode 1, x = 6 is the third pixel of byte 1, and colour 2 shifted
  // left by 2 gives 0x08.
  const Case cases[] = {
      {1, 0, 0, 0, 0x80},
      {1, 1, 1, 8192, 0x20},
      {1, 319, 199, 16191, 0x02},
      {1, 6, 4, 160 + 1, 0x08},
      {2, 0, 0, 0, 0x01 << 7},
      {2, 639, 199, 16191, 0x01},
      {2, 9, 3, 8192 + 80 + 1, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " (" << c.x << "," << c.y << ")");
    setMode(s, c.mode);
    clearScreen(s);
    setPixel(s, c.x, c.y, c.mode == 1 ? 2 : 1);
    // The whole store is scanned, so a pixel that also lands in the other bank or in a
    // neighbouring byte is caught too.
    for (std::size_t i = 0; i < pixelStoreSize; ++i) {
      if (i == c.offset) {
        EXPECT_EQ(s.pixelStore[i], c.byte);
      } else if (s.pixelStore[i] != 0) {
        ADD_FAILURE() << "byte " << i << " changed";
      }
    }
  }
}

TEST_F(ScreenTest, RowsUnpackToThePixelsOfEachByte) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    setMode(s, mode);
    for (std::size_t i = 0; i < pixelStoreSize; ++i) s.pixelStore[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const int width = screenWidth(s);
    for (const int y : {0, 1, 98, 199}) {
      // Bytes 3 to 6 only: the pixels around them stay as they were.
      std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 9);
      // The byte range is half open. In mode 1 a byte holds 4 pixels, so bytes 3 to 6 fill x = 12
      // to 27; in mode 2 it holds 8, and they fill 24 to 55. The filler 9 is no colour of either
      // mode, so an untouched entry can't be mistaken for a pixel.
      unpackPixels(s, y, 3, 7, row.data());
      const int perByte = width / 80;
      for (int x = 0; x < width; ++x) {
        const bool unpacked = x >= 3 * perByte && x < 7 * perByte;
        EXPECT_EQ(row[static_cast<std::size_t>(x)], unpacked ? getPixel(s, x, y) : 9)
            << "(" << x << "," << y << ")";
      }
    }
  }
}

// ------------------------------------------------------------------ modes

TEST_F(ScreenTest, ModeSwitchClearsAndCentres) {
  struct Case {
    int mode{};
    ScreenMode expected{};
    Point centre;
    std::int16_t columns{};
  };
  // Mode 2 comes first because the fixture is already in mode 1, and asking for the mode in force
  // does nothing. In this order both cases are real switches.
  for (const Case& c :
       {Case{2, ScreenMode::TwoColour, {320, 100}, 80}, Case{1, ScreenMode::FourColour, {160, 100}, 40}}) {
    s.pixelStore.fill(0x5A);
    s.lastPoint = Point{3, 4};
    s.textCursor = TextCursor{7, 9};
    s.currentColour = 2;
    setMode(s, c.mode);
    EXPECT_EQ(s.mode, c.expected);
    EXPECT_EQ(s.lastPoint, c.centre);
    EXPECT_EQ(s.textColumns, c.columns);
    EXPECT_EQ(s.textCursor, TextCursor{});
    // The drawing colour is the one setting here that outlives the switch.
    EXPECT_EQ(s.currentColour, 2);
    EXPECT_TRUE(std::all_of(s.pixelStore.begin(), s.pixelStore.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST_F(ScreenTest, SwitchToTheModeInForceChangesNothing) {
  paintPattern(s, 0);
  const auto before = s.pixelStore;
  s.lastPoint = Point{3, 4};
  s.textCursor = TextCursor{7, 9};
  setMode(s, 1);
  EXPECT_EQ(s.pixelStore, before);
  EXPECT_EQ(s.lastPoint, (Point{3, 4}));
  EXPECT_EQ(s.textCursor, (TextCursor{7, 9}));
}

TEST_F(ScreenTest, ClearScreenResetsPixelsPointAndCursor) {
  paintPattern(s, 0);
  s.lastPoint = Point{3, 4};
  s.textCursor = TextCursor{25, 12};
  clearScreen(s);
  EXPECT_EQ(s.lastPoint, (Point{160, 100}));
  EXPECT_EQ(s.textCursor, TextCursor{});
  EXPECT_TRUE(std::all_of(s.pixelStore.begin(), s.pixelStore.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ScreenTest, TextModeIsClearedAndRefusesEveryGraphicsStep) {
  paintPattern(s, 0);
  s.textCursor = TextCursor{5, 5};
  setTextMode(s, 80);
  EXPECT_EQ(s.mode, ScreenMode::Text);
  EXPECT_EQ(s.textColumns, 80);
  EXPECT_EQ(s.textCursor, TextCursor{});
  EXPECT_TRUE(std::all_of(s.pixelStore.begin(), s.pixelStore.end(), [](std::uint8_t b) { return b == 0; }));

  Bytes buffer(64, 0xEE);
  // A well-formed image of one pixel: 2 bits per row, one row, colour 3 in the top two bits. It is
  // valid in itself, so putImage has only the mode to refuse.
  const Bytes image{2, 0, 1, 0, 0xC0};
  expectIllegal([&] { relativeToLastPoint(s); });
  expectIllegal([&] { getImage(s, 0, 0, 1, 1, buffer); });
  expectIllegal([&] { putImage(s, 0, 0, image); });
  expectIllegal([&] { (void)takePoint(s, Point{1, 1}); });
  EXPECT_EQ(buffer, Bytes(64, 0xEE));
}

TEST_F(ScreenTest, WithoutTheFourColourModeTheStartUpStepsLeaveAClearedTextScreen) {
  // The fixture has already entered mode 1, so the screen must leave it first; otherwise the
  // setMode below would return without clearing anything.
  setTextMode(s, 40);
  s.hasFourColourMode = false;
  s.pixelStore.fill(0x33);
  setMode(s, 1);
  EXPECT_EQ(s.mode, ScreenMode::Text);
  EXPECT_TRUE(std::all_of(s.pixelStore.begin(), s.pixelStore.end(), [](std::uint8_t b) { return b == 0; }));
  // The colour setting and the clearing of start-up still pass; the first
  // drawing step is the one that fails.
  setColours(s, 1, 0);
  clearScreen(s);
  expectIllegal([&] { (void)takePoint(s, Point{0, 0}); });
}

TEST_F(ScreenTest, UnknownModeFails) {
  expectIllegal([&] { setMode(s, 3); });
  EXPECT_EQ(s.mode, ScreenMode::FourColour);
}

// ---------------------------------------------------------------- colours

TEST_F(ScreenTest, ShownColours) {
  struct Case {
    int mode{}, background{}, palette{}, colour{};
    Rgb shown;
  };
  const Case cases[] = {
      // The clock's setting: blue, green, red, brown.
      {1, 1, 0, 0, {0x00, 0x00, 0xAA}},   {1, 1, 0, 1, {0x00, 0xAA, 0x00}},
      {1, 1, 0, 2, {0xAA, 0x00, 0x00}},   {1, 1, 0, 3, {0xAA, 0x55, 0x00}},
      {1, 14, 0, 0, {0xFF, 0xFF, 0x55}},  {1, 0, 1, 1, {0x00, 0xAA, 0xAA}},
      {1, 0, 1, 3, {0xAA, 0xAA, 0xAA}},   {2, -1, -1, 0, {0x00, 0x00, 0x00}},
      {2, -1, -1, 1, {0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " background " << c.background << " palette "
                                    << c.palette << " colour " << c.colour);
    setMode(s, c.mode);
    // A background of -1 marks the cases that skip setColours, which fails in mode 2.
    if (c.background >= 0) setColours(s, c.background, c.palette);
    EXPECT_EQ(shownColour(s, c.colour), c.shown);
  }
  setTextMode(s, 40);
  EXPECT_EQ(shownColour(s, 3), (Rgb{0, 0, 0}));
}

TEST_F(ScreenTest, StandardColours) {
  EXPECT_EQ(standardColour(0), (Rgb{0x00, 0x00, 0x00}));
  // Bit values 1, 2 and 4 stand for blue, green and red at 0xAA, and 8 adds 0x55 to all three: 13
  // = 8 + 4 + 1 gives FF, 55, FF. Colour 6 is the exception, with its green halved to 0x55 to make
  // brown instead of dark yellow.
  EXPECT_EQ(standardColour(6), (Rgb{0xAA, 0x55, 0x00}));
  EXPECT_EQ(standardColour(8), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(standardColour(13), (Rgb{0xFF, 0x55, 0xFF}));
  EXPECT_EQ(standardColour(15), (Rgb{0xFF, 0xFF, 0xFF}));
}

// The store holds colour numbers, not shown colours, so a new background or palette alters the
// picture without touching a byte.
TEST_F(ScreenTest, ColourChangeKeepsThePixels) {
  paintPattern(s, 0);
  const auto before = s.pixelStore;
  setColours(s, 1, 0);
  EXPECT_EQ(s.pixelStore, before);
  EXPECT_EQ(s.background, 1);
  EXPECT_EQ(s.palette, 0);
}

TEST_F(ScreenTest, SetColoursFailsInTheTwoColourMode) {
  setMode(s, 2);
  const std::int16_t background = s.background;
  expectIllegal([&] { setColours(s, 1, 0); });
  EXPECT_EQ(s.background, background);
}

// ----------------------------------------------------------------- images

class ImageTest : public ScreenTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, because paintPattern takes the screen size and the number of
    // colours from the mode.
    ScreenTest::SetUp();
    paintPattern(s, 0);
  }
};

TEST_F(ImageTest, FaceSquareSavesTheSameBytesFromEitherCorner) {
  Bytes forward(33204, 0xEE);
  Bytes backward(33204, 0xEE);
  getImage(s, 70, 10, 250, 190, forward);
  EXPECT_EQ(s.lastPoint, (Point{250, 190}));
  getImage(s, 250, 190, 70, 10, backward);
  EXPECT_EQ(s.lastPoint, (Point{70, 10}));
  EXPECT_EQ(forward, backward);

  // The square is 181 pixels each way. A row takes 362 bits, stored as 106 + 1 * 256, and rounds
  // up to 46 bytes, so the image is 4 + 46 * 181 = 8330 bytes long and the rest of the buffer must
  // keep its filler.
  EXPECT_EQ((Bytes{forward.begin(), forward.begin() + 4}), (Bytes{106, 1, 181, 0}));
  for (int j = 0; j < 181; ++j) {
    for (int i = 0; i < 181; ++i) {
      if (imagePixel(forward, 2, i, j) != getPixel(s, 70 + i, 10 + j)) {
        ADD_FAILURE() << "image pixel (" << i << "," << j << ")";
      }
    }
    // 181 pixels fill 362 of a row's 368 bits; the rest are 0.
    EXPECT_EQ(forward[static_cast<std::size_t>(4 + 46 * j + 45)] & 0x3F, 0) << "row " << j;
  }
  EXPECT_TRUE(std::all_of(forward.begin() + 8330, forward.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_F(ImageTest, SinglePixel) {
  setPixel(s, 5, 3, 3);
  // The right-hand neighbour shares the byte of the saved pixel. If its bits were not masked off,
  // the image byte would be 0xD0 instead of 0xC0.
  setPixel(s, 6, 3, 1);
  Bytes buffer(8, 0xEE);
  getImage(s, 5, 3, 5, 3, buffer);
  EXPECT_EQ(buffer, (Bytes{2, 0, 1, 0, 0xC0, 0xEE, 0xEE, 0xEE}));
}

// The last bytes of the last row of the store, at every alignment.
TEST_F(ImageTest, RectanglesAtTheBottomRightCorner) {
  for (const int mode : {1, 2}) {
    setMode(s, mode);
    paintPattern(s, 0);
    const int bpp = mode == 1 ? 2 : 1;
    const int right = screenWidth(s) - 1;
    for (int width = 1; width <= 17; ++width) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " width " << width);
      Bytes image(64, 0xEE);
      // Rows 198 and 199 lie in different banks, so both banks are read up to the end of their
      // last row.
      getImage(s, static_cast<std::int16_t>(right - width + 1), 198, static_cast<std::int16_t>(right), 199,
               image);
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < width; ++i) {
          EXPECT_EQ(imagePixel(image, bpp, i, j), getPixel(s, right - width + 1 + i, 198 + j))
              << i << "," << j;
        }
      }
    }
  }
}

TEST_F(ImageTest, CapacityMustHoldTheWholeImage) {
  Bytes small(8329, 0xEE);
  expectIllegal([&] { getImage(s, 70, 10, 250, 190, small); });
  EXPECT_EQ(small, Bytes(8329, 0xEE));
  Bytes exact(8330, 0xEE);
  getImage(s, 70, 10, 250, 190, exact);
  EXPECT_EQ(exact[0], 106);
  // The filler can't appear here by chance: the low six bits of this byte are padding and must be
  // 0, while those of 0xEE are not.
  EXPECT_NE(exact[8329], 0xEE);  // the last byte holds the last row's end
}

TEST_F(ImageTest, FirstCornerIsClampedSecondMustBeOnScreen) {
  Bytes clamped(64, 0);
  Bytes plain(64, 0);
  getImage(s, -5, -7, 3, 2, clamped);
  EXPECT_EQ(s.lastPoint, (Point{3, 2}));
  getImage(s, 0, 0, 3, 2, plain);
  EXPECT_EQ(clamped, plain);
  // Columns end at 319, so 320 is the first one that fails.
  expectIllegal([&] { getImage(s, 0, 0, 320, 2, plain); });
}

TEST_F(ImageTest, PendingOffsetMovesTheFirstCorner) {
  Bytes relative(64, 0);
  Bytes plain(64, 0);
  s.lastPoint = Point{10, 20};
  relativeToLastPoint(s);
  EXPECT_EQ(s.pendingOffset, (Point{10, 20}));
  // The offset is added to the first corner only, (2, 3) + (10, 20) = (12, 23), while the second
  // corner stays absolute. It is used up by this call, so the plain getImage below is not moved.
  getImage(s, 2, 3, 15, 25, relative);
  EXPECT_EQ(s.pendingOffset, Point{});
  getImage(s, 12, 23, 15, 25, plain);
  EXPECT_EQ(relative, plain);
}

TEST_F(ImageTest, PutBackAtItsOwnCornerRestoresTheSquare) {
  Bytes face(33204, 0);
  getImage(s, 70, 10, 250, 190, face);
  paintPattern(s, 7);
  putImage(s, 70, 10, face);
  EXPECT_EQ(s.lastPoint, (Point{70, 10}));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 70 && x <= 250 && y >= 10 && y <= 190;
      const int expected = inside ? patternColour(x, y, 4) : patternColour(x + 7, y, 4);
      if (getPixel(s, x, y) != expected) ADD_FAILURE() << "pixel (" << x << "," << y << ")";
    }
  }
}

TEST_F(ImageTest, PutOnePixelRightShowsTheSamePictureShifted) {
  Bytes face(33204, 0);
  getImage(s, 70, 10, 250, 190, face);
  // One pixel is two bits, so the image no longer lines up with the store's bytes and its bits
  // must be carried across byte borders. Column 70 is outside the new square and keeps its old
  // pixel.
  putImage(s, 71, 10, face);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 71 && x <= 251 && y >= 10 && y <= 190;
      const int expected = patternColour(inside ? x - 1 : x, y, 4);
      if (getPixel(s, x, y) != expected) ADD_FAILURE() << "pixel (" << x << "," << y << ")";
    }
  }
}

// Small images of every width up to two bytes, saved at every alignment and
// put back at every other one, in both graphics modes.
TEST_F(ImageTest, PutImageIgnoresByteAlignment) {
  for (const int mode : {1, 2}) {
    setMode(s, mode);
    const int colours = mode == 1 ? 4 : 2;
    const int perByte = mode == 1 ? 4 : 8;
    for (int width = 1; width <= 2 * perByte + 1; ++width) {
      for (int from = 0; from < perByte; ++from) {
        for (int to = 0; to < perByte; ++to) {
          SCOPED_TRACE(testing::Message()
                       << "mode " << mode << " width " << width << " from " << from << " to " << to);
          // Painting 64 by 40 pixels is enough: the furthest pixel saved is at x = 40 + 7 + 17 - 1
          // = 63, and the area compared ends before column 48 and row 35.
          paintPattern(s, 0, 64, 40);
          Bytes image(64, 0);
          getImage(s, static_cast<std::int16_t>(40 + from), 5,
                   static_cast<std::int16_t>(40 + from + width - 1), 7, image);
          paintPattern(s, 3, 64, 40);
          putImage(s, static_cast<std::int16_t>(16 + to), 30, image);
          for (int y = 28; y < 35; ++y) {
            for (int x = 0; x < 48; ++x) {
              const bool inside = x >= 16 + to && x < 16 + to + width && y >= 30 && y < 33;
              // Maps a target pixel back to its source. With from = 1 and to = 2, x = 18 is the
              // image's first column and came from 18 - 16 - 2 + 40 + 1 = 41; row 30 came from row
              // 5.
              const int expected = inside ? patternColour(x - 16 - to + 40 + from, y - 25, colours)
                                          : patternColour(x + 3, y, colours);
              if (getPixel(s, x, y) != expected) ADD_FAILURE() << "pixel (" << x << "," << y << ")";
            }
          }
        }
      }
    }
  }
}

TEST_F(ImageTest, PutImageBeyondTheEdgeFailsAndChangesNothing) {
  Bytes face(33204, 0);
  getImage(s, 70, 10, 250, 190, face);
  paintPattern(s, 7);
  const auto before = s.pixelStore;
  struct Case {
    std::int16_t x, y;
  };
  // The image reaches 180 pixels beyond its corner, so 140 would end at column 320 and 20 at row
  // 200, each one too far. The last point moves to the requested corner even though the call
  // fails.
  for (const Case c : {Case{140, 10}, Case{70, 20}, Case{-1, 10}, Case{70, -1}}) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << "," << c.y << ")");
    expectIllegal([&] { putImage(s, c.x, c.y, face); });
    EXPECT_EQ(s.pixelStore, before);
    EXPECT_EQ(s.lastPoint, (Point{c.x, c.y}));
  }
  putImage(s, 139, 19, face);  // touches the right and bottom edges
  EXPECT_EQ(getPixel(s, 319, 199), patternColour(250, 190, 4));
}

TEST_F(ImageTest, PutImageRefusesATruncatedImage) {
  const auto before = s.pixelStore;
  const Bytes truncated{8, 0, 2, 0, 0xFF};  // two rows of one byte, one given
  expectIllegal([&] { putImage(s, 0, 0, truncated); });
  // Two bytes are too few even for the four-byte header.
  expectIllegal([&] { putImage(s, 0, 0, Bytes{8, 0}); });
  EXPECT_EQ(s.pixelStore, before);
}

}  // namespace
}  // namespace dialclock
