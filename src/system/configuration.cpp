/*
 * Fills one Configuration from environment variables, fetched through a lookup the caller supplies
 * or, by default, std::getenv. Values are copied as they are read, so the result holds no pointer
 * into the environment.
 */
#include "system/configuration.hpp"

#include <cstdlib>
#include <string_view>

#include "system/dial_file.hpp"
#include "system/own_programs.hpp"

namespace dialclock {

namespace {

// Folding gives capitals, so en_US.utf8 becomes EN_US.UTF8 and matches the second spelling.
bool namesUtf8(std::string value) {
  for (char& c : value) c = foldCase(c);
  return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
}

}  // namespace

Configuration readConfiguration(const EnvironmentLookup& lookup) {
  const auto value = [&lookup](const char* name) {
    const char* v = lookup(name);
    return v == nullptr ? std::string() : std::string(v);
  };
  Configuration c;
  c.displayChoice = value("DIALCLOCK_DISPLAY");
  c.terminal.term = value("TERM");
  c.terminal.colorTerm = value("COLORTERM");
  // The first of the locale's variables that is set decides.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string v = value(name);
    if (v.empty()) continue;
    c.terminal.utf8 = namesUtf8(v);
    // Stops even without UTF-8: LC_ALL=C leaves utf8 false whatever LANG says.
    break;
  }
  c.window.x11 = !value("DISPLAY").empty();
  c.window.wayland = !value("WAYLAND_DISPLAY").empty();
  c.window.dumpPrefix = value("DIALCLOCK_WINDOW_DUMP");
  // These strings fill DialFolderSources by position, so a swapped pair would still compile.
  c.dialFolders = dialFolders({value("XDG_DATA_HOME"), value("HOME"), value("XDG_DATA_DIRS"),
                               ownProgramFolder(), installedDialFolder()});
  return c;
}

Configuration readConfiguration() {
  return readConfiguration([](const char* name) { return std::getenv(name); });
}

}  // namespace dialclock
