// What the program takes from its environment, read once at the start into
// one place: the display asked for, what the terminal and the window need
// to know, and where the dial picture is looked for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dialclock {

struct TerminalSettings {
  std::string term;       // TERM
  std::string colorTerm;  // COLORTERM
  // Whether the locale's characters (LC_ALL, else LC_CTYPE, else LANG) are
  // UTF-8.
  bool utf8 = false;
};

// The window's first size and place, as X programs take them
// (--geometry WxH+X+Y): a size, a place, or both. An offset given with a
// minus counts from the right or bottom edge of the screen.
struct WindowGeometry {
  int width = 0;  // 0, and height 0: no size given
  int height = 0;
  bool placed = false;
  int x = 0;
  int y = 0;
  bool fromRight = false;
  bool fromBottom = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

struct WindowSettings {
  bool x11 = false;      // DISPLAY is set
  bool wayland = false;  // WAYLAND_DISPLAY is set
  // DIALCLOCK_WINDOW_DUMP=PREFIX: every present also writes PREFIX.bin and
  // PREFIX.ppm, for tests and measurements.
  std::string dumpPrefix;
  bool fullscreen = false;                 // from the options
  std::optional<WindowGeometry> geometry;  // from the options
};

struct Configuration {
  std::string displayChoice;  // DIALCLOCK_DISPLAY as given
  TerminalSettings terminal;
  WindowSettings window;
  std::vector<std::string> dialFolders;  // after the current directory
};

// A variable's value, nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The configuration from the environment (unset and empty alike).
Configuration readConfiguration(const EnvironmentLookup& lookup);
Configuration readConfiguration();

}  // namespace dialclock
