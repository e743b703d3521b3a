// The clock program: start-up, the minute cycle and its ends, on a host.
#pragma once

#include "host/host.hpp"

namespace dialclock {

// Runs the clock on the host until a key ends it or a step fails, and gives
// the exit status: 0 for a normal end, the failure's code after a failure,
// 130 after the break report. An exception the host throws from one of its
// calls (to end on a signal, say) passes through.
int runClock(Host& host);

}  // namespace dialclock
