// The date line, centred on the bottom text row under the face.
#include <cstdint>
#include <string_view>

#include "calendar/calendar.hpp"

namespace dialclock {

namespace {

// Wipes columns 1 to 36 of the row: more than the longest line covers, so
// nothing of an earlier line survives. Columns 37 to 40 keep what they show.
constexpr std::string_view blankRow = "                                    ";
static_assert(blankRow.size() == 36);

constexpr std::int16_t dateRow = 25;

}  // namespace

void writeDateLine(Calendar& calendar, GraphicsScreen& screen) {
  FixedText<48>& line = calendar.dateLine;
  line.clear();
  line.append(calendar.weekdayName);
  line.append(", ");
  line.append(calendar.monthName);
  line.append(numberToText(calendar.day).view());
  line.append(',');
  line.append(numberToText(calendar.year).view());

  setTextCursor(screen, dateRow, 1);
  writeText(screen, blankRow);

  // 21 less the whole part of half the length: an odd length leaves one
  // more free column on the left than on the right.
  const Number length = int16ToNumber(static_cast<std::int16_t>(line.size()));
  const Number start = 21.0f - floorNumber(0.5f * length);
  setTextCursor(screen, dateRow, roundToInt16(start));
  writeText(screen, line.view());
}

}  // namespace dialclock
