// The pixel layouts the window draws in, and the picture drawn into plain
// memory.
#include "window/window_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dialclock {
namespace {

using window::PixelLayout;

struct LayoutCase {
  std::string name;
  int bytes;
  std::array<std::uint32_t, 3> masks;
  std::uint32_t opaque;
  Rgb colour;
  std::uint32_t packed;
  std::vector<std::uint8_t> storedLittleEndian;  // the bytes in memory, lowest first
  Rgb unpacked;
};

// Every layout of the displays the window draws on, with a colour whose
// bits differ from one end to the other, so that a colour cut or repeated
// the wrong way shows.
const std::vector<LayoutCase>& layoutCases() {
  static const std::vector<LayoutCase> cases = {
      {"565", 2, {0xF800, 0x07E0, 0x001F}, 0, {0xAA, 0x55, 0xFF}, 0xAABF, {0xBF, 0xAA}, {173, 85, 255}},
      {"555", 2, {0x7C00, 0x03E0, 0x001F}, 0, {0xAA, 0x55, 0xFF}, 0x555F, {0x5F, 0x55}, {173, 82, 255}},
      {"888 in 3 bytes",
       3,
       {0xFF0000, 0x00FF00, 0x0000FF},
       0,
       {0xAA, 0x55, 0xFF},
       0xAA55FF,
       {0xFF, 0x55, 0xAA},
       {0xAA, 0x55, 0xFF}},
      {"x888",
       4,
       {0xFF0000, 0x00FF00, 0x0000FF},
       0,
       {0xAA, 0x55, 0xFF},
       0x00AA55FF,
       {0xFF, 0x55, 0xAA, 0x00},
       {0xAA, 0x55, 0xFF}},
      {"x888, blue high",
       4,
       {0x0000FF, 0x00FF00, 0xFF0000},
       0,
       {0xAA, 0x55, 0xFF},
       0x00FF55AA,
       {0xAA, 0x55, 0xFF, 0x00},
       {0xAA, 0x55, 0xFF}},
      {"8888",
       4,
       {0xFF0000, 0x00FF00, 0x0000FF},
       0xFF000000,
       {0xAA, 0x55, 0xFF},
       0xFFAA55FF,
       {0xFF, 0x55, 0xAA, 0xFF},
       {0xAA, 0x55, 0xFF}},
      {"2-10-10-10",
       4,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       0,
       {0xAA, 0x55, 0xFF},
       0x2AA557FF,
       {0xFF, 0x57, 0xA5, 0x2A},
       {0xAA, 0x55, 0xFF}},
      {"2-10-10-10, a dark colour",
       4,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       0xC0000000,
       {0x12, 0x01, 0x80},
       0xC4801202,
       {0x02, 0x12, 0x80, 0xC4},
       {0x12, 0x01, 0x80}},
  };
  return cases;
}

TEST(PixelLayout, PacksUnpacksAndStoresEveryLayoutDrawnIn) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const PixelLayout layout = PixelLayout::of(c.bytes, c.masks, c.opaque);
    ASSERT_EQ(layout.bytes, c.bytes);
    EXPECT_EQ(layout.pack(c.colour), c.packed);
    EXPECT_EQ(layout.unpack(c.packed), c.unpacked);
    // Stored in the machine's byte order, with the bytes around it untouched.
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(c.bytes) + 2, 0x5A);
    layout.store(memory.data() + 1, c.packed);
    std::vector<std::uint8_t> expected = c.storedLittleEndian;
    if constexpr (std::endian::native == std::endian::big) std::ranges::reverse(expected);
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + 1, memory.end() - 1), expected);
    EXPECT_EQ(memory.front(), 0x5A);
    EXPECT_EQ(memory.back(), 0x5A);
    EXPECT_EQ(layout.load(memory.data() + 1), c.packed);
  }
}

TEST(PixelLayout, KeepsBlackAndWhiteAtTheEndsOfEveryLayout) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    const PixelLayout layout = PixelLayout::of(c.bytes, c.masks, c.opaque);
    const std::uint32_t all = c.masks[0] | c.masks[1] | c.masks[2];
    EXPECT_EQ(layout.pack({0, 0, 0}), c.opaque);
    EXPECT_EQ(layout.pack({255, 255, 255}), c.opaque | all);
    EXPECT_EQ(layout.unpack(c.opaque | all), (Rgb{255, 255, 255}));
  }
}

