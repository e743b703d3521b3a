#include "window/key_symbols.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace dialclock::window {

namespace {

bool isModifierOrLock(std::uint32_t symbol) {
  // Shift, Ctrl, Caps Lock, Shift Lock, Meta, Alt, Super and Hyper.
  if (symbol >= XKB_KEY_Shift_L && symbol <= XKB_KEY_Hyper_R) return true;
  // AltGr and the other level, group and lock keys.
  if (symbol >= XKB_KEY_ISO_Lock && symbol <= XKB_KEY_ISO_Last_Group_Lock) return true;
  if (symbol >= XKB_KEY_ISO_Level5_Shift && symbol <= XKB_KEY_ISO_Level5_Lock) return true;
  return symbol == XKB_KEY_Mode_switch || symbol == XKB_KEY_Num_Lock || symbol == XKB_KEY_Scroll_Lock;
}

// The scan code the original keyboard gave for a key without a character;
// 0 for none.
std::uint8_t scanCodeOf(std::uint32_t symbol) {
  if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F10)
    return static_cast<std::uint8_t>(59 + symbol - XKB_KEY_F1);
  switch (symbol) {
    case XKB_KEY_F11: return 133;
    case XKB_KEY_F12: return 134;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return 71;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return 72;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior: return 73;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return 75;
    case XKB_KEY_KP_Begin: return 76;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return 77;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return 79;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return 80;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return 81;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert: return 82;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return 83;
    default: return 0;
  }
}

// The media, power and launch keys of today's keyboards.
bool isVendorKey(std::uint32_t symbol) {
  return symbol >= 0x10080000 && symbol <= 0x1008FFFF;
}

}  // namespace

std::optional<KeyPress> keyForSymbol(std::uint32_t symbol, std::uint32_t character, bool ctrl) {
  if (symbol == XKB_KEY_Break || (symbol == XKB_KEY_Pause && ctrl)) {
    return KeyPress{KeyText::character('\x03'), true};
  }
  if (symbol == XKB_KEY_NoSymbol || isModifierOrLock(symbol) || isVendorKey(symbol)) return std::nullopt;
  if (const std::uint8_t code = scanCodeOf(symbol); code != 0)
    return KeyPress{KeyText::scanCode(code), false};
  if (character > 0 && character < 0x7F)
    return KeyPress{KeyText::character(static_cast<char>(character)), false};
  // Any other key of the keyboard: one without a character or code of the
  // original's.
  return KeyPress{KeyText::scanCode(0), false};
}

}  // namespace dialclock::window
