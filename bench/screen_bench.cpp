// The per-minute restore of the face and the drawing of its circle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock {
namespace {

std::unique_ptr<GraphicsScreen> patternedScreen() {
  auto s = std::make_unique<GraphicsScreen>();
  setMode(*s, 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) setPixel(*s, x, y, (x * 7 + y * 3) % 4);
  }
  return s;
}

// The face square put back at its own, byte-unaligned corner, and at an
// aligned one for comparison.
void putFaceSquare(benchmark::State& state) {
  const auto s = patternedScreen();
  std::vector<std::uint8_t> face(33204);
  getImage(*s, 70, 10, 250, 190, face);
  const auto x = static_cast<std::int16_t>(state.range(0));
  for (auto _ : state) {
    putImage(*s, x, 10, face);
    benchmark::DoNotOptimize(s->pixelStore.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8330);
}
BENCHMARK(putFaceSquare)->Arg(70)->Arg(68);

void getFaceSquare(benchmark::State& state) {
  const auto s = patternedScreen();
  std::vector<std::uint8_t> face(33204);
  for (auto _ : state) {
    getImage(*s, 70, 10, 250, 190, face);
    benchmark::DoNotOptimize(face.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(getFaceSquare);

void faceCircle(benchmark::State& state) {
  const auto s = patternedScreen();
  const Number aspect = Number(12.0f) / Number(13.0f);
  for (auto _ : state) {
    drawCircle(*s, 159, 99, 93, 1, aspect);
    benchmark::DoNotOptimize(s->pixelStore.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(faceCircle);

}  // namespace
}  // namespace dialclock
