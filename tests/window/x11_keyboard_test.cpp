// Which symbol and character an X key event gives, as the core protocol
// reads a key's symbols with the modifiers held.
#include "window/x11_keyboard.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dialclock {
namespace {

constexpr std::uint16_t shift = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t lock = XCB_MOD_MASK_LOCK;
// symbolOf is told which modifier bit stands for Num Lock; these cases give it Mod2.
constexpr std::uint16_t numLock = XCB_MOD_MASK_2;

TEST(X11Keys, SymbolsAsTheCoreProtocolReadsThem) {
  struct Case {
    const char* what;
    xcb_keysym_t first;
    // 0 where the key has no second symbol; Shift on 'q' alone must still give 'Q'.
    xcb_keysym_t second;
    std::uint16_t state;
    xcb_keysym_t expected;
  };
  // Caps Lock changes letters but not digits, so '1' stays '1', and Shift with Caps Lock cancel
  // out to 'q'. On the keypad Num Lock picks the second symbol and Shift turns that back to the
  // first.
  const std::vector<Case> cases = {
      {"a letter", 'q', 'Q', 0, 'q'},
      {"a letter with Shift", 'q', 'Q', shift, 'Q'},
      {"a letter with Caps Lock", 'q', 'Q', lock, 'Q'},
      {"a letter with both", 'q', 'Q', shift | lock, 'q'},
      {"a letter given alone", 'q', 0, shift, 'Q'},
      {"a digit with Caps Lock", '1', '!', lock, '1'},
      {"a digit with Shift", '1', '!', shift, '!'},
      {"the keypad without Num Lock", 0xff95, 0xffb7, 0, 0xff95},
      {"the keypad with Num Lock", 0xff95, 0xffb7, numLock, 0xffb7},
      {"the keypad with Num Lock and Shift", 0xff95, 0xffb7, numLock | shift, 0xff95},
      {"Alt alone", 0xffe9, 0xffe7, 0, 0xffe9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(x11::symbolOf(c.first, c.second, c.state, numLock), c.expected) << c.what;
}

TEST(X11Keys, CharactersOfSymbols) {
  struct Case {
    xcb_keysym_t symbol;
    bool ctrl;
    std::uint32_t expected;
  };
  // Ctrl keeps the low five bits of a letter: 'Q' is 0x51 and gives 0x11, 'c' is 0x63 and gives
  // 0x03. The digit '1' passes through unchanged, and 0 is expected for a symbol without a
  // character.
  const std::vector<Case> cases = {
      {'q', false, 'q'},     {'Q', true, 0x11},     {'c', true, 0x03},     {'1', true, '1'},
      {0xff0d, false, '\r'}, {0xff1b, false, 0x1B}, {0xff08, false, '\b'}, {0xffb7, false, '7'},
      {0xffab, false, '+'},  {0xffbe, false, 0},    {0xffe9, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(x11::characterOf(c.symbol, c.ctrl), c.expected) << std::hex << c.symbol;
}

}  // namespace
}  // namespace dialclock
