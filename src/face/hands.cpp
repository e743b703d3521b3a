// The minute hand, the hour hand and the hub. Each hand is a filled triangle:
// a tip far out in the hand's direction and two base corners a quarter turn
// to either side of it, close to the centre.
//
// Every step below is a single Number operation, in the order and grouping
// written: several corners come out at exactly a half, and the rounding of
// roundToInt16 (a half away from zero) then decides the pixel.
#include <cstdint>

#include "face/face.hpp"

namespace dialclock {

namespace {

constexpr std::int16_t centreX = faceCentreX;
constexpr std::int16_t centreY = faceCentreY;
constexpr Number centreXNumber = static_cast<float>(faceCentreX);
constexpr Number centreYNumber = static_cast<float>(faceCentreY);

// Not pi: every angle of the hands is formed with this value.
constexpr Number piApprox = 3.14159f;
constexpr Number hubAspect = faceAspect;
constexpr std::int16_t hubRadius = 8;
constexpr std::int16_t hubColour = 3;
constexpr std::int16_t hubPointColour = 1;

struct HandShape {
  std::int16_t colour{};
  Number tipRadiusX;
  Number tipRadiusY;
  Number baseRadiusX;
  Number baseRadiusY;
};

constexpr HandShape minuteShape{1, 85.0f, 75.0f, 7.0f, 5.0f};
constexpr HandShape hourShape{3, 45.0f, 40.0f, 9.0f, 7.0f};

// A hand's direction d in degrees and its tip angle in radians.
struct HandAngle {
  Number degrees;
  Number tip;
};

HandAngle minuteAngle(Number minute) {
  return {Number(6.0f) * minute, (piApprox * minute) / Number(30.0f)};
}

HandAngle hourAngle(Number hour, Number minute) {
  const Number d = (Number(0.5f) * minute) + (Number(30.0f) * hour);
  return {d, (piApprox * d) / Number(180.0f)};
}

struct Corner {
  Number x;
  Number y;
};

// The point at angle phi on the ellipse of the given radii around the
// centre; y falls with the cosine because screen rows grow downwards.
Corner onEllipse(Number phi, Number radiusX, Number radiusY, Trig sin, Trig cos) {
  return {centreXNumber + (radiusX * sin(phi)), centreYNumber - (radiusY * cos(phi))};
}

// A base corner a quarter turn (offset +90 or -90) from the direction d. The
// angle is taken whole; a half degree goes away from zero, and the
// remainder keeps the sign, so -90 stays -90 while 450 becomes 90.
Corner baseCorner(Number offset, Number d, const HandShape& shape, Trig sin, Trig cos) {
  const Number e = offset + d;
  const std::int16_t whole = intRem(roundToInt16(e), 360);
  const Number phi = (piApprox * int16ToNumber(whole)) / Number(180.0f);
  return onEllipse(phi, shape.baseRadiusX, shape.baseRadiusY, sin, cos);
}

Point toPoint(const Corner& c) {
  return {roundToInt16(c.x), roundToInt16(c.y)};
}

HandPoints handPoints(const HandShape& shape, const HandAngle& angle, Trig sin, Trig cos) {
  const Corner tip = onEllipse(angle.tip, shape.tipRadiusX, shape.tipRadiusY, sin, cos);
  const Corner corner2 = baseCorner(Number(90.0f), angle.degrees, shape, sin, cos);
  const Corner corner3 = baseCorner(Number(-90.0f), angle.degrees, shape, sin, cos);
  // The centroid from the unrounded corners: corner 2 plus the tip, then
  // corner 3. The sums are positive, so the cut quotient is the floor.
  const std::int16_t fx = intDiv(roundToInt16((corner2.x + tip.x) + corner3.x), 3);
  const std::int16_t fy = intDiv(roundToInt16((corner2.y + tip.y) + corner3.y), 3);
  return {toPoint(tip), toPoint(corner2), toPoint(corner3), Point{fx, fy}};
}

void line(GraphicsScreen& screen, Point from, Point to, std::int16_t colour) {
  moveTo(screen, from.x, from.y);
  lineTo(screen, to.x, to.y, colour);
}

// The outline in this direction (a line's pixels depend on it), then the
// fill bounded by the hand's own colour.
void drawHand(GraphicsScreen& screen, const HandShape& shape, const HandPoints& p) {
  line(screen, p.tip, p.corner2, shape.colour);
  line(screen, p.corner2, p.corner3, shape.colour);
  line(screen, p.corner3, p.tip, shape.colour);
  fillRegion(screen, p.fill.x, p.fill.y, shape.colour, shape.colour);
}

}  // namespace

HandPoints minuteHandPoints(Number minute, Trig sin, Trig cos) {
  return handPoints(minuteShape, minuteAngle(minute), sin, cos);
}

HandPoints hourHandPoints(Number hour, Number minute, Trig sin, Trig cos) {
  return handPoints(hourShape, hourAngle(hour, minute), sin, cos);
}

// The hub over both hands. After the hour hand the centre is mostly of the
// hub's colour already, and a fill starting on its border colour paints
// nothing; the nine points of another colour give the fill its start.
void drawHub(GraphicsScreen& screen) {
  drawCircle(screen, centreX, centreY, hubRadius, hubColour, hubAspect);
  for (std::int16_t x = centreX - 1; x <= centreX + 1; ++x) {
    for (std::int16_t y = centreY - 1; y <= centreY + 1; ++y) plotPoint(screen, x, y, hubPointColour);
  }
  fillRegion(screen, centreX, centreY, hubColour, hubColour);
}

void drawMinuteHand(GraphicsScreen& screen, Number minute) {
  drawHand(screen, minuteShape, minuteHandPoints(minute));
}

void drawHourHand(GraphicsScreen& screen, Number hour, Number minute) {
  drawHand(screen, hourShape, hourHandPoints(hour, minute));
}

void drawHands(GraphicsScreen& screen, Number hour, Number minute) {
  drawMinuteHand(screen, minute);
  drawHourHand(screen, hour, minute);
  drawHub(screen);
}

}  // namespace dialclock
