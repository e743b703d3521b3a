// Which keys end the clock, from the symbol a keyboard's layout gives a
// pressed key (X11 and xkbcommon give the same values): the character or
// scan code the original keyboard gave for it, and nothing for a modifier
// or lock on its own or a key that keyboard did not have.
#pragma once

#include <cstdint>
#include <optional>

#include "window/window_keys.hpp"

namespace dialclock::window {

// The key for symbol, where the layout gives character for it with the
// modifiers held (Ctrl made into a control character; 0 for none), and ctrl
// tells whether Ctrl is held.
std::optional<KeyPress> keyForSymbol(std::uint32_t symbol, std::uint32_t character, bool ctrl);

}  // namespace dialclock::window
