#include "sound/tone_wave.hpp"

namespace dialclock {

std::vector<std::int16_t> toneSamples() {
  constexpr std::int64_t timerInput = tone::timerInput;
  constexpr std::int64_t divisor = tone::divisor;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(toneSampleCount));
  // Sample n lies in half-period floor(2 n f / rate) with f = input / divisor;
  // even half-periods are high. Exact integer arithmetic keeps the phase.
  for (std::int64_t n = 0; n < toneSampleCount; ++n) {
    const std::int64_t halfPeriod = (2 * n * timerInput) / (divisor * toneSampleRate);
    samples[static_cast<std::size_t>(n)] =
        halfPeriod % 2 == 0 ? toneAmplitude : static_cast<std::int16_t>(-toneAmplitude);
  }
  return samples;
}

}  // namespace dialclock
