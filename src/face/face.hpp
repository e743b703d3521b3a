// The clock face over the dial picture, its saved image, and the hands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"

namespace dialclock {

// The face's geometry: the centre of the circle, the hands and the hub; the
// circle's radius across and its aspect, the Number nearest 12/13 (the hub
// has it too); the frame around the circle; the square saved with the face,
// which holds all the hands and the hub ever touch.
struct FaceRect {
  std::int16_t left, top, right, bottom;
};
inline constexpr std::int16_t faceCentreX = 159;
inline constexpr std::int16_t faceCentreY = 99;
inline constexpr std::int16_t faceCircleRadius = 93;
inline constexpr Number faceAspect = 0.923076923f;
inline constexpr FaceRect faceFrame{62, 9, 256, 189};
inline constexpr FaceRect faceSquare{70, 10, 250, 190};

constexpr std::size_t faceImageCapacity = 33204;
using FaceImage = std::array<std::uint8_t, faceImageCapacity>;

// Draws circle, frame and ring over what the screen holds, then saves the
// square (70, 10)-(250, 190) into image.
void drawFace(GraphicsScreen& screen, FaceImage& image);
// Puts the saved square back, erasing the previous hands.
void restoreFace(GraphicsScreen& screen, const FaceImage& image);

// Draws the minute hand, the hour hand and the hub for whole-valued hour
// (0 to 12) and minute (0 to 59).
void drawHands(GraphicsScreen& screen, Number hour, Number minute);
// Each hand alone, as drawHands draws it.
void drawMinuteHand(GraphicsScreen& screen, Number minute);
void drawHourHand(GraphicsScreen& screen, Number hour, Number minute);
// Draws the hub alone, as drawHands does over the hands.
void drawHub(GraphicsScreen& screen);

// The integer points of one hand as drawn: tip, the two base corners and
// the fill point. Sine and cosine can be swapped to compare them.
struct HandPoints {
  Point tip, corner2, corner3, fill;
  friend bool operator==(const HandPoints&, const HandPoints&) = default;
};
using Trig = Number (*)(Number);
HandPoints minuteHandPoints(Number minute, Trig sin = sine, Trig cos = cosine);
HandPoints hourHandPoints(Number hour, Number minute, Trig sin = sine, Trig cos = cosine);

}  // namespace dialclock
