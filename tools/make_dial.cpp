// Draws our dial picture with the clock's own primitives and writes it as a
// memory image of the screen: marker 253, segment 0xB800, offset 0, length
// 16,384, then the screen memory.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "output_file.hpp"
#include "platform/platform.hpp"

namespace {

using namespace dialclock;

constexpr int centreX = faceCentreX;
constexpr int centreY = faceCentreY;
constexpr double pi = 3.14159265358979323846;

// Colours: 0 background, 1 green, 2 red, 3 brown. Where the hands sweep
// only colour 2 is used, since 1 and 3 would stop their fills.
constexpr int red = 2;
constexpr int brown = 3;

std::int16_t i16(double v) {
  return static_cast<std::int16_t>(std::lround(v));
}

void drawGlyph(GraphicsScreen& s, unsigned char c, int left, int top, int colour) {
  const Glyph& g = glyphFor(c);
  for (int row = 0; row < 8; ++row) {
    for (int col = 0; col < 8; ++col) {
      if ((g[static_cast<std::size_t>(row)] >> (7 - col)) & 1) setPixel(s, left + col, top + row, colour);
    }
  }
}

// Text centred on (x, y), in glyphs trimmed to their inked columns so that
// two-digit numerals sit tight.
void drawCentred(GraphicsScreen& s, std::string_view text, int x, int y, int colour) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) width += i + 1 < text.size() ? 7 : 8;
  int left = x - width / 2;
  for (const char c : text) {
    drawGlyph(s, static_cast<unsigned char>(c), left, y - 4, colour);
    left += 7;
  }
}

void radialLine(GraphicsScreen& s, double angle, double inner, double outer, double squash, int colour) {
  const double sx = std::sin(angle), cy = std::cos(angle);
  moveTo(s, i16(centreX + inner * sx), i16(centreY - inner * squash * cy));
  lineTo(s, i16(centreX + outer * sx), i16(centreY - outer * squash * cy), static_cast<std::int16_t>(colour));
}

void drawDial(GraphicsScreen& s) {
  setMode(s, 1);
  setColours(s, 1, 0);
  constexpr double squash = 236.0 / 256.0;  // the face's circle is squeezed so

  // Inside the circle, beyond the minute hand's reach: minute dots and
  // brown hour marks.
  for (int m = 0; m < 60; ++m) {
    const double a = m * pi / 30;
    if (m % 5 == 0) {
      radialLine(s, a, 86.5, 90.0, squash, brown);
      radialLine(s, a + 0.012, 86.5, 90.0, squash, brown);
    } else {
      setPixel(s, i16(centreX + 88.5 * std::sin(a)), i16(centreY - 88.5 * squash * std::cos(a)), red);
    }
  }
  // Numerals where the hands sweep, in red.
  for (int h = 1; h <= 12; ++h) {
    const double a = h * pi / 6;
    drawCentred(s, std::to_string(h), i16(centreX + 70 * std::sin(a)), i16(centreY - 62 * std::cos(a)), red);
  }
  drawCentred(s, "dialclock", centreX, centreY + 28, red);

  // Outside the frame (62, 9)-(256, 189): brown rails and red studs at the
  // sides, clear of the date line's row.
  for (const int x : {6, 55, 263, 312}) {
    moveTo(s, static_cast<std::int16_t>(x), 14);
    lineTo(s, static_cast<std::int16_t>(x), 184, brown);
  }
  for (int y = 24; y <= 174; y += 15) {
    for (const int x : {30, 287}) {
      drawCircle(s, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 4, red, Number(0.923076923f));
      fillRegion(s, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), red, red);
    }
  }
  for (const int x : {30, 287}) {
    moveTo(s, static_cast<std::int16_t>(x - 16), 9);
    lineTo(s, static_cast<std::int16_t>(x + 16), 9, brown);
    moveTo(s, static_cast<std::int16_t>(x - 16), 189);
    lineTo(s, static_cast<std::int16_t>(x + 16), 189, brown);
  }
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dialclock-make-dial OUT.4BL\n";
    return 2;
  }
  static GraphicsScreen screen;
  drawDial(screen);
  const std::vector<std::uint8_t> bytes = screenMemoryImage(screen);
  std::string why;
  if (!writeOutputFile(argv[1], bytes, why)) {
    std::cerr << "dialclock-make-dial: " << why << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return dialclock::runTool("dialclock-make-dial", [&] { return run(argc, argv); });
}
