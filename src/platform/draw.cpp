#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/platform.hpp"

namespace dialclock {

namespace {

constexpr Place circleRadiusPlace{0x1E60, 0x0210};
constexpr Place circleAspectPlace{0x1E60, 0x0218};
constexpr Place macroScreenPlace{0x1E60, 0x0300};
constexpr Place macroCommandPlace{0x1E60, 0x0308};
constexpr Place macroMoveNumberPlace{0x1E60, 0x0310};
constexpr Place macroCommaPlace{0x1E60, 0x0318};
constexpr Place macroColourPlace{0x1E60, 0x0320};

std::int16_t wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

// The straight line from start to end, both on the screen, both ends set.
// The error term starts at half the major length, so the line from A to B
// may take other pixels than the line from B to A.
void drawLine(GraphicsScreen& s, Point start, Point end, int colour) {
  const int dx = std::abs(end.x - start.x);
  const int dy = std::abs(end.y - start.y);
  const int stepX = sign(end.x - start.x);
  const int stepY = sign(end.y - start.y);
  const bool alongX = dx > dy;
  const int major = alongX ? dx : dy;
  const int minor = alongX ? dy : dx;
  int x = start.x;
  int y = start.y;
  int error = major / 2;
  for (int i = 0; i <= major; ++i) {
    setPixel(s, x, y, colour);
    error += minor;
    if (error >= major) {
      error -= major;
      if (alongX) {
        y += stepY;
      } else {
        x += stepX;
      }
    }
    if (alongX) {
      x += stepX;
    } else {
      y += stepY;
    }
  }
}

}  // namespace

void plotPoint(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t colour) {
  const Point p = takePoint(s, Point{x, y});
  s.lastPoint = p;
  s.currentColour = colour;
  setPixel(s, p.x, p.y, colour);
}

void moveTo(GraphicsScreen& s, std::int16_t x, std::int16_t y) {
  s.lastPoint = takePoint(s, Point{x, y});
}

void lineTo(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t colour) {
  const Point target = takePoint(s, Point{x, y});
  const Point start = clampPoint(s, s.lastPoint);
  s.lastPoint = target;
  s.currentColour = colour;
  drawLine(s, start, clampPoint(s, target), colour);
}

// ----------------------------------------------------------------- circle

void drawCircle(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t radius, std::int16_t colour,
                Number aspect) {
  const Point centre = takePoint(s, Point{x, y});
  s.lastPoint = centre;
  s.currentColour = colour;
  if (radius < 0) fail(FailureCode::IllegalFunctionCall, circleRadiusPlace);
  if (!(aspect > Number(0.0f))) fail(FailureCode::IllegalFunctionCall, circleAspectPlace);

  // The squeeze f / 256 applies to the vertical offsets of a flat circle and
  // to the horizontal offsets of a tall one.
  const bool squeezeVertical = aspect < Number(1.0f);
  const int f =
      squeezeVertical ? roundToInt16(aspect * Number(256.0f)) : roundToInt16(Number(256.0f) / aspect);
  const auto squeeze = [f](int t) { return (t * f + 128) >> 8; };
  const int cx = centre.x;
  const int cy = centre.y;
  const auto plotFour = [&](int h, int v) {
    setPixel(s, cx + h, cy + v, colour);
    setPixel(s, cx - h, cy + v, colour);
    setPixel(s, cx + h, cy - v, colour);
    setPixel(s, cx - h, cy - v, colour);
  };

  // One eighth of the circle in half-pixel steps; each whole step gives the
  // eight mirrored points.
  int walkX = 0;
  int walkY = 2 * radius;
  int error = 0;
  for (;;) {
    if (walkX % 2 == 0) {
      const int u = walkX / 2;
      const int v = (walkY + 1) / 2;
      if (squeezeVertical) {
        plotFour(v, squeeze(u));
        plotFour(u, squeeze(v));
      } else {
        plotFour(squeeze(v), u);
        plotFour(squeeze(u), v);
      }
      if (walkX >= walkY) break;
    }
    error += 2 * walkX + 1;
    ++walkX;
    if (error >= 0) {
      error -= 2 * walkY - 1;
      --walkY;
    }
  }
}

// ------------------------------------------------------------ drawing macro

namespace {

// Reads a macro text; blanks and ';' vanish wherever they stand and letters
// are taken as capitals.
class MacroReader {
 public:
  explicit MacroReader(std::string_view text) : text_(text) {}

  // The next character without taking it; 0 at the end.
  char peek() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ';')) ++pos_;
    if (pos_ == text_.size()) return 0;
    const char c = text_[pos_];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  char take() {
    const char c = peek();
    if (c != 0) ++pos_;
    return c;
  }
  // A number of decimal digits, if one stands next; 16 bits, wrapping.
  bool number(std::int16_t& value) {
    if (!isDigit(peek())) return false;
    std::uint16_t v = 0;
    while (isDigit(peek())) v = static_cast<std::uint16_t>(v * 10u + static_cast<unsigned>(take() - '0'));
    value = static_cast<std::int16_t>(v);
    return true;
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

void drawMacro(GraphicsScreen& s, std::string_view text) {
  requireGraphics(s, macroScreenPlace);
  MacroReader reader(text);
  bool blank = false;
  for (char command = reader.take(); command != 0; command = reader.take()) {
    const Point pen = s.lastPoint;
    Point target = pen;
    std::int16_t n = 1;
    switch (command) {
      case 'B': blank = true; continue;
      case 'C':
        if (!reader.number(n)) fail(FailureCode::IllegalFunctionCall, macroColourPlace);
        s.currentColour = n;
        continue;
      case 'M': {
        std::int16_t mx = 0;
        std::int16_t my = 0;
        if (!reader.number(mx)) fail(FailureCode::IllegalFunctionCall, macroMoveNumberPlace);
        if (reader.take() != ',') fail(FailureCode::IllegalFunctionCall, macroCommaPlace);
        if (!reader.number(my)) fail(FailureCode::IllegalFunctionCall, macroMoveNumberPlace);
        target = Point{mx, my};
        break;
      }
      case 'U':
        reader.number(n);
        target.y = wrap16(pen.y - n);
        break;
      case 'D':
        reader.number(n);
        target.y = wrap16(pen.y + n);
        break;
      case 'L':
        reader.number(n);
        target.x = wrap16(pen.x - n);
        break;
      case 'R':
        reader.number(n);
        target.x = wrap16(pen.x + n);
        break;
      default: fail(FailureCode::IllegalFunctionCall, macroCommandPlace);
    }
    if (!blank) drawLine(s, clampPoint(s, pen), clampPoint(s, target), s.currentColour);
    blank = false;
    s.lastPoint = target;
  }
}

}  // namespace dialclock
