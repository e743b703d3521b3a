// What the terminal does each minute to show the clock: the cells whose
// pixels changed worked out again, and the changed cells written out.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "host/scripted_host.hpp"
#include "terminal/picture_policy.hpp"

namespace {

using namespace dialclock;

// The clock's screen after its start, on an empty dial (the cost is in the
// hands) or on the dial picture the build draws (whose numerals the hands
// pass, and which the terminal shows as text).
std::unique_ptr<ClockProgram> startedClock(bool ourDial) {
  std::vector<std::uint8_t> dial = screenMemoryImage(GraphicsScreen{});
  if (ourDial) {
    std::ifstream in(DIALCLOCK_DIAL_PICTURE, std::ios::binary);
    dial.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto program = std::make_unique<ClockProgram>();
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 0, 2, 0));
  host.setFile(std::string(dialPictureName), dial);
  startUp(*program, host);
  return program;
}

// The hands moved on from the minute at position (of the 720 of a half
// day) to the next; gives the next.
int nextMinute(ClockProgram& program, int position) {
  position = (position + 1) % 720;
  restoreFace(program.screen, program.faceImage);
  const int hour = position / 60;
  drawHands(program.screen, Number(static_cast<float>(hour)), Number(static_cast<float>(position % 60)));
  return position;
}

// One minute turn after another (the hands moving on by a minute), shown in
// a terminal of the given size: args are columns, rows, 1 for the exact
// half-block picture, and 1 for our dial.
void minuteShown(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const bool exact = state.range(2) != 0;
  auto program = startedClock(state.range(3) != 0);
  BlockRenderer renderer;
  const PictureSize size = fitPicture(columns, rows, 2.0);
  CellGrid shown =
      renderer.render(program->screen, size.columns, size.rows, SymbolSet::Quadrants, true, exact);
  std::string out;
  int position = 0;
  for (auto _ : state) {
    state.PauseTiming();
    position = nextMinute(*program, position);
    state.ResumeTiming();
    const CellGrid& grid =
        renderer.render(program->screen, size.columns, size.rows, SymbolSet::Quadrants, true, exact);
    out.clear();
    appendChangedCells(out, &shown, grid, 0, 0, ColourDepth::Direct);
    shown = grid;
    benchmark::DoNotOptimize(out.data());
  }
}
// The whole of a minute's picture for a terminal as the terminal display
// makes it, in cells or as a sixel image, and its bytes: args are columns,
// rows, the cell's width and height in pixels, 1 for sixel, and the colour
// depth (0 for 24-bit colour, 1 for the 256).
void minuteSent(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0)), rows = static_cast<int>(state.range(1));
  const TerminalSize size{columns, rows, columns * static_cast<int>(state.range(2)),
                          rows * static_cast<int>(state.range(3))};
  const SixelAbility sixel{state.range(4) != 0, 0, 0};
  const ColourDepth depth = state.range(5) == 0 ? ColourDepth::Direct : ColourDepth::Indexed256;
  auto program = startedClock(true);
  PicturePolicy policy(depth, SymbolSet::Quadrants);
  policy.resize(size);
  std::string out;
  policy.draw(out, program->screen, false, sixel);
  std::size_t bytes = 0;
  int position = 0;
  for (auto _ : state) {
    state.PauseTiming();
    position = nextMinute(*program, position);
    out.clear();
    state.ResumeTiming();
    policy.draw(out, program->screen, false, sixel);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(minuteSent)
    ->Args({200, 60, 9, 17, 0, 0})
    ->Args({200, 60, 9, 17, 0, 1})
    ->Args({200, 60, 9, 17, 1, 0})
    ->Args({330, 110, 9, 17, 0, 0})
    ->Args({330, 110, 9, 17, 0, 1})
    ->Args({330, 110, 9, 17, 1, 1})
    ->Args({80, 24, 10, 20, 0, 0})
    ->Args({80, 24, 10, 20, 1, 0});

BENCHMARK(minuteShown)
    ->Args({80, 24, 0, 0})
    ->Args({160, 50, 0, 0})
    ->Args({320, 100, 1, 0})
    ->Args({80, 24, 0, 1})
    ->Args({160, 50, 0, 1});

}  // namespace
