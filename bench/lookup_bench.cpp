#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "system/dial_file.hpp"

namespace dialclock {
namespace {

// The dial's folders from an XDG_DATA_DIRS of N distinct entries.
void dialFoldersPass(benchmark::State& state) {
  DialFolderSources sources{"", "/home/u", "", "/usr/bin", "/usr/share/dialclock"};
  for (std::int64_t i = 0; i < state.range(0); ++i)
    sources.dataDirs += "/data/dirs/" + std::to_string(i) + ":";
  for (auto _ : state) benchmark::DoNotOptimize(dialFolders(sources));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(dialFoldersPass)->Name("BM_DialFolders")->RangeMultiplier(4)->Range(1250, 20'000)->Complexity();

}  // namespace
}  // namespace dialclock
