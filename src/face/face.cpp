#include "face/face.hpp"

namespace dialclock {}  // namespace dialclock
