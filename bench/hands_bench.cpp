#include <benchmark/benchmark.h>

#include <memory>

#include "face/face.hpp"

namespace dialclock {
namespace {

// The clock's screen with the face drawn over an empty picture.
struct FaceScreen {
  std::unique_ptr<GraphicsScreen> screen = std::make_unique<GraphicsScreen>();
  std::unique_ptr<FaceImage> image = std::make_unique<FaceImage>();
  FaceScreen() {
    setMode(*screen, 1);
    drawFace(*screen, *image);
  }
};

// One iteration is every position the clock shows, each as the main cycle
// draws it: the face restored, then the hands and hub.
void restoreAndDrawHandsAllPositions(benchmark::State& state) {
  FaceScreen f;
  for (auto _ : state) {
    for (int hour = 0; hour < 12; ++hour) {
      for (int minute = 0; minute < 60; ++minute) {
        restoreFace(*f.screen, *f.image);
        drawHands(*f.screen, Number(static_cast<float>(hour)), Number(static_cast<float>(minute)));
      }
    }
    benchmark::DoNotOptimize(f.screen->pixelStore.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 720);
}
BENCHMARK(restoreAndDrawHandsAllPositions)
    ->Name("BM_RestoreAndDrawHandsAllPositions")
    ->Unit(benchmark::kMillisecond);

// The restore alone, for the share it takes of a position.
void restoreFacePass(benchmark::State& state) {
  FaceScreen f;
  for (auto _ : state) {
    restoreFace(*f.screen, *f.image);
    benchmark::DoNotOptimize(f.screen->pixelStore.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(restoreFacePass)->Name("BM_RestoreFace")->Unit(benchmark::kMicrosecond);

// The arithmetic of both hands alone, for every position.
void handPointsAllPositions(benchmark::State& state) {
  for (auto _ : state) {
    for (int hour = 0; hour < 12; ++hour) {
      for (int minute = 0; minute < 60; ++minute) {
        const Number m(static_cast<float>(minute));
        benchmark::DoNotOptimize(minuteHandPoints(m));
        benchmark::DoNotOptimize(hourHandPoints(Number(static_cast<float>(hour)), m));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 720);
}
BENCHMARK(handPointsAllPositions)->Name("BM_HandPointsAllPositions")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dialclock
