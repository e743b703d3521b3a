// The keys of an X display's keyboard: the symbols of its key codes, read
// from the server at the start and again when it says they changed, and the
// key that a press stands for with the modifiers held.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "window/window_keys.hpp"

namespace dialclock::x11 {

// The symbol a key gives with the modifiers in state (a key event's), from
// the first two symbols of its first group, as the core protocol reads them:
// Shift takes the second, Caps Lock too for a letter, Num Lock the keypad's
// second (numLock: the modifier bit it sets, 0 for none).
xcb_keysym_t symbolOf(xcb_keysym_t first, xcb_keysym_t second, std::uint16_t state, std::uint16_t numLock);
// The character a symbol gives, Ctrl held or not (a control character for a
// letter); 0 for none.
std::uint32_t characterOf(xcb_keysym_t symbol, bool ctrl);

class Keyboard {
 public:
  // Asks the server for the keyboard's symbols and modifiers; load() takes
  // the answers, so that they travel with the window's first requests.
  explicit Keyboard(xcb_connection_t* connection);
  void load();
  // The key a press of the key code stands for, with the modifiers in state
  // (a key event's); none for a modifier or lock on its own.
  [[nodiscard]] std::optional<window::KeyPress> press(xcb_keycode_t code, std::uint16_t state) const;

 private:
  void ask();

  xcb_connection_t* connection_;
  xcb_get_keyboard_mapping_cookie_t symbolsAsked_{};
  xcb_get_modifier_mapping_cookie_t modifiersAsked_{};
  bool asked_ = false;
  xcb_keycode_t first_ = 0;
  int perCode_ = 0;
  std::vector<xcb_keysym_t> symbols_;
  std::uint16_t numLock_ = 0;  // the modifier bit Num Lock sets
};

}  // namespace dialclock::x11
