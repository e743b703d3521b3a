#include "calendar/calendar.hpp"

namespace dialclock {}  // namespace dialclock
