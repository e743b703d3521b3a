// The quarter-hour tone as every host sounds it: the square wave the
// machine's timer chip makes when it divides its 1,193,180 Hz input by 1491
// (800.26 Hz), for 4 ticks of the 18.2-per-second system clock,
// 128 * 2048 / 1,193,182 s (0.2197 s).
#pragma once

#include <cstdint>

namespace dialclock::tone {

inline constexpr std::int64_t timerInput = 1'193'180;
inline constexpr std::int64_t divisor = 1491;
inline constexpr double hertz = static_cast<double>(timerInput) / static_cast<double>(divisor);
// The length as a fraction: 128 * 2048 / 1,193,182 s.
inline constexpr std::int64_t lengthNumerator = 128LL * 2048;
inline constexpr std::int64_t lengthDenominator = 1'193'182;
inline constexpr double seconds =
    static_cast<double>(lengthNumerator) / static_cast<double>(lengthDenominator);

}  // namespace dialclock::tone
