#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"

namespace dialclock {

namespace {
constexpr Place takePointPlace{0x1E40, 0x0102};
}  // namespace

int screenWidth(const GraphicsScreen& s) {
  switch (s.mode) {
    case ScreenMode::FourColour: return 320;
    case ScreenMode::TwoColour: return 640;
    case ScreenMode::Text: break;
  }
  return 0;
}

int screenHeight(const GraphicsScreen& s) { return s.mode == ScreenMode::Text ? 0 : 200; }

bool onScreen(const GraphicsScreen& s, int x, int y) {
  return x >= 0 && y >= 0 && x < screenWidth(s) && y < screenHeight(s);
}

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

void setPixel(GraphicsScreen& s, int x, int y, int colour) {
  if (!onScreen(s, x, y)) return;
  const std::size_t row = rowOffset(y);
  if (s.mode == ScreenMode::FourColour) {
    std::uint8_t& byte = s.pixelStore[row + static_cast<std::size_t>(x / 4)];
    const int shift = 6 - 2 * (x % 4);
    byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | ((colour & 3) << shift));
    return;
  }
  std::uint8_t& byte = s.pixelStore[row + static_cast<std::size_t>(x / 8)];
  const int shift = 7 - x % 8;
  byte = static_cast<std::uint8_t>((byte & ~(1 << shift)) | ((colour & 1) << shift));
}

void requireGraphics(const GraphicsScreen& s, Place place) {
  if (s.mode == ScreenMode::Text) fail(FailureCode::IllegalFunctionCall, place);
}

Point takePoint(GraphicsScreen& s, Point p) {
  requireGraphics(s, takePointPlace);
  const Point result{static_cast<std::int16_t>(p.x + s.pendingOffset.x),
                     static_cast<std::int16_t>(p.y + s.pendingOffset.y)};
  s.pendingOffset = Point{};
  return result;
}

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

// Modes, colours, clearing and images follow.

}  // namespace dialclock
