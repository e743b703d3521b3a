// Finds the clock's sixel image in a terminal's window dump and compares it
// with the screen it should show: an image of 4:3 at a whole scale s
// (320 s x 240 s for a screen 320 wide), pixel (x, y) of a W x H image
// showing screen pixel (x * 320 / W, y * 200 / H). Its place is searched,
// not given. The sixel colours are sent in percent, so a channel may be off
// by the rounding that gives (at most 2).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "support/frame_check.hpp"

namespace dialclock::testing {

struct SixelImageMatch {
  int scale = 0;
  int left = 0;  // of the image's top left pixel in the frame
  int top = 0;
  long differing = 0;                     // image pixels not in their screen pixel's colour
  std::vector<std::pair<int, int>> some;  // the first few of them, in image pixels
};

namespace detail {

// The screen as an image of width x height, nearest neighbour.
inline std::vector<Rgb> sixelExpected(const GraphicsScreen& screen, int width, int height) {
  const int sw = screenWidth(screen), sh = screenHeight(screen);
  std::vector<Rgb> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          shownColour(screen, getPixel(screen, x * sw / width, y * sh / height));
    }
  }
  return image;
}

inline bool closeColour(Rgb a, Rgb b, int tolerance) {
  return std::abs(int{a.r} - int{b.r}) <= tolerance && std::abs(int{a.g} - int{b.g}) <= tolerance &&
         std::abs(int{a.b} - int{b.b}) <= tolerance;
}

}  // namespace detail

// The best place and scale for the image in the frame, with what differs
// there; none when the frame is smaller than the image at scale 1, or holds
// nothing like it. With onlyScale, the image is looked for at that scale
// alone.
inline std::optional<SixelImageMatch> findSixelImage(const Frame& frame, const GraphicsScreen& screen,
                                                     int tolerance = 2, int onlyScale = 0) {
  constexpr int coarseSide = 6, coarsePoints = coarseSide * coarseSide,
                coarseMissesAllowed = coarsePoints / 4;
  const int sw = screenWidth(screen);
  if (sw == 0) return std::nullopt;
  struct Place {
    int scale, left, top;
  };
  // The places with the fewest differences on a sample (a few of them).
  std::vector<Place> best;
  long fewest = -1;
  int largest = 0;
  while (sw * (largest + 1) <= frame.width && sw * 3 / 4 * (largest + 1) <= frame.height) ++largest;
  std::vector<std::vector<Rgb>> images(static_cast<std::size_t>(largest) + 1);
  // The largest scale first: where the image is, few places come close.
  for (int scale = largest; scale >= 1; --scale) {
    if (onlyScale != 0 && scale != onlyScale) continue;
    const int w = sw * scale, h = sw * 3 / 4 * scale;
    std::vector<Rgb>& image = images[static_cast<std::size_t>(scale)];
    image = detail::sixelExpected(screen, w, h);
    // Every place is first compared on a grid of 6 x 6 pixels, and passed
    // over where more than a quarter of them differ: most places in a frame
    // that lacks the image are told after a few pixels. The rest are
    // compared on a sample of some 2000 pixels, given up once it is worse
    // than the best so far.
    std::array<std::size_t, coarsePoints> coarseAt{};
    std::array<std::pair<int, int>, coarsePoints> coarseXY{};
    for (int j = 0; j < coarseSide; ++j) {
      for (int i = 0; i < coarseSide; ++i) {
        const int x = (2 * i + 1) * w / (2 * coarseSide), y = (2 * j + 1) * h / (2 * coarseSide);
        const std::size_t k = static_cast<std::size_t>(j) * coarseSide + static_cast<std::size_t>(i);
        coarseXY[k] = {x, y};
        coarseAt[k] = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      }
    }
    int step = 1;
    while (static_cast<long>(w / step) * (h / step) > 2000) ++step;
    for (int top = 0; top + h <= frame.height; ++top) {
      for (int left = 0; left + w <= frame.width; ++left) {
        int coarseMisses = 0;
        for (std::size_t k = 0; k < coarseAt.size() && coarseMisses <= coarseMissesAllowed; ++k) {
          const auto [x, y] = coarseXY[k];
          if (!detail::closeColour(frame.at(left + x, top + y), image[coarseAt[k]], tolerance))
            ++coarseMisses;
        }
        if (coarseMisses > coarseMissesAllowed) continue;
        long sampled = 0;
        for (int y = step / 2; y < h && (fewest < 0 || sampled <= fewest); y += step) {
          for (int x = step / 2; x < w && (fewest < 0 || sampled <= fewest); x += step) {
            const Rgb want = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                   static_cast<std::size_t>(x)];
            if (!detail::closeColour(frame.at(left + x, top + y), want, tolerance)) ++sampled;
          }
        }
        if (fewest >= 0 && sampled > fewest) continue;
        if (sampled != fewest) best.clear();
        fewest = sampled;
        if (best.size() < 4) best.push_back({scale, left, top});
      }
    }
  }
  if (best.empty()) return std::nullopt;
  // The few best places compared pixel by pixel.
  std::optional<SixelImageMatch> found;
  for (const Place& place : best) {
    const int w = sw * place.scale, h = sw * 3 / 4 * place.scale;
    const std::vector<Rgb>& image = images[static_cast<std::size_t>(place.scale)];
    SixelImageMatch match{place.scale, place.left, place.top, 0, {}};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgb want =
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        if (detail::closeColour(frame.at(place.left + x, place.top + y), want, tolerance)) continue;
        if (match.some.size() < 10) match.some.emplace_back(x, y);
        ++match.differing;
      }
    }
    if (!found || match.differing < found->differing) found = match;
  }
  return found;
}

}  // namespace dialclock::testing
