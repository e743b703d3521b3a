// Command-line helpers shared by the tools.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace dialclock {

// A whole number from low to high written as the whole text, or nothing.
inline std::optional<int> parseCount(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

}  // namespace dialclock
