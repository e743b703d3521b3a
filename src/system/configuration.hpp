// What the program takes from its environment, read once at the start into
// one place: the display asked for, what the terminal and the window need
// to know, and where the dial picture is looked for.
#pragma once

#include <functional>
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

struct WindowSettings {
  bool x11 = false;         // DISPLAY is set
  bool wayland = false;     // WAYLAND_DISPLAY is set
  std::string videoDriver;  // SDL_VIDEODRIVER: a driver asked for by name
  // DIALCLOCK_WINDOW_DUMP=PREFIX: every present also writes PREFIX.bin and
  // PREFIX.ppm, for tests and measurements.
  std::string dumpPrefix;
  bool fullscreen = false;  // from the options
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
