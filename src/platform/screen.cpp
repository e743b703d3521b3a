/*
 * Keeps a picture in memory as packed pixels, two bits each in the four-colour mode and one in the
 * two-colour mode, and turns its colour numbers into RGB. The mode decides the width, the packing
 * and which calls are refused, so every drawing path starts from it. relativeToLastPoint stores an
 * offset that the next takePoint adds and clears; getImage and putImage both take their first
 * corner that way and then move lastPoint. Images travel as a four-byte header followed by
 * byte-aligned rows, which packRow and unpackRow shift into and out of place.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"

namespace dialclock {

namespace {
// A failure carries one of these, so the two checks in setColours and in getImage can be told
// apart. putImageShortPlace serves both a missing header and too few row bytes.
constexpr Place takePointPlace{0x1E40, 0x0102};
constexpr Place setTextModePlace{0x1E40, 0x0110};
constexpr Place setModePlace{0x1E40, 0x0120};
constexpr Place setColoursModePlace{0x1E40, 0x0130};
constexpr Place setColoursValuePlace{0x1E40, 0x0134};
constexpr Place relativePlace{0x1E40, 0x0140};
constexpr Place getImageCornerPlace{0x1E40, 0x0150};
constexpr Place getImageSizePlace{0x1E40, 0x0158};
constexpr Place putImageShortPlace{0x1E40, 0x0160};
constexpr Place putImageEdgePlace{0x1E40, 0x0168};
}  // namespace

// A text mode has width 0, and screenHeight gives 0 too, so onScreen is false for every point
// there. getPixel and setPixel need no mode check of their own because of this.
int screenWidth(const GraphicsScreen& s) {
  switch (s.mode) {
    case ScreenMode::FourColour: return 320;
    case ScreenMode::TwoColour: return 640;
    case ScreenMode::Text: break;
  }
  return 0;
}

int screenHeight(const GraphicsScreen& s) {
  return s.mode == ScreenMode::Text ? 0 : 200;
}

bool onScreen(const GraphicsScreen& s, int x, int y) {
  return x >= 0 && y >= 0 && x < screenWidth(s) && y < screenHeight(s);
}

// Off the screen the answer is colour 0, not a failure. The leftmost pixel sits in the highest
// bits: in the four-colour mode x = 5 is in byte 1 of the row, at shift 6 - 2 * 1 = 4.
int getPixel(const GraphicsScreen& s, int x, int y) {
  if (!onScreen(s, x, y)) return 0;
  const std::size_t row = rowOffset(y);
  if (s.mode == ScreenMode::FourColour) {
    const std::uint8_t byte = s.pixelStore[row + static_cast<std::size_t>(x / 4)];
    return (byte >> (6 - 2 * (x % 4))) & 3;
  }
  const std::uint8_t byte = s.pixelStore[row + static_cast<std::size_t>(x / 8)];
  return (byte >> (7 - x % 8)) & 1;
}

// Spreads the bytes from fromByte up to, but not including, toByte into one colour number per
// output byte. out stands for pixel 0 of the row, not for the first pixel unpacked: with fromByte
// 2 the writing starts at out[8] in the four-colour mode and at out[16] in the two-colour mode.
// Neither y nor the byte range is checked here.
void unpackPixels(const GraphicsScreen& s, int y, int fromByte, int toByte, std::uint8_t* out) {
  const std::uint8_t* bytes = &s.pixelStore[rowOffset(y)];
  if (s.mode == ScreenMode::FourColour) {
    for (int i = fromByte; i < toByte; ++i) {
      const std::uint8_t b = bytes[i];
      std::uint8_t* p = out + 4 * static_cast<std::ptrdiff_t>(i);
      p[0] = static_cast<std::uint8_t>(b >> 6);
      p[1] = static_cast<std::uint8_t>(b >> 4 & 3);
      p[2] = static_cast<std::uint8_t>(b >> 2 & 3);
      p[3] = static_cast<std::uint8_t>(b & 3);
    }
    return;
  }
  for (int i = fromByte; i < toByte; ++i) {
    for (int bit = 0; bit < 8; ++bit) out[8 * i + bit] = static_cast<std::uint8_t>(bytes[i] >> (7 - bit) & 1);
  }
}

// Points off the screen are ignored. The colour is cut to the bits a pixel has, so 5 is stored as
// 1 in both graphics modes.
void setPixel(GraphicsScreen& s, int x, int y, int colour) {
  if (!onScreen(s, x, y)) return;
  const std::size_t row = rowOffset(y);
  if (s.mode == ScreenMode::FourColour) {
    std::uint8_t& byte = s.pixelStore[row + static_cast<std::size_t>(x / 4)];
    const int shift = 6 - 2 * (x % 4);
    // The pixel's old bits are cleared before the new ones go in; a bare OR would mix the two
    // colours. For x = 5 the shift is 4 and the mask 0x30, which leaves the three neighbours in
    // the byte alone.
    byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | ((colour & 3) << shift));
    return;
  }
  std::uint8_t& byte = s.pixelStore[row + static_cast<std::size_t>(x / 8)];
  const int shift = 7 - x % 8;
  byte = static_cast<std::uint8_t>((byte & ~(1 << shift)) | ((colour & 1) << shift));
}

// The functions that call this go on as if a graphics mode were certain, so they rely on fail not
// returning.
void requireGraphics(const GraphicsScreen& s, Place place) {
  if (s.mode == ScreenMode::Text) fail(FailureCode::IllegalFunctionCall, place);
}

// The offset is used up here, so one relativeToLastPoint affects one point only; without a pending
// offset the point comes back unchanged. Sums are cut back to 16 bits: 32700 + 160 becomes -32676.
// The mode is checked first, so a refused call leaves the offset waiting.
Point takePoint(GraphicsScreen& s, Point p) {
  requireGraphics(s, takePointPlace);
  const Point result{static_cast<std::int16_t>(p.x + s.pendingOffset.x),
                     static_cast<std::int16_t>(p.y + s.pendingOffset.y)};
  s.pendingOffset = Point{};
  return result;
}

// Needs a graphics mode: with a width of 0 the last column would be -1. getImage meets this by
// calling takePoint beforehand. changed may be null when the caller does not care whether the
// point moved.
Point clampPoint(const GraphicsScreen& s, Point p, bool* changed) {
  Point q = p;
  const auto lastX = static_cast<std::int16_t>(screenWidth(s) - 1);
  const auto lastY = static_cast<std::int16_t>(screenHeight(s) - 1);
  if (q.x < 0) q.x = 0;
  if (q.x > lastX) q.x = lastX;
  if (q.y < 0) q.y = 0;
  if (q.y > lastY) q.y = lastY;
  if (changed != nullptr) *changed = !(q == p);
  return q;
}

// ------------------------------------------------------------------ modes

namespace {

Point centreOf(const GraphicsScreen& s) {
  return Point{static_cast<std::int16_t>(screenWidth(s) / 2), static_cast<std::int16_t>(screenHeight(s) / 2)};
}

// A text mode also gets 2 here, but getImage and putImage ask only after takePoint has refused
// that mode.
int bitsPerPixel(const GraphicsScreen& s) {
  return s.mode == ScreenMode::TwoColour ? 1 : 2;
}

// Every byte of the store goes to 0, the unseen ones between the banks too.
void wipe(GraphicsScreen& s) {
  s.pixelStore.fill(0);
  s.textCursor = TextCursor{};
}

}  // namespace

// The width is checked before anything changes, so a refused call leaves the screen as it was.
// Asking for the width already in use still clears the screen.
void setTextMode(GraphicsScreen& s, int columns) {
  if (columns != 40 && columns != 80) fail(FailureCode::IllegalFunctionCall, setTextModePlace);
  s.mode = ScreenMode::Text;
  s.textColumns = static_cast<std::int16_t>(columns);
  wipe(s);
}

void setMode(GraphicsScreen& s, int mode) {
  if (mode != 1 && mode != 2) fail(FailureCode::IllegalFunctionCall, setModePlace);
  if (mode == 1 && !s.hasFourColourMode) {
    // A display without the four-colour mode stays in its text mode; the
    // switch only clears it.
    s.mode = ScreenMode::Text;
    wipe(s);
    return;
  }
  const ScreenMode wanted = mode == 1 ? ScreenMode::FourColour : ScreenMode::TwoColour;
  // Choosing the current mode again changes nothing: picture, text cursor and last point stay.
  // clearScreen is the call that clears without a switch.
  if (s.mode == wanted) return;
  s.mode = wanted;
  s.textColumns = mode == 1 ? 40 : 80;
  wipe(s);
  // Has to follow the change of s.mode, from which centreOf takes the width: (160, 100) in the
  // four-colour mode, (320, 100) in the two-colour mode.
  s.lastPoint = centreOf(s);
}

// The range checks come before the text mode's early return, so bad values fail there as well. In
// the two-colour mode the call fails whatever the values are.
void setColours(GraphicsScreen& s, int background, int palette) {
  if (s.mode == ScreenMode::TwoColour) fail(FailureCode::IllegalFunctionCall, setColoursModePlace);
  if (background < 0 || background > 15 || palette < 0) {
    fail(FailureCode::IllegalFunctionCall, setColoursValuePlace);
  }
  // In a text mode the graphics colours mean nothing; the call is accepted
  // and leaves them as they are.
  if (s.mode == ScreenMode::Text) return;
  s.background = static_cast<std::int16_t>(background);
  // Only two palettes exist, and larger numbers alternate between them: 2 selects palette 0 and 5
  // selects palette 1.
  s.palette = static_cast<std::int16_t>(palette % 2);
}

// Mode, column count and colours survive; the pixels, the text cursor and, in a graphics mode, the
// last point are reset.
void clearScreen(GraphicsScreen& s) {
  wipe(s);
  if (s.mode != ScreenMode::Text) s.lastPoint = centreOf(s);
}

// Copies the last point now, so a later change to lastPoint does not alter the offset already
// waiting for takePoint.
void relativeToLastPoint(GraphicsScreen& s) {
  requireGraphics(s, relativePlace);
  s.pendingOffset = s.lastPoint;
}

// ----------------------------------------------------------------- images

namespace {

// Eight bytes as one word, the first byte highest, so that the pixels keep
// their left-to-right order in the word's bits.
std::uint64_t loadWord(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // memcpy because the rows may start at any byte, where reading through a 64-bit pointer could be
  // misaligned.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

void storeWord(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Copies nbits bits of a screen row, from bit `from` of the row on, to the
// start of dst; the unused low bits of the last byte written become 0.
void packRow(const std::uint8_t* row, int from, int nbits, std::uint8_t* dst) {
  const std::uint8_t* src = row + (from >> 3);
  // The row is read from the middle of a byte when shift is not 0. With from = 6 and nbits = 10,
  // shift is 6 and two bytes are written: the first is the low two bits of src[0] followed by the
  // high six of src[1].
  const int shift = from & 7;
  const int bytes = (nbits + 7) >> 3;
  if (shift == 0) {
    std::memcpy(dst, src, static_cast<std::size_t>(bytes));
  } else {
    // The row's bytes from src on; nothing past the row's end is read.
    const int available = static_cast<int>(rowBytes) - (from >> 3);
    const int back = 8 - shift;
    int j = 0;
    // Eight output bytes need nine source bytes, since the last one borrows its low bits from
    // src[j + 8]. Hence the separate limits for what is written and what may be read.
    for (; j + 8 <= bytes && j + 9 <= available; j += 8) {
      storeWord(dst + j, (loadWord(src + j) << shift) | (static_cast<std::uint64_t>(src[j + 8]) >> back));
    }
    for (; j < bytes; ++j) {
      // At the end of the row there is no next byte to borrow from, and zeros fill in.
      const unsigned next = j + 1 < available ? static_cast<unsigned>(src[j + 1]) >> back : 0u;
      dst[j] = static_cast<std::uint8_t>((static_cast<unsigned>(src[j]) << shift) | next);
    }
  }
  // Ten bits take two bytes and leave six spare, so the last byte is masked with 0xC0. Equal
  // pictures therefore give equal bytes, whatever stood to their right on the screen.
  if (const int spare = bytes * 8 - nbits; spare > 0) {
    dst[bytes - 1] = static_cast<std::uint8_t>(dst[bytes - 1] & (0xFFu << spare));
  }
}

// Only bits set in mask are replaced, which protects the neighbouring pixels in a row's first and
// last byte.
void mergeByte(std::uint8_t& target, unsigned value, unsigned mask) {
  target = static_cast<std::uint8_t>((target & ~mask) | (value & mask));
}

// Writes the first nbits bits of src into a screen row from bit `to` of the
// row on; the row's other bits keep their values.
void unpackRow(const std::uint8_t* src, int nbits, std::uint8_t* row, int to) {
  std::uint8_t* dst = row + (to >> 3);
  const int shift = to & 7;
  const int end = shift + nbits;  // just past the last bit, counted from dst
  const int last = (end - 1) >> 3;
  const unsigned headMask = 0xFFu >> shift;
  // Keeps the bits up to and including the final one: with end = 13 that bit is number 4 of its
  // byte, and the mask is 0xF8. When end is a multiple of 8 the mask is 0xFF.
  const unsigned tailMask = (0xFF00u >> (((end - 1) & 7) + 1)) & 0xFFu;
  if (shift == 0) {
    std::memcpy(dst, src, static_cast<std::size_t>(last));
    mergeByte(dst[last], src[last], tailMask);
    return;
  }
  // Byte i of the row from dst on takes the low bits of source byte i - 1
  // and the high bits of source byte i.
  const int srcBytes = (nbits + 7) >> 3;
  const int back = 8 - shift;
  const auto aligned = [&](int i) -> unsigned {
    const unsigned high = i > 0 ? static_cast<unsigned>(src[i - 1]) << back : 0u;
    // The last screen byte may need only leftovers: 8 bits written at shift 6 touch two screen
    // bytes but have one source byte, so src[1] must not be read.
    const unsigned low = i < srcBytes ? static_cast<unsigned>(src[i]) >> shift : 0u;
    return (high | low) & 0xFFu;
  };
  // When everything falls within one byte, both masks apply at once; merging head and tail
  // separately would overwrite pixels beside the image.
  if (last == 0) {
    mergeByte(dst[0], aligned(0), headMask & tailMask);
    return;
  }
  mergeByte(dst[0], aligned(0), headMask);
  // The bytes strictly between the first and the last are wholly covered,
  // and their source bytes all lie within the image row.
  int i = 1;
  for (; i + 8 <= last; i += 8) {
    storeWord(dst + i,
              (static_cast<std::uint64_t>(src[i - 1]) << (64 - shift)) | (loadWord(src + i) >> shift));
  }
  for (; i < last; ++i) {
    dst[i] = static_cast<std::uint8_t>((static_cast<unsigned>(src[i - 1]) << back) |
                                       (static_cast<unsigned>(src[i]) >> shift));
  }
  mergeByte(dst[last], aligned(last), tailMask);
}

}  // namespace

// Only the first corner takes a pending offset and is clamped to the screen; the second is
// absolute and must lie on it. lastPoint ends at the second corner even when a later check fails.
// The corners may come in any order, and both belong to the image.
void getImage(GraphicsScreen& s, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::span<std::uint8_t> buffer) {
  const Point first = takePoint(s, Point{x1, y1});
  s.lastPoint = first;
  const Point second{x2, y2};
  s.lastPoint = second;
  const Point a = clampPoint(s, first);
  if (!onScreen(s, second.x, second.y)) fail(FailureCode::IllegalFunctionCall, getImageCornerPlace);

  const int left = std::min<int>(a.x, second.x);
  const int top = std::min<int>(a.y, second.y);
  const int width = std::abs(second.x - a.x) + 1;
  const int height = std::abs(second.y - a.y) + 1;
  const int bpp = bitsPerPixel(s);
  const int bitsPerRow = width * bpp;
  const int imageRowBytes = (bitsPerRow + 7) / 8;
  const long body = static_cast<long>(imageRowBytes) * height;
  const auto capacity = static_cast<long>(std::min<std::size_t>(buffer.size(), 0xFFFF));
  // Checked before the first byte is written, so a buffer that is too small stays untouched. A
  // four-colour image of 10 by 5 pixels has 20 bits or 3 bytes a row, and needs 15 + 4 = 19 bytes.
  if (body > 0xFFFF || body + 4 > capacity) fail(FailureCode::IllegalFunctionCall, getImageSizePlace);

  // The header holds the row length in bits, not pixels, then the height, each with the low byte
  // first: 640 bits are stored as 0x80, 0x02.
  buffer[0] = static_cast<std::uint8_t>(bitsPerRow & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(bitsPerRow >> 8);
  buffer[2] = static_cast<std::uint8_t>(height & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(height >> 8);
  std::uint8_t* out = buffer.data() + 4;
  for (int r = 0; r < height; ++r, out += imageRowBytes) {
    packRow(s.pixelStore.data() + rowOffset(top + r), left * bpp, bitsPerRow, out);
  }
}

// Overwrites the pixels under the image. The checks all come before the first row is drawn, so a
// refused image leaves no part behind, though lastPoint has already moved to the corner.
void putImage(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::span<const std::uint8_t> image) {
  const Point corner = takePoint(s, Point{x, y});
  s.lastPoint = corner;
  if (image.size() < 4) fail(FailureCode::IllegalFunctionCall, putImageShortPlace);
  const int bitsPerRow = image[0] | (image[1] << 8);
  const int rows = image[2] | (image[3] << 8);
  const int bpp = bitsPerPixel(s);
  // The width depends on the present mode: a row of 20 bits is 10 pixels in the four-colour mode
  // and 20 in the two-colour mode. The step between rows still comes from the undivided bit count,
  // as getImage wrote it.
  const int columns = bitsPerRow / bpp;
  const int imageRowBytes = (bitsPerRow + 7) / 8;
  if (image.size() - 4 < static_cast<std::size_t>(imageRowBytes) * static_cast<std::size_t>(rows)) {
    fail(FailureCode::IllegalFunctionCall, putImageShortPlace);
  }
  if (corner.x < 0 || corner.y < 0 || !onScreen(s, corner.x + columns - 1, corner.y + rows - 1)) {
    fail(FailureCode::IllegalFunctionCall, putImageEdgePlace);
  }
  if (columns == 0) return;

  const std::uint8_t* in = image.data() + 4;
  for (int r = 0; r < rows; ++r, in += imageRowBytes) {
    unpackRow(in, columns * bpp, s.pixelStore.data() + rowOffset(corner.y + r), corner.x * bpp);
  }
}

// ---------------------------------------------------------------- colours

Rgb standardColour(int number) {
  static constexpr std::array<Rgb, 16> colours{{
      {0x00, 0x00, 0x00},
      {0x00, 0x00, 0xAA},
      {0x00, 0xAA, 0x00},
      {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00},
      {0xAA, 0x00, 0xAA},
      {0xAA, 0x55, 0x00},
      {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55},
      {0x55, 0x55, 0xFF},
      {0x55, 0xFF, 0x55},
      {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55},
      {0xFF, 0x55, 0xFF},
      {0xFF, 0xFF, 0x55},
      {0xFF, 0xFF, 0xFF},
  }};
  // The mask keeps the index within the table for any int: 16 gives entry 0 again.
  return colours[static_cast<std::size_t>(number & 15)];
}

// background replaces colour 0 in the four-colour mode only. Colour 3 there becomes number 6 with
// palette 0 and 7 with palette 1.
Rgb shownColour(const GraphicsScreen& s, int colour) {
  switch (s.mode) {
    case ScreenMode::FourColour: {
      const int c = colour & 3;
      if (c == 0) return standardColour(s.background);
      // Palette 0: green, red, brown; palette 1: cyan, magenta, light grey.
      return standardColour(2 * c + (s.palette & 1));
    }
    case ScreenMode::TwoColour: return (colour & 1) != 0 ? standardColour(15) : standardColour(0);
    case ScreenMode::Text: break;
  }
  return standardColour(0);
}

// The table has four entries in every mode, so any value getPixel returns can index it. In the
// two-colour mode entries 2 and 3 repeat 0 and 1.
std::array<Rgb, 4> shownColours(const GraphicsScreen& s) {
  std::array<Rgb, 4> colours{};
  for (int c = 0; c < 4; ++c) colours[static_cast<std::size_t>(c)] = shownColour(s, c);
  return colours;
}

}  // namespace dialclock
