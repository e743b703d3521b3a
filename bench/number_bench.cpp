/*
 * Times the Number arithmetic without drawing: working out a point of a hand, turning a number
 * into text and reading one from text. The results go to DoNotOptimize, so that the compiler can't
 * drop the work being timed.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/platform.hpp"

namespace dialclock {
namespace {

// One hand's worth of arithmetic: the angle, sine and cosine, a scaled point.
void handPointPass(benchmark::State& state) {
  std::int16_t minute = 0;
  for (auto _ : state) {
    const Number angle = (Number(3.14159f) * int16ToNumber(minute)) / Number(30.0f);
    const Number x = Number(159.0f) + Number(70.0f) * sine(angle);
    const Number y = Number(99.0f) - Number(58.0f) * cosine(angle);
    benchmark::DoNotOptimize(roundToInt16(x));
    benchmark::DoNotOptimize(roundToInt16(y));
    // Wraps after 59, so the angle stays below a full turn; minute 15 gives about pi/2 and the
    // point (229, 99).
    minute = static_cast<std::int16_t>((minute + 1) % 60);
  }
}
BENCHMARK(handPointPass)->Name("BM_HandPoint");

void numberToTextPass(benchmark::State& state) {
  Number n = Number(1980.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(numberToText(n));
    n = n + Number(1.0f);
  }
}
BENCHMARK(numberToTextPass)->Name("BM_NumberToText");

void decimalValuePass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decimalValue("1985"));
}
BENCHMARK(decimalValuePass)->Name("BM_DecimalValue");

}  // namespace
}  // namespace dialclock