TEST(PixelLayout, RefusesMasksThatAreNoRunOfBitsInThePixel) {
  struct Case {
    int bytes;
    std::array<std::uint32_t, 3> masks;
  };
  const std::vector<Case> cases = {
      {2, {0xFF0000, 0x00FF00, 0x0000FF}},  // wider than the pixel
      {4, {0xF0F000, 0x00FF00, 0x0000FF}},  // not one run
      {4, {0, 0x00FF00, 0x0000FF}},         // no red
      {1, {0xE0, 0x1C, 0x03}},              // a pixel of one byte
      {4, {0xFFFFF000, 0x00000F00, 0xFF}},  // more than 16 bits
  };
  for (const Case& c : cases) EXPECT_EQ(PixelLayout::of(c.bytes, c.masks, 0).bytes, 0);
}

// The pixel value at (x, y) of a frame in memory.
std::uint32_t pixelAt(const std::vector<std::uint8_t>& memory, int pitch, const PixelLayout& layout, int x,
                      int y) {
  return layout.load(memory.data() + static_cast<std::ptrdiff_t>(y) * pitch +
                     static_cast<std::ptrdiff_t>(x) * layout.bytes);
}

// A four-colour screen with its left half in colour 3 on colour 0.
GraphicsScreen halfLitScreen() {
  GraphicsScreen screen;
  setMode(screen, 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 160; ++x) setPixel(screen, x, y, 3);
  }
  return screen;
}

TEST(Picture, DrawsIntoPlainMemoryWithinItsRowsAndLetterboxesInBlack) {
  const GraphicsScreen screen = halfLitScreen();
  const PixelLayout layout = PixelLayout::of(4, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0);
  // 4:3 at 400 x 300 in a wider frame: bars of 50 left and right; rows
  // padded with bytes that are not the frame's.
  const window::Size size{500, 300};
  const int pitch = 500 * 4 + 12;
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(pitch) * 300, 0x77);
  window::Picture picture;
  picture.take(screen);
  const std::optional<window::Drawn> drawn = picture.draw({memory.data(), pitch, size}, layout, false);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_TRUE(drawn->whole);
  const auto pixel = [&](int x, int y) { return pixelAt(memory, pitch, layout, x, y); };
  const Rgb lit = shownColours(screen)[3];
  const Rgb ground = shownColours(screen)[0];
  EXPECT_EQ(pixel(0, 0), layout.pack({0, 0, 0}));
  EXPECT_EQ(pixel(49, 150), layout.pack({0, 0, 0}));
  EXPECT_EQ(pixel(50, 150), layout.pack(lit));
  EXPECT_EQ(pixel(249, 299), layout.pack(lit));
  EXPECT_EQ(pixel(250, 0), layout.pack(ground));
  EXPECT_EQ(pixel(449, 150), layout.pack(ground));
  EXPECT_EQ(pixel(450, 150), layout.pack({0, 0, 0}));
  for (int y = 0; y < 300; ++y) {
    for (int i = 500 * 4; i < pitch; ++i) {
      ASSERT_EQ(memory[static_cast<std::size_t>(y * pitch + i)], 0x77) << "row " << y;
    }
  }
}

TEST(Picture, RedrawsOnlyTheBlocksThatChanged) {
  GraphicsScreen screen = halfLitScreen();
  const PixelLayout layout = PixelLayout::of(2, {0xF800, 0x07E0, 0x001F}, 0);
  const window::Size size{960, 720};
  const int pitch = 960 * 2;
  std::vector<std::uint8_t> memory(static_cast<std::size_t>(pitch) * 720);
  const window::Frame frame{memory.data(), pitch, size};
  window::Picture picture;
  picture.take(screen);
  ASSERT_TRUE(picture.draw(frame, layout, false).has_value());
  setPixel(screen, 300, 100, 3);
  picture.take(screen);
  const std::optional<window::Drawn> drawn = picture.draw(frame, layout, false);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_FALSE(drawn->whole);
  // The block of 8 x 8 around it: columns 296 to 303 three times as wide,
  // rows 96 to 103 as the window rows whose centres fall in them.
  EXPECT_EQ(drawn->parts, (std::vector<window::Rect>{{888, 346, 24, 28}}));
  EXPECT_EQ(pixelAt(memory, pitch, layout, 901, 362), layout.pack(shownColours(screen)[3]));
}

}  // namespace
}  // namespace dialclock
