// The clock face drawn over the dial picture: a circle, a rectangular frame
// around it and the ring between them filled. The square that holds all the
// hands and the hub will ever touch is saved, and putting it back is the only
// way the hands of the minute before are erased.
#include <cstdint>

#include "face/face.hpp"

namespace dialclock {

namespace {

constexpr std::int16_t outlineColour = 1;
constexpr std::int16_t ringColour = 3;

// Jumps to (62, 9), draws the frame's four sides in colour 1 and leaves the
// pen at (67, 14), inside the frame and outside the circle.
constexpr const char* frameMacro = "BM62,9C1R194D180L194U180BR5BD5";

}  // namespace

void drawFace(GraphicsScreen& screen, FaceImage& image) {
  drawCircle(screen, faceCentreX, faceCentreY, faceCircleRadius, outlineColour, faceAspect);
  drawMacro(screen, frameMacro);
  // The ring fill starts where the macro left the pen. Picture pixels of the
  // outline colour in the ring bound it as well; the inside of the circle is
  // closed off by the circle itself.
  relativeToLastPoint(screen);
  fillRegion(screen, 0, 0, ringColour, outlineColour);
  getImage(screen, faceSquare.left, faceSquare.top, faceSquare.right, faceSquare.bottom, image);
}

void restoreFace(GraphicsScreen& screen, const FaceImage& image) {
  putImage(screen, faceSquare.left, faceSquare.top, image);
}

}  // namespace dialclock
