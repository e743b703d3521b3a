// Command-line helpers shared by the tools.
#pragma once

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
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

// What is wrong with text of the form "YYYY-MM-DD HH:MM:SS[.cc]" that names
// no moment, such as "2026-02-30: February 2026 has 28 days"; empty for text
// of another form or a moment that exists.
inline std::string impossibleMoment(std::string_view text) {
  if (text.size() != 19 && text.size() != 22) return {};
  constexpr std::string_view form = "0000-00-00 00:00:00.00";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (form[i] == '0' ? !digit : text[i] != form[i]) return {};
  }
  const auto field = [&](std::size_t at, std::size_t length) {
    int value = 0;
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
  };
  const std::string date(text.substr(0, 10));
  const std::string time(text.substr(11, 8));
  const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
  if (year == 0) return date + ": years start at 0001";
  if (month < 1 || month > 12) {
    return date + ": there is no month " + std::string(text.substr(5, 2)) + ", months go from 01 to 12";
  }
  if (day == 0) return date + ": days start at 01";
  static constexpr std::array<const char*, 12> monthNames{"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
  const std::chrono::year_month_day_last last{
      std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / std::chrono::last};
  const auto days = static_cast<int>(static_cast<unsigned>(last.day()));
  if (day > days) {
    return date + ": " + monthNames[static_cast<std::size_t>(month - 1)] + " " + std::to_string(year) +
           " has " + std::to_string(days) + " days";
  }
  if (field(11, 2) > 23) return time + ": hours go from 00 to 23";
  if (field(14, 2) > 59) return time + ": minutes go from 00 to 59";
  if (field(17, 2) > 59) return time + ": seconds go from 00 to 59";
  return {};
}

}  // namespace dialclock
