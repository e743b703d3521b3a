// The tone's samples: the square wave the machine's timer chip makes when it
// divides its 1,193,180 Hz input by 1491 (800.26 Hz), for 4 ticks of the
// 18.2-per-second system clock, 128 * 2048 / 1,193,182 s (0.2197 s).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace dialclock {

inline constexpr int toneSampleRate = 48000;
// 128 * 2048 / 1,193,182 s in samples, rounded: 10,546.
inline constexpr std::int64_t toneSampleCount = (128LL * 2048 * toneSampleRate + 1'193'182 / 2) / 1'193'182;
inline constexpr std::int16_t toneAmplitude = 6000;
inline constexpr std::chrono::microseconds toneLength{toneSampleCount * 1'000'000 / toneSampleRate};

// The tone's mono 16-bit samples, toneSampleCount of them.
std::vector<std::int16_t> toneSamples();

}  // namespace dialclock
