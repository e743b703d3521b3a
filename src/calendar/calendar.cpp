// The month and weekday name tables, read from the stored name lists, and
// the day count and weekday of the system date.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar/calendar.hpp"

namespace dialclock {

namespace {

constexpr std::uint16_t calendarSegment = 0x2C40;
constexpr Place outOfItemsPlace{calendarSegment, 0x0124};
constexpr Place yearRangePlace{calendarSegment, 0x0238};
constexpr Place monthRangePlace{calendarSegment, 0x0240};
constexpr Place dayRangePlace{calendarSegment, 0x0248};

// The stored name lists: twelve months, then seven weekdays from Sunday.
constexpr std::array<std::string_view, 3> nameLists{
    " January,February,March,April,May,June",
    " July,August,September,October,November,December",
    " Sunday,Monday,Tuesday,Wednesday,Thursday,Friday,Saturday",
};

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

void appendDigits(FixedText<10>& text, int value, int digits) {
  int scale = 1;
  for (int i = 1; i < digits; ++i) scale *= 10;
  for (; scale > 0; scale /= 10) text.append(static_cast<char>('0' + value / scale % 10));
}

// Reads the system date afresh and writes it as MM-DD-YYYY. The year keeps
// its own four digits, so any year from 1 to 9999 is carried as it is; the
// day count and the weekday hold for all of them.
void formDateText(Calendar& calendar, DateSource& dates) {
  const CalendarDate date = dates.date();
  if (date.year < 1 || date.year > 9999) fail(FailureCode::IllegalFunctionCall, yearRangePlace);
  if (date.month < 1 || date.month > 12) fail(FailureCode::IllegalFunctionCall, monthRangePlace);
  if (date.day < 1 || date.day > 31) fail(FailureCode::IllegalFunctionCall, dayRangePlace);
  FixedText<10>& text = calendar.dateText;
  text.clear();
  appendDigits(text, date.month, 2);
  text.append('-');
  appendDigits(text, date.day, 2);
  text.append('-');
  appendDigits(text, date.year, 4);
}

// Leap days before the year y, less the century days the Gregorian rule
// leaves out, all in 16-bit integers.
std::int16_t leapDays(std::int16_t y) {
  const auto centuries = static_cast<std::int16_t>(intDiv(y, 100) * 3 + 3);
  return static_cast<std::int16_t>(intDiv(y, 4) - intDiv(centuries, 4));
}

std::size_t slotOf(Number n) {
  return static_cast<std::size_t>(roundToInt16(n));
}

}  // namespace

std::string_view readItem(Calendar& calendar) {
  std::size_t& list = calendar.itemList;
  std::size_t& position = calendar.itemPosition;
  if (list < nameLists.size()) {
    while (position < nameLists[list].size() && isSpace(nameLists[list][position])) ++position;
  }
  if (list >= nameLists.size()) fail(FailureCode::OutOfData, outOfItemsPlace);

  const std::string_view text = nameLists[list];
  const std::size_t start = position;
  std::size_t end = text.find(',', start);
  if (end == std::string_view::npos) {
    end = text.size();
    ++list;
    position = 0;
  } else {
    position = end + 1;
  }
  std::string_view item = text.substr(start, end - start);
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  return item;
}

void fillNameTables(Calendar& calendar) {
  for (Number slot = 1.0f; slot <= 12.0f; slot = slot + 1.0f)
    calendar.monthNames[slotOf(slot)] = readItem(calendar);
  for (Number slot = 1.0f; slot <= 7.0f; slot = slot + 1.0f)
    calendar.weekdayNames[slotOf(slot)] = readItem(calendar);
}

void computeDate(Calendar& calendar, DateSource& dates) {
  Calendar& c = calendar;
  formDateText(c, dates);
  c.month = decimalValue(c.dateText.view().substr(0, 2));
  formDateText(c, dates);
  c.day = decimalValue(c.dateText.view().substr(3, 2));
  formDateText(c, dates);
  c.year = decimalValue(c.dateText.view().substr(6, 4));

  c.monthName = c.monthNames[slotOf(c.month)];

  // 31 days to every month, corrected below to the months' real lengths.
  Number n = 365.0f * c.year;
  n = n + 31.0f * c.month;
  n = n + c.day;
  n = n - 31.0f;
  if (c.month <= 2.0f) {
    // January and February count the leap days of the years before.
    const std::int16_t y = roundToInt16(c.year - 1.0f);
    n = n + int16ToNumber(leapDays(y));
  } else {
    // From March on the leap day of the year itself counts too.
    n = n - floorNumber(0.4f * c.month + 2.3f);
    const std::int16_t y = roundToInt16(c.year);
    n = n + int16ToNumber(leapDays(y));
  }
  c.dayNumber = n;

  // The remainder of the day count on division by 7, with 7 in place of 0.
  Number w = -c.dayNumber;
  w = w / 7.0f;
  w = w + 1.0f;
  w = floorNumber(w);
  w = w * 7.0f;
  c.weekdayIndex = w + c.dayNumber;

  c.weekdayName = c.weekdayNames[slotOf(c.weekdayIndex)];
}

}  // namespace dialclock
