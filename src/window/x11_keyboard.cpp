/*
 * Turns key codes into keys by way of a table copied from the server. load() fills symbols_ with
 * perCode_ entries for each code from first_ on and finds the Num Lock bit; press() looks a code
 * up there, lets symbolOf() choose by the modifiers, and passes the symbol with its character to
 * window::keyForSymbol. Until load() has run, press() gives nothing.
 */
#include "window/x11_keyboard.hpp"

#include <cstdlib>
#include <memory>

#include "window/key_symbols.hpp"

namespace dialclock::x11 {

namespace {

struct ReplyDeleter {
  void operator()(void* reply) const { std::free(reply); }  // NOLINT(cppcoreguidelines-no-malloc): XCB's
};

constexpr xcb_keysym_t noSymbol = 0;
constexpr xcb_keysym_t numLockSymbol = 0xff7f;

bool isKeypad(xcb_keysym_t s) {
  return s >= 0xff80 && s <= 0xffbd;
}
bool isLowerLetter(xcb_keysym_t s) {
  return s >= 'a' && s <= 'z';
}
bool isUpperLetter(xcb_keysym_t s) {
  return s >= 'A' && s <= 'Z';
}

}  // namespace

std::uint32_t characterOf(xcb_keysym_t s, bool ctrl) {
  if (s >= 0x20 && s < 0x7F) {
    // The low five bits make the control character, the same for both cases: 'c' (0x63) and 'C'
    // (0x43) both give 3.
    if (ctrl && (isLowerLetter(s) || isUpperLetter(s))) return (s & 0x1F);
    return s;
  }
  switch (s) {
    case 0xff08: return '\b';  // BackSpace
    case 0xff09: return '\t';  // Tab
    case 0xff0d:               // Return
    case 0xff8d: return '\r';  // KP_Enter
    case 0xff1b: return 0x1B;  // Escape
    case 0xffaa: return '*';
    case 0xffab: return '+';
    case 0xffad: return '-';
    case 0xffae: return '.';
    case 0xffaf: return '/';
    case 0xffbd: return '=';
    default: break;
  }
  if (s >= 0xffb0 && s <= 0xffb9) return '0' + (s - 0xffb0);
  return 0;
}

xcb_keysym_t symbolOf(xcb_keysym_t lower, xcb_keysym_t upper, std::uint16_t state, std::uint16_t numLock) {
  // A letter alone stands for its small and capital forms.
  if (upper == noSymbol) {
    // A lone symbol that is no letter serves for both, so Shift does not make it vanish.
    upper = lower;
    if (isLowerLetter(lower)) upper = lower - 'a' + 'A';
    if (isUpperLetter(lower)) lower = lower - 'A' + 'a';
  }
  const bool shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  const bool lock = (state & XCB_MOD_MASK_LOCK) != 0;
  // Shift undoes Num Lock: a key with Home and 7 gives 7 under Num Lock alone and Home with Shift
  // as well.
  if (numLock != 0 && (state & numLock) != 0 && isKeypad(upper)) return shift ? lower : upper;
  // Shift and Caps Lock cancel each other, so both together give the small letter. Other keys
  // ignore Caps Lock.
  if (isLowerLetter(lower) && isUpperLetter(upper)) return shift != lock ? upper : lower;
  return shift ? upper : lower;
}

Keyboard::Keyboard(xcb_connection_t* connection) : connection_(connection) {
  ask();
}

void Keyboard::ask() {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  // The count includes both ends: codes 8 to 255 make 248.
  symbolsAsked_ =
      xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                               static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
  modifiersAsked_ = xcb_get_modifier_mapping(connection_);
  asked_ = true;
}

void Keyboard::load() {
  // The first load() collects what the constructor asked for; a later one has to ask afresh, as
  // each cookie's reply can be taken only once.
  if (!asked_) ask();
  asked_ = false;
  const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, ReplyDeleter> symbols(
      xcb_get_keyboard_mapping_reply(connection_, symbolsAsked_, nullptr));
  const std::unique_ptr<xcb_get_modifier_mapping_reply_t, ReplyDeleter> modifiers(
      xcb_get_modifier_mapping_reply(connection_, modifiersAsked_, nullptr));
  // Emptied before the reply is looked at, so that after a failed request press() finds perCode_ 0
  // and returns none instead of using old symbols.
  symbols_.clear();
  perCode_ = 0;
  if (symbols != nullptr) {
    first_ = xcb_get_setup(connection_)->min_keycode;
    perCode_ = symbols->keysyms_per_keycode;
    const xcb_keysym_t* all = xcb_get_keyboard_mapping_keysyms(symbols.get());
    symbols_.assign(all, all + xcb_get_keyboard_mapping_keysyms_length(symbols.get()));
  }
  numLock_ = 0;
  if (modifiers != nullptr && perCode_ > 0) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The reply has a row of perModifier codes for each of the eight modifiers, in the order of
    // their bits: a match in row 4 gives 1 << 4 = 16.
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < perModifier; ++k) {
        const xcb_keycode_t code = codes[m * perModifier + k];
        // Unused places in a row hold code 0, and subtracting first_ from it would give a negative
        // index.
        if (code < first_) continue;
        const auto at = static_cast<std::size_t>(code - first_) * static_cast<std::size_t>(perCode_);
        if (at < symbols_.size() && symbols_[at] == numLockSymbol)
          numLock_ = static_cast<std::uint16_t>(1U << m);
      }
    }
  }
}

std::optional<window::KeyPress> Keyboard::press(xcb_keycode_t code, std::uint16_t state) const {
  if (perCode_ <= 0 || code < first_) return std::nullopt;
  // With first_ 8 and 7 symbols a code, code 38 starts at (38 - 8) * 7 = 210.
  const auto at = static_cast<std::size_t>(code - first_) * static_cast<std::size_t>(perCode_);
  if (at >= symbols_.size()) return std::nullopt;
  const xcb_keysym_t symbol =
      symbolOf(symbols_[at], perCode_ > 1 ? symbols_[at + 1] : noSymbol, state, numLock_);
  const bool ctrl = (state & XCB_MOD_MASK_CONTROL) != 0;
  return window::keyForSymbol(symbol, characterOf(symbol, ctrl), ctrl);
}

}  // namespace dialclock::x11
