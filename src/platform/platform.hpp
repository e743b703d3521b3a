// The emulated machine's services: failures, Numbers, the graphics screen,
// drawing and text. Every pixel of the clock is computed through these.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

namespace dialclock {

// ---------------------------------------------------------------- failures

enum class FailureCode : std::uint8_t {
  OutOfData = 4,
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  DivisionByZero = 11,
  OutOfStringSpace = 14,
  FileNotFound = 53,
  BadFileMode = 54,
  InputPastEnd = 62,
  DiskWriteProtect = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
};

// The message text shown for a code, e.g. "Illegal function call".
std::string_view failureMessage(FailureCode code) noexcept;

// Where a failure happened, shown as "SSSS:OOOO". Each place that can fail
// has its own fixed value.
struct Place {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(Place, Place) = default;
};

// A failing step never returns: it throws a Failure, which the top of the
// program reports.
class Failure : public std::exception {
 public:
  Failure(FailureCode code, Place place) noexcept : code_(code), place_(place) {}
  [[nodiscard]] FailureCode code() const noexcept { return code_; }
  [[nodiscard]] Place place() const noexcept { return place_; }
  [[nodiscard]] const char* what() const noexcept override;

 private:
  FailureCode code_;
  Place place_;
};

[[noreturn]] void fail(FailureCode code, Place place);

// ----------------------------------------------------------------- Number

// A single-precision binary number with a 24-bit significand, exponents
// 2^-128 up to below 2^127, no infinities, no NaN, no gradual underflow.
// Every operation is rounded by itself to nearest, ties to even.
class Number {
 public:
  constexpr Number() = default;
  // Constants are written as float literals (0.4f): the Number nearest the
  // decimal. Doubles and ints are refused so that no wider value sneaks in.
  constexpr Number(float value)
      : value_(static_cast<double>(value)) {}  // NOLINT(google-explicit-constructor)
  Number(double) = delete;
  Number(int) = delete;

  // The exact value (every Number is exactly representable as a double).
  [[nodiscard]] constexpr double value() const { return value_; }

  friend Number operator+(Number a, Number b);
  friend Number operator-(Number a, Number b);
  friend Number operator*(Number a, Number b);
  friend Number operator/(Number a, Number b);
  friend Number operator-(Number a);  // exact
  friend constexpr bool operator==(Number a, Number b) { return a.value_ == b.value_; }
  friend constexpr std::partial_ordering operator<=>(Number a, Number b) { return a.value_ <=> b.value_; }

  // Builds a Number from an exact double that already is one (24-bit
  // significand, in range). For the numeric services only.
  static constexpr Number fromExact(double exact) {
    Number n;
    n.value_ = exact;
    return n;
  }

 private:
  double value_ = 0.0;
};

// Nearest whole number, a half away from zero; "Overflow" outside 16 bits.
std::int16_t roundToInt16(Number n);
Number int16ToNumber(std::int16_t i);
// Largest whole Number not above n (exact, not limited to 16 bits).
Number floorNumber(Number n);
// Sine and cosine of an angle in radians, by the clock's own polynomial.
Number sine(Number x);
Number cosine(Number x);
// 16-bit integer division, quotient cut toward zero, and its remainder
// (sign of the dividend). "Division by zero" for 0 and for -32768 \ -1.
std::int16_t intDiv(std::int16_t a, std::int16_t b);
std::int16_t intRem(std::int16_t a, std::int16_t b);

// A Number's text form: a blank or "-", then up to seven significant digits
// in fixed or exponent form (" 1985", " .5", " 1.234568E+07").
class NumberText {
 public:
  [[nodiscard]] std::string_view view() const { return {chars_.data(), length_}; }
  void push(char c) { chars_[length_++] = c; }

