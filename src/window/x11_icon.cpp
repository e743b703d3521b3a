/*
 * Hands out a view of icon data compiled into the program, valid throughout.
 */
#include "window/x11_icon.hpp"

#include <array>

namespace dialclock::x11 {

namespace {

constexpr auto icon = std::to_array<std::uint32_t>({
#include "window/window_icon.inc"
});

}  // namespace

std::span<const std::uint32_t> windowIcon() {
  return icon;
}

}  // namespace dialclock::x11
