#include "platform/platform.hpp"

namespace dialclock {}  // namespace dialclock
