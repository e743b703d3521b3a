// The tone's samples (host/tone.hpp): 16-bit, mono, at 48 kHz.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "host/tone.hpp"

namespace dialclock {

inline constexpr int toneSampleRate = 48000;
// The tone's length in samples, rounded: 10,546.
inline constexpr std::int64_t toneSampleCount =
    (tone::lengthNumerator * toneSampleRate + tone::lengthDenominator / 2) / tone::lengthDenominator;
inline constexpr std::int16_t toneAmplitude = 6000;
inline constexpr std::chrono::microseconds toneLength{toneSampleCount * 1'000'000 / toneSampleRate};

// The tone's mono 16-bit samples, toneSampleCount of them.
std::vector<std::int16_t> toneSamples();

}  // namespace dialclock
