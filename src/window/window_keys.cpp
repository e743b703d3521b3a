/*
 * Translates one SDL event into at most one key press, keeping no state between calls. Key-down
 * events pass a filter for modifier and lock keys, then are tried in turn as the break
 * combination, a plain character, a keypad character and finally a scan code. Quit and
 * window-close events skip all that and come out as Escape.
 */
#include "window/window_keys.hpp"

#include <SDL.h>

namespace dialclock::window {

namespace {

bool isModifierOrLock(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_MODE:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK: return true;
    default: return false;
  }
}

// Keys without a character give 0 and the scan code the original keyboard
// gave for them; keys it did not have give scan code 0.
std::uint8_t scanCodeOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_F1: return 59;
    case SDLK_F2: return 60;
    case SDLK_F3: return 61;
    case SDLK_F4: return 62;
    case SDLK_F5: return 63;
    case SDLK_F6: return 64;
    case SDLK_F7: return 65;
    case SDLK_F8: return 66;
    case SDLK_F9: return 67;
    case SDLK_F10: return 68;
    case SDLK_F11: return 133;
    case SDLK_F12: return 134;
    case SDLK_HOME: return 71;
    case SDLK_UP: return 72;
    case SDLK_PAGEUP: return 73;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_END: return 79;
    case SDLK_DOWN: return 80;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    default: return 0;
  }
}

// SDL's keypad codes lie far above the character range, so they need this table; keypad Enter
// gives the same carriage return as the main one.
std::optional<char> keypadCharacter(SDL_Keycode key) {
  switch (key) {
    case SDLK_KP_0: return '0';
    case SDLK_KP_1: return '1';
    case SDLK_KP_2: return '2';
    case SDLK_KP_3: return '3';
    case SDLK_KP_4: return '4';
    case SDLK_KP_5: return '5';
    case SDLK_KP_6: return '6';
    case SDLK_KP_7: return '7';
    case SDLK_KP_8: return '8';
    case SDLK_KP_9: return '9';
    case SDLK_KP_PERIOD: return '.';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_ENTER: return '\r';
    default: return std::nullopt;
  }
}

KeyPress pressOf(const SDL_Keysym& keysym) {
  const SDL_Keycode key = keysym.sym;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  // Ctrl+C gives character 3 too, through the letter branch below, so only the flag tells the two
  // apart.
  if (key == SDLK_PAUSE && ctrl) return {KeyText::character('\x03'), true};
  // Delete is code 127 and is left out here, so that it reaches scanCodeOf and gives 83.
  if (key > 0 && key < 127) {
    auto c = static_cast<char>(key);
    if (c >= 'a' && c <= 'z') {
      const bool shifted = (keysym.mod & KMOD_SHIFT) != 0;
      const bool capsLock = (keysym.mod & KMOD_CAPS) != 0;
      if (ctrl) {
        // Ctrl+A gives 1 and Ctrl+Z gives 26, whatever Shift and Caps Lock say.
        c = static_cast<char>(c - 'a' + 1);
      } else if (shifted != capsLock) {
        // SDL names letter keys in lower case; Shift and Caps Lock together cancel out.
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return {KeyText::character(c), false};
  }
  if (auto c = keypadCharacter(key)) return {KeyText::character(*c), false};
  // A key found in no table is still a press, with scan code 0.
  return {KeyText::scanCode(scanCodeOf(key)), false};
}

}  // namespace

std::optional<KeyPress> keyFor(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // Must come before pressOf, which would turn Shift alone into a press with scan code 0.
      if (isModifierOrLock(event.key.keysym.sym)) return std::nullopt;
      return pressOf(event.key.keysym);
    case SDL_QUIT: return KeyPress{KeyText::character('\x1b'), false};
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return KeyPress{KeyText::character('\x1b'), false};
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace dialclock::window