 private:
  std::array<char, 24> chars_{};
  std::size_t length_ = 0;
};
NumberText numberToText(Number n);

// The whole Number a text of decimal digits writes ("05" gives 5).
Number decimalValue(std::string_view digits);

// ---------------------------------------------------------- graphics screen

enum class ScreenMode : std::uint8_t {
  Text = 0,        // no pixels; every drawing step fails
  FourColour = 1,  // 320 x 200, colours 0 to 3
  TwoColour = 2,   // 640 x 200, colours 0 and 1
};

struct Point {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(Point, Point) = default;
};

struct TextCursor {
  std::int16_t row = 1;
  std::int16_t column = 1;
  friend bool operator==(TextCursor, TextCursor) = default;
};

constexpr std::size_t pixelStoreSize = 16384;
constexpr std::size_t bankOffset = 8192;
constexpr std::size_t rowBytes = 80;

// The display as the clock sees it. Its fields are the machine's state; the
// operations below keep them consistent.
struct GraphicsScreen {
  ScreenMode mode = ScreenMode::Text;
  std::int16_t textColumns = 40;  // 40 or 80
  // False emulates a display without the four-colour mode: setMode(1) then
  // leaves the display in text mode.
  bool hasFourColourMode = true;
  std::int16_t background = 0;  // standard 16-colour number shown for colour 0
  std::int16_t palette = 0;
  std::array<std::uint8_t, pixelStoreSize> pixelStore{};
  std::int16_t currentColour = 3;
  Point lastPoint{};
  Point pendingOffset{};
  TextCursor textCursor{};
};

[[nodiscard]] int screenWidth(const GraphicsScreen& s);   // 320, 640 or 0 in text mode
[[nodiscard]] int screenHeight(const GraphicsScreen& s);  // 200 or 0 in text mode
[[nodiscard]] bool onScreen(const GraphicsScreen& s, int x, int y);
// Colour number of a pixel on the screen (mode 1 or 2); 0 off the screen.
[[nodiscard]] int getPixel(const GraphicsScreen& s, int x, int y);
// Sets a pixel on the screen; a point off the screen is ignored.
void setPixel(GraphicsScreen& s, int x, int y, int colour);
// The colour numbers of the pixels held by bytes fromByte to toByte - 1 of
// row y (mode 1 or 2), into out from the first of those pixels on: out[x]
// for pixel x of the row.
void unpackPixels(const GraphicsScreen& s, int y, int fromByte, int toByte, std::uint8_t* out);
// Offset in pixelStore of the first byte of pixel row y.
[[nodiscard]] constexpr std::size_t rowOffset(int y) {
  return bankOffset * static_cast<std::size_t>(y % 2) + rowBytes * static_cast<std::size_t>(y / 2);
}

// Fails with "Illegal function call" in a text mode.
void requireGraphics(const GraphicsScreen& s, Place place);
// Adds pendingOffset to p and sets it back to (0, 0); fails in a text mode.
Point takePoint(GraphicsScreen& s, Point p);
// Moves a point onto the screen; tells whether it had to.
Point clampPoint(const GraphicsScreen& s, Point p, bool* changed = nullptr);

// The text display of the given width (40 or 80 columns), cleared.
void setTextMode(GraphicsScreen& s, int columns);
void setMode(GraphicsScreen& s, int mode);  // 1 or 2
void setColours(GraphicsScreen& s, int background, int palette);
void clearScreen(GraphicsScreen& s);
void relativeToLastPoint(GraphicsScreen& s);
// Saves the rectangle into buffer (capacity = buffer.size(), at most 65,535).
void getImage(GraphicsScreen& s, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::span<std::uint8_t> buffer);
void putImage(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::span<const std::uint8_t> image);

// RGB of a colour number as the display shows it now (background, palette,
// mode 2 black and white, black in a text mode).
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb, Rgb) = default;
};
[[nodiscard]] Rgb shownColour(const GraphicsScreen& s, int colour);
// The colours of the four colour numbers as shownColour gives them.
[[nodiscard]] std::array<Rgb, 4> shownColours(const GraphicsScreen& s);
// The 16 standard colours.
[[nodiscard]] Rgb standardColour(int number);

// ---------------------------------------------------------------- drawing

void plotPoint(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t colour);
void moveTo(GraphicsScreen& s, std::int16_t x, std::int16_t y);
void lineTo(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t colour);
void drawCircle(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t radius, std::int16_t colour,
                Number aspect);
void drawMacro(GraphicsScreen& s, std::string_view text);
void fillRegion(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t paintColour,
                std::int16_t borderColour);

// Entries the fill's queue holds at once. No fill of a screen of 200 rows of
// at most 640 pixels can have more waiting, so the queue never runs out:
// - Each entry names a run of open pixels. A look past an entry queues an
//   entry for a run only when it changed pixels of that run, but for one at
//   most: the part of a run reaching beyond the entry's right end.
// - A run is painted whole, so only one look ever changes it, and that look
//   queues at most two entries for it (one either way) if it has 3 or more
//   pixels, one if it is shorter: the run's share.
// - Every look but the first takes an entry out and puts back at most one
//   that changed nothing. With the start's one entry and the first look's
//   one, at most 2 + the shares of the runs other than the start run (painted
//   before any look, share at least 1) wait at once: 1 + all the shares.
// - A run of n pixels and the pixel after it (or the row's end) take n + 1 of
//   a row's w + 1 places, and its share is at most (n + 1) / 2; so a row's
//   shares add up to at most (w + 1) / 2: 320 for the two-colour mode's 640
//   pixels, 160 for the four-colour mode's 320.
constexpr std::size_t fillQueueCapacity = 1 + 200 * ((640 + 1) / 2);
// An entry that finds the queue full fails with "Out of memory" (what has
// been painted stays painted). The most entries that waited at once in the
// last fill on this thread:
[[nodiscard]] std::size_t lastFillQueuePeak();
// While one lives, the fills on its thread hold at most limit entries (no
// more than fillQueueCapacity), as on a machine with less room.
class FillQueueLimit {
 public:
  explicit FillQueueLimit(std::size_t limit);
  ~FillQueueLimit();
  FillQueueLimit(const FillQueueLimit&) = delete;
  FillQueueLimit& operator=(const FillQueueLimit&) = delete;

 private:
  std::size_t before_;
};

// ------------------------------------------------------------------- text

using Glyph = std::array<std::uint8_t, 8>;  // rows top to bottom, bit 7 = left
// The 8 x 8 pattern of a character code (printable 7-bit; others blank).
[[nodiscard]] const Glyph& glyphFor(unsigned char code);

void setTextCursor(GraphicsScreen& s, std::int16_t row, std::int16_t column);
void writeChar(GraphicsScreen& s, unsigned char code);
void lineEnd(GraphicsScreen& s);
void writeText(GraphicsScreen& s, std::string_view text);

}  // namespace dialclock
