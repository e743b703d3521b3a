// What the terminal does each minute to show the clock: the cells whose
// pixels changed worked out again, and the changed cells written out.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"
#include "terminal/terminal_picture.hpp"

namespace {

using namespace dialclock;

// The clock's screen after its start, with the dial picture the build draws
// replaced by an empty one (the cost is in the hands, not the dial).
std::unique_ptr<ClockProgram> startedClock() {
  const std::vector<std::uint8_t> dial = screenMemoryImage(GraphicsScreen{});
  auto program = std::make_unique<ClockProgram>();
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 0, 2, 0));
  host.setFile(std::string(dialPictureName), dial);
  startUp(*program, host);
  return program;
}

// One minute turn after another (the hands moving on by a minute), shown in
// a terminal of the given size: args are columns, rows, and 1 for the exact
// half-block picture.
void minuteShown(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const bool exact = state.range(2) != 0;
  auto program = startedClock();
  BlockRenderer renderer;
  const PictureSize size = fitPicture(columns, rows, 2.0);
  CellGrid shown =
      renderer.render(program->screen, size.columns, size.rows, SymbolSet::Quadrants, true, exact);
  std::string out;
  int position = 0;
  for (auto _ : state) {
    state.PauseTiming();
    position = (position + 1) % 720;
    restoreFace(program->screen, program->faceImage);
    const int hour = position / 60;
    drawHands(program->screen, Number(static_cast<float>(hour)), Number(static_cast<float>(position % 60)));
    state.ResumeTiming();
    const CellGrid& grid =
        renderer.render(program->screen, size.columns, size.rows, SymbolSet::Quadrants, true, exact);
    out.clear();
    appendChangedCells(out, &shown, grid, 0, 0, ColourDepth::Direct);
    shown = grid;
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(minuteShown)->Args({80, 24, 0})->Args({160, 50, 0})->Args({320, 100, 1});

}  // namespace
