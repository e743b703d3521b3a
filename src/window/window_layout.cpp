#include "window/window_layout.hpp"

#include <algorithm>

namespace dialclock::window {

Rect pictureRect(Size output) {
  const int w = std::max(output.width, 0);
  const int h = std::max(output.height, 0);
  Rect r;
  if (w * 3 <= h * 4) {
    r.width = w;
    r.height = (w * 3 + 2) / 4;
  } else {
    r.height = h;
    r.width = (h * 4 + 1) / 3;
  }
  r.x = (w - r.width) / 2;
  r.y = (h - r.height) / 2;
  return r;
}

Rect pictureRectWithin(Size output, Size largest) {
  Rect r = pictureRect({std::min(output.width, largest.width), std::min(output.height, largest.height)});
  r.x = (std::max(output.width, 0) - r.width) / 2;
  r.y = (std::max(output.height, 0) - r.height) / 2;
  return r;
}

Sampling areaSampling(int screenPixels, int windowPixels) {
  Sampling s;
  if (screenPixels <= 0 || windowPixels <= 0) {
    s.begin.assign(static_cast<std::size_t>(std::max(windowPixels, 0)) + 1, 0);
    return s;
  }
  // In units of 1 / (screenPixels * windowPixels) of the line: window pixel
  // j spans [j * screenSpan, (j + 1) * screenSpan), screen pixel i spans
  // [i * windowSpan, (i + 1) * windowSpan).
  const long screenSpan = screenPixels;
  const long windowSpan = windowPixels;
  s.begin.reserve(static_cast<std::size_t>(windowSpan) + 1);
  for (long j = 0; j < windowSpan; ++j) {
    s.begin.push_back(s.taps.size());
    const long from = j * screenSpan;
    const long to = from + screenSpan;
    int given = 0;
    for (long i = from / windowSpan; i * windowSpan < to; ++i) {
      const long overlap = std::min(to, (i + 1) * windowSpan) - std::max(from, i * windowSpan);
      const bool last = (i + 1) * windowSpan >= to;
      // Rounded, the last tap takes what is left so that they add up to 256.
      const int weight = last ? 256 - given : static_cast<int>((overlap * 256 + screenSpan / 2) / screenSpan);
      if (weight > 0) s.taps.push_back({static_cast<int>(i), weight});
      given += weight;
    }
  }
  s.begin.push_back(s.taps.size());
  return s;
}

Sampling pictureSampling(int screenPixels, int windowPixels) {
  if (windowPixels < screenPixels || screenPixels <= 0) return areaSampling(screenPixels, windowPixels);
  Sampling s;
  s.begin.reserve(static_cast<std::size_t>(windowPixels) + 1);
  s.taps.reserve(static_cast<std::size_t>(windowPixels));
  for (long j = 0; j < windowPixels; ++j) {
    s.begin.push_back(s.taps.size());
    // The centre of window pixel j, (j + 1/2) / windowPixels of the line.
    s.taps.push_back({static_cast<int>((2 * j + 1) * screenPixels / (2L * windowPixels)), 256});
  }
  s.begin.push_back(s.taps.size());
  return s;
}

Size firstWindowSize(Size usableDesktop) {
  // Nine tenths of the usable area leave room for the window's frame and
  // for other windows beside it.
  const int byWidth = usableDesktop.width * 9 / 10 / 320;
  const int byHeight = usableDesktop.height * 9 / 10 / 240;
  const int k = std::max(1, std::min(byWidth, byHeight));
  return {320 * k, 240 * k};
}

}  // namespace dialclock::window
