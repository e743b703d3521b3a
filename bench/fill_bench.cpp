// The region fill on the clock's own shapes: a hand-sized triangle and the
// ring of the face. Each iteration restores the outline first; the restore
// alone is measured too, to be taken off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "platform/platform.hpp"

namespace {

using dialclock::GraphicsScreen;

std::unique_ptr<GraphicsScreen> fourColourScreen() {
  auto s = std::make_unique<GraphicsScreen>();
  s->mode = dialclock::ScreenMode::FourColour;
  return s;
}

// The minute hand at minute 0, outlined in colour 1.
std::unique_ptr<GraphicsScreen> handOutline() {
  auto s = fourColourScreen();
  dialclock::moveTo(*s, 159, 24);
  dialclock::lineTo(*s, 166, 99, 1);
  dialclock::lineTo(*s, 152, 99, 1);
  dialclock::lineTo(*s, 159, 24, 1);
  return s;
}

// The circle and the frame of the face on an empty screen.
std::unique_ptr<GraphicsScreen> faceOutline() {
  auto s = fourColourScreen();
  dialclock::drawCircle(*s, 159, 99, 93, 1, dialclock::Number{12.0f / 13.0f});
  dialclock::drawMacro(*s, "BM62,9C1R194D180L194U180BR5BD5");
  return s;
}

// Pixels of a colour, to tell how many a fill painted.
std::int64_t pixelsOf(const GraphicsScreen& s, int colour) {
  std::int64_t n = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) n += dialclock::getPixel(s, x, y) == colour ? 1 : 0;
  }
  return n;
}

void restoreOnly(benchmark::State& state) {
  const auto base = faceOutline();
  auto s = fourColourScreen();
  for (auto _ : state) {
    *s = *base;
    benchmark::DoNotOptimize(s->pixelStore.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(restoreOnly);

void fillHandTriangle(benchmark::State& state) {
  const auto base = handOutline();
  auto s = fourColourScreen();
  *s = *base;
  dialclock::fillRegion(*s, 159, 74, 1, 1);
  const std::int64_t painted = pixelsOf(*s, 1) - pixelsOf(*base, 1);
  for (auto _ : state) {
    *s = *base;
    dialclock::fillRegion(*s, 159, 74, 1, 1);
    benchmark::DoNotOptimize(s->pixelStore.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * painted);
}
BENCHMARK(fillHandTriangle);

void fillFaceRing(benchmark::State& state) {
  const auto base = faceOutline();
  auto s = fourColourScreen();
  for (auto _ : state) {
    *s = *base;
    dialclock::fillRegion(*s, 67, 14, 3, 1);
    benchmark::DoNotOptimize(s->pixelStore.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 9240);
}
BENCHMARK(fillFaceRing);

}  // namespace
