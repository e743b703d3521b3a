// The per-minute work of the clock and its start-up, on the scripted host.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"

namespace {

using namespace dialclock;

std::vector<std::uint8_t> emptyDial() {
  return screenMemoryImage(GraphicsScreen{});
}

// One pass of the minute cycle as the clock runs it (restore, hands, hub),
// over all 720 positions of the dial in turn.
void minutePass(benchmark::State& state) {
  auto program = std::make_unique<ClockProgram>();
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 0, 2, 0));
  host.setFile(std::string(dialPictureName), emptyDial());
  startUp(*program, host);
  int position = 0;
  for (auto _ : state) {
    const int hour = position / 60;
    program->hour = Number(static_cast<float>(hour));
    program->minute = Number(static_cast<float>(position % 60));
    restoreFace(program->screen, program->faceImage);
    drawHands(program->screen, program->hour, program->minute);
    benchmark::DoNotOptimize(program->screen.pixelStore.data());
    position = (position + 1) % 720;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(minutePass);

// From a fresh start to the first frame shown: load, face, date line, the
// first pass.
void startToFirstFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> dial = emptyDial();
  auto program = std::make_unique<ClockProgram>();
  for (auto _ : state) {
    ScriptedHost host(LocalMoment::at(2026, 12, 22, 10, 14, 30));
    host.setFile(std::string(dialPictureName), dial);
    host.stopAtWait(1);
    *program = ClockProgram{};
    try {
      runClock(*program, host);
    } catch (const ScriptedHost::Stop&) {
    }
    benchmark::DoNotOptimize(program->screen.pixelStore.data());
  }
}
BENCHMARK(startToFirstFrame);

}  // namespace
