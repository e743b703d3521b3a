// Checks for the window's end-to-end test:
//   frame SCREEN.bin FRAME.ppm|FRAME.xwd [R,G,B]
//                                          the frame shows the screen memory
//                                          (the clock's colours, mode 1) at
//                                          4:3 with sharp pixels, its colours
//                                          compared at R, G and B bits (a
//                                          window dump says its own)
//   sixel SCREEN.bin FRAME.xwd [SCALE]    the frame (a terminal's window)
//                                          holds the screen as a sixel
//                                          image, at SCALE when given,
//                                          every pixel in its colour
//   tone RECORDING.raw                     the recording (16-bit mono at
//                                          48 kHz) holds one tone of 800 Hz
//                                          +-2 lasting 0.22 s +-0.01
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "e2e/sixel_image.hpp"
#include "e2e/tone_analysis.hpp"
#include "support/frame_check.hpp"

namespace {

using dialclock::GraphicsScreen;

// The screen memory a file holds, in the clock's colours (mode 1), and the
// frame to compare it with.
bool readScreenAndFrame(const std::string& screenPath, GraphicsScreen& screen, const std::string& framePath,
                        dialclock::testing::Frame& frame) {
  using namespace dialclock;
  const auto bytes = testing::readBytes(screenPath);
  if (bytes.size() != pixelStoreSize) {
    std::fprintf(stderr, "%s: %zu bytes, not a screen memory\n", screenPath.c_str(), bytes.size());
    return false;
  }
  setMode(screen, 1);
  setColours(screen, 1, 0);
  std::copy(bytes.begin(), bytes.end(), screen.pixelStore.begin());
  if (!testing::readFrame(framePath, frame)) {
    std::fprintf(stderr, "%s: not a frame this check reads\n", framePath.c_str());
    return false;
  }
  return true;
}

int checkFrame(const std::string& screenPath, const std::string& framePath, const char* bits) {
  using namespace dialclock;
  GraphicsScreen screen;
  testing::Frame frame;
  if (!readScreenAndFrame(screenPath, screen, framePath, frame)) return 1;
  if (bits != nullptr) {
    std::array<int, 3> given{};
    if (std::sscanf(bits, "%d,%d,%d", &given[0], &given[1], &given[2]) != 3) {
      std::fprintf(stderr, "'%s' is not R,G,B bits\n", bits);
      return 2;
    }
    for (std::size_t i = 0; i < 3; ++i) frame.bits[i] = std::clamp(given[i], 1, frame.bits[i]);
  }
  const std::string why = testing::checkFrame(frame, screen);
  if (!why.empty()) {
    std::fprintf(stderr, "%s (%d x %d): %s\n", framePath.c_str(), frame.width, frame.height, why.c_str());
    return 1;
  }
  std::printf("%s: %d x %d shows the screen\n", framePath.c_str(), frame.width, frame.height);
  return 0;
}

int checkSixel(const std::string& screenPath, const std::string& framePath, const char* scaleText) {
  using namespace dialclock;
  GraphicsScreen screen;
  testing::Frame frame;
  if (!readScreenAndFrame(screenPath, screen, framePath, frame)) return 1;
  int scale = 0;
  if (scaleText != nullptr && (std::sscanf(scaleText, "%d", &scale) != 1 || scale < 1)) {
    std::fprintf(stderr, "'%s' is not a scale\n", scaleText);
    return 2;
  }
  // The image at the scale expected, where something like it is there;
  // otherwise the best at any scale, to tell what is shown.
  std::optional<testing::SixelImageMatch> match;
  if (scale != 0) match = testing::findSixelImage(frame, screen, 2, scale);
  if (!match) match = testing::findSixelImage(frame, screen);
  if (!match) {
    std::fprintf(stderr, "%s (%d x %d): no image like the screen's (or too small for one)\n",
                 framePath.c_str(), frame.width, frame.height);
    return 1;
  }
  const int w = screenWidth(screen) * match->scale;
  std::printf("%s (%d x %d): the image at scale %d (%d x %d) at (%d, %d): %ld differing pixels\n",
              framePath.c_str(), frame.width, frame.height, match->scale, w, w * 3 / 4, match->left,
              match->top, match->differing);
  for (const auto& [x, y] : match->some) std::printf("  differs at image pixel (%d, %d)\n", x, y);
  if (scale != 0 && match->scale != scale) {
    std::fprintf(stderr, "%s: the image is at scale %d, expected %d\n", framePath.c_str(), match->scale,
                 scale);
    return 1;
  }
  return match->differing == 0 ? 0 : 1;
}

int checkTone(const std::string& path) {
  const auto tones = dialclock::testing::findTones(dialclock::testing::readRawSamples(path), 48000);
  for (const auto& t : tones) {
    std::printf("tone at %.3f s: %.2f Hz for %.4f s\n", static_cast<double>(t.first) / 48000.0, t.hertz,
                t.seconds);
  }
  // Silence and a second tone both fail here, which also guarantees that tones[0] exists below.
  if (tones.size() != 1) {
    std::fprintf(stderr, "%s: %zu tones, expected one\n", path.c_str(), tones.size());
    return 1;
  }
  if (std::fabs(tones[0].hertz - 800.0) > 2.0 || std::fabs(tones[0].seconds - 0.22) > 0.01) {
    std::fprintf(stderr, "%s: the tone is off\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "frame") == 0)
    return checkFrame(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "sixel") == 0)
    return checkSixel(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  if (argc == 3 && std::strcmp(argv[1], "tone") == 0) return checkTone(argv[2]);
  std::fprintf(
      stderr,
      "usage: %s frame SCREEN.bin FRAME.ppm|FRAME.xwd [R,G,B] | sixel SCREEN.bin FRAME.xwd [SCALE] | "
      "tone RECORDING.raw\n",
      argv[0]);
  return 2;
}
