// What a key press in the window gives.
#pragma once

#include <optional>

#include "host/host.hpp"

namespace dialclock::window {

// What a key press gives: the key's text, or a break request (Ctrl+Break).
struct KeyPress {
  KeyText text;
  bool breakRequest = false;
};

}  // namespace dialclock::window
