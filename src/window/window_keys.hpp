// Which window events are keys, and which keys.
#pragma once

#include <optional>

#include "host/host.hpp"

union SDL_Event;

namespace dialclock::window {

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

}  // namespace dialclock::window
