// Month and weekday names, the weekday of the system date, and the date line.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host/host.hpp"
#include "platform/platform.hpp"

namespace dialclock {

// A text of fixed capacity; writing it never allocates.
template <std::size_t Capacity>
class FixedText {
 public:
  void clear() { length_ = 0; }
  void append(std::string_view text) {
    for (char c : text) append(c);
  }
  void append(char c) {
    if (length_ == Capacity) fail(FailureCode::OutOfStringSpace, Place{0x2C40, 0x0010});
    chars_[length_++] = c;
  }
  [[nodiscard]] std::string_view view() const { return {chars_.data(), length_}; }
  [[nodiscard]] std::size_t size() const { return length_; }

 private:
  std::array<char, Capacity> chars_{};
  std::size_t length_ = 0;
};

struct Calendar {
  // Reading position in the stored name lists: which list, and where in it.
  std::size_t itemList = 0;
  std::size_t itemPosition = 0;

  std::array<std::string_view, 13> monthNames{};   // slots 1 to 12
  std::array<std::string_view, 8> weekdayNames{};  // slots 1 to 7, Sunday first

  FixedText<10> dateText;  // MM-DD-YYYY
  Number month, day, year;
  std::string_view monthName, weekdayName;
  Number dayNumber, weekdayIndex;

  FixedText<48> dateLine;
};

// The next item of the stored name lists; "Out of DATA" after the last.
std::string_view readItem(Calendar& calendar);
void fillNameTables(Calendar& calendar);
// Reads the date (afresh for each field) and works out the
// month's name and the weekday.
void computeDate(Calendar& calendar, DateSource& dates);
// Composes the date line and writes it centred on text row 25.
void writeDateLine(Calendar& calendar, GraphicsScreen& screen);

}  // namespace dialclock
