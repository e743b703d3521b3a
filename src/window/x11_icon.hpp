// The clock's icon for its X window, drawn at build time from the clock
// itself, as the icon tools draw the desktop's.
#pragma once

#include <cstdint>
#include <span>

namespace dialclock::x11 {

// The icon property's numbers: width, height, then 0xAARRGGBB pixels, for
// each size.
std::span<const std::uint32_t> windowIcon();

}  // namespace dialclock::x11
