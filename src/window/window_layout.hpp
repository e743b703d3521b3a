// Where the window shows the screen: the picture's rectangle in the window,
// how the window's pixels take the screen's, and the first window's size.
#pragma once

#include <cstddef>
#include <vector>

namespace dialclock::window {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(Rect, Rect) = default;
};

// The smallest window the picture is shown in.
inline constexpr Size minimumWindow{320, 200};

// The largest 4:3 rectangle that fits the output, centred in it; the rest
// of the output is the letterbox.
Rect pictureRect(Size output);
// The same never larger than largest (the screen, say): the largest 4:3
// rectangle that fits both, centred in the output.
Rect pictureRectWithin(Size output, Size largest);

// How a line of window pixels covers a line of screen pixels of the
// picture: for window pixel j, the screen pixels it overlaps and how much of
// it each covers, in 256ths that add up to 256 (taps[begin[j]] up to
// taps[begin[j + 1]]). A window pixel inside one screen pixel shows it
// unmixed; only a window pixel across a pixel edge mixes the two.
struct Tap {
  int source = 0;
  int weight = 0;
  friend bool operator==(Tap, Tap) = default;
};
struct Sampling {
  std::vector<std::size_t> begin;  // one more than there are window pixels
  std::vector<Tap> taps;
};
Sampling areaSampling(int screenPixels, int windowPixels);

// How the picture's line of window pixels takes a line of screen pixels.
// Enlarged, each window pixel shows the one screen pixel under its centre,
// unmixed: every screen pixel covers a run of whole window pixels, sharp at
// both ends, and the runs differ in length by one pixel at most. Shrunk, each
// takes the screen pixels it covers by area (areaSampling), so that thin
// lines stay.
Sampling pictureSampling(int screenPixels, int windowPixels);

// The first window: the largest whole multiple of 320 x 240 that fits the
// usable desktop area with room to spare, and never less than 320 x 240.
Size firstWindowSize(Size usableDesktop);

}  // namespace dialclock::window
