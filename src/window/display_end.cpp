/*
 * Reports a lost display by exception, and writes other lines by length, since a view needs no
 * terminator.
 */
#include "window/display_end.hpp"

#include <cstdio>
#include <string>

#include "host/host.hpp"

namespace dialclock::window {

void displayGone() {
  throw HostExit{1, std::string(displayGoneLine)};
}

void reportLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace dialclock::window
