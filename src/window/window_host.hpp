// The clock in a desktop window: the screen scaled to the 4:3 shape of the
// original display with crisp pixels, keys from the window, waiting asleep.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.hpp"

union SDL_Event;

namespace dialclock {

// Opens the window; nullptr with the reason in whyNot when no window can be
// opened (no graphical session, no display connection). While it lives the
// host owns SIGINT, SIGTERM, SIGHUP and SIGQUIT: they end the program with
// HostExit{128 + signal} from the next readKey or wait.
//
// DIALCLOCK_WINDOW_DUMP=PREFIX makes every present also write PREFIX.bin (the
// 16,384 bytes of the screen memory shown) and PREFIX.ppm (the window's
// pixels as drawn), each replaced whole, for tests and measurements.
//
// With fullscreen the window covers the whole desktop at the desktop's own
// resolution, the picture letterboxed in it.
std::unique_ptr<Host> makeWindowHost(std::string& whyNot, bool fullscreen = false);

namespace window {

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

// How a line of window pixels covers a line of screen pixels of the
// picture: for window pixel j, the screen pixels it overlaps and how much of
// it each covers, in 256ths that add up to 256 (taps[begin[j]] up to
// taps[begin[j + 1]]). A window pixel inside one screen pixel shows it
// unmixed; only a window pixel across a pixel edge mixes the two, so the
// pixels stay sharp at any size.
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

// The first window: the largest whole multiple of 320 x 240 that fits the
// usable desktop area with room to spare, and never less than 320 x 240.
Size firstWindowSize(Size usableDesktop);

// What a key press gives: the key's text, or a break request (Ctrl+Break).
struct KeyPress {
  KeyText text;
  bool breakRequest = false;
};

// The key a window event stands for: a key press (not Shift, Ctrl, Alt and
// the other modifier and lock keys on their own), or a request to close the
// window, which ends the clock as a key does. Mouse, focus and key release
// events stand for none.
std::optional<KeyPress> keyFor(const SDL_Event& event);

}  // namespace window
}  // namespace dialclock
