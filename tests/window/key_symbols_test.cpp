// Which keys end the clock, from the symbols a layout gives.
#include "window/key_symbols.hpp"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <string>

namespace dialclock {
namespace {

// The key as readKey would hand it over: "" for none, "!" before a break
// request's text.
std::string keyOf(std::uint32_t symbol, std::uint32_t character, bool ctrl = false) {
  const auto press = window::keyForSymbol(symbol, character, ctrl);
  if (!press) return "";
  std::string text = press->breakRequest ? "!" : "";
  // The text is copied by its length, so a leading zero byte stays in the string: F1 comes back as
  // two characters and not as the empty string that stands for no key.
  for (std::size_t i = 0; i < press->text.size(); ++i) text += press->text[i];
  return text;
}

TEST(KeySymbols, ModifiersAndLocksAloneAreNoKeys) {
  for (const int symbol :
       {XKB_KEY_Shift_L, XKB_KEY_Shift_R, XKB_KEY_Control_L, XKB_KEY_Control_R, XKB_KEY_Alt_L, XKB_KEY_Alt_R,
        XKB_KEY_Meta_L, XKB_KEY_Super_L, XKB_KEY_Super_R, XKB_KEY_Hyper_L, XKB_KEY_ISO_Level3_Shift,
        XKB_KEY_ISO_Level5_Shift, XKB_KEY_Mode_switch, XKB_KEY_Caps_Lock, XKB_KEY_Shift_Lock,
        XKB_KEY_Num_Lock, XKB_KEY_Scroll_Lock, XKB_KEY_ISO_Next_Group}) {
    EXPECT_EQ(keyOf(static_cast<std::uint32_t>(symbol), 0), "") << std::hex << symbol;
  }
  EXPECT_EQ(keyOf(XKB_KEY_NoSymbol, 0), "");
  // Neither a modifier nor a lock, yet no key, unlike the F keys, which come without a character
  // too.
  EXPECT_EQ(keyOf(XKB_KEY_XF86AudioRaiseVolume, 0), "");
}

TEST(KeySymbols, KeysGiveTheOriginalKeyboardsCharactersAndScanCodes) {
  EXPECT_EQ(keyOf(XKB_KEY_q, 'q'), "q");
  EXPECT_EQ(keyOf(XKB_KEY_Q, 'Q'), "Q");
  // Ctrl+C is the plain character 3, without the "!" that the same character carries when it comes
  // from Ctrl+Break.
  EXPECT_EQ(keyOf(XKB_KEY_c, 3, true), "\x03");
  EXPECT_EQ(keyOf(XKB_KEY_Return, '\r'), "\r");
  EXPECT_EQ(keyOf(XKB_KEY_Escape, 0x1B), "\x1b");
  EXPECT_EQ(keyOf(XKB_KEY_ISO_Left_Tab, '\t'), "\t");
  EXPECT_EQ(keyOf(XKB_KEY_KP_7, '7'), "7");
  // The length is spelled out because a literal that starts with a zero byte would otherwise make
  // an empty string. The second character is the scan code: ';' is 0x3B, the F1 key.
  EXPECT_EQ(keyOf(XKB_KEY_F1, 0), std::string("\0;", 2));
  EXPECT_EQ(keyOf(XKB_KEY_F10, 0), std::string("\0D", 2));
  EXPECT_EQ(keyOf(XKB_KEY_F12, 0), std::string("\0\x86", 2));
  // The scan code wins over the character passed in, here 0x7F.
  EXPECT_EQ(keyOf(XKB_KEY_Delete, 0x7F), std::string("\0S", 2));
  EXPECT_EQ(keyOf(XKB_KEY_KP_Home, 0), std::string("\0G", 2));
  EXPECT_EQ(keyOf(XKB_KEY_Up, 0), std::string("\0H", 2));
  // A key the original keyboard had no code for still ends the clock.
  EXPECT_EQ(keyOf(XKB_KEY_eacute, 0xE9), std::string("\0\0", 2));
}

TEST(KeySymbols, CtrlBreakIsTheBreakRequest) {
  EXPECT_EQ(keyOf(XKB_KEY_Pause, 0, true), "!\x03");
  EXPECT_EQ(keyOf(XKB_KEY_Break, 0, true), "!\x03");
  // Without Ctrl the same key gives two zero bytes and no break request.
  EXPECT_EQ(keyOf(XKB_KEY_Pause, 0), std::string("\0\0", 2));
}

}  // namespace
}  // namespace dialclock
