// What a quarter-hour tone costs in processor time, with a sound server of
// the bench's own (a null sink, which plays at the real rate) and with none
// at all, played on the tone's thread as both clocks play it; and the
// memory kept from tone to tone.
//   dialclock_tone_bench [TONES]   (default 10; each takes some 2 s)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/test_sound_server.hpp"
#include "sound/sound_tone.hpp"

namespace {

using namespace std::chrono_literals;

double processorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

long anonymousKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

struct Figures {
  double firstMs = 0;
  double eachMs = 0;  // after the first
};

// Tones on the tone's thread, one after the other.
Figures threadTones(int tones, long* growthKb = nullptr) {
  dialclock::SoundTone tone;
  Figures f;
  double rest = 0;
  long afterFirst = 0;
  for (int i = 0; i < tones; ++i) {
    const double before = processorMs();
    tone.start();
    tone.awaitEnd(10s);
    const double spent = processorMs() - before;
    if (i == 0) {
      f.firstMs = spent;
      afterFirst = anonymousKb();
    } else {
      rest += spent;
    }
  }
  f.eachMs = tones > 1 ? rest / (tones - 1) : 0;
  if (growthKb != nullptr) *growthKb = anonymousKb() - afterFirst;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int tones = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "dialclock-tone-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;

  setenv("PULSE_SERVER", ("unix:" + (dir / "native").string()).c_str(), 1);
  setenv("PULSE_COOKIE", (dir / "cookie").string().c_str(), 1);
  setenv("ALSA_CONFIG_PATH", "/dev/null", 1);  // none of the machine's own devices
  // No sound server at all: the window's tone looks and gives up; the
  // terminal clock only looks (and rings the bell).
  const Figures noneThread = threadTones(tones * 10);
  const double before = processorMs();
  for (int i = 0; i < 1000; ++i) dialclock::soundMayBeThere();
  const double lookMs = (processorMs() - before) / 1000;

  Figures thread;
  long growthKb = 0;
  {
    const dialclock::testing::TestSoundServer server(dir.string(),
                                                     dialclock::testing::TestSoundServer::Sink::null);
    if (!server.running()) {
      std::fprintf(stderr,
                   "tone_bench: the sound server did not start (scripts/setup installs pulseaudio)\n");
      fs::remove_all(dir);
      return 1;
    }
    thread = threadTones(tones, &growthKb);
  }
  fs::remove_all(dir);

  std::printf("processor time of a tone, ms (first, then each of %d more)\n", tones - 1);
  std::printf("  sound server: %.3f, %.3f\n", thread.firstMs, thread.eachMs);
  std::printf("  no sound server, window (looks, gives up): %.3f, %.3f\n", noneThread.firstMs,
              noneThread.eachMs);
  std::printf("  no sound server, terminal (a look, the bell): %.4f\n", lookMs);
  std::printf("anonymous memory after the last tone against the first: %+ld kB\n", growthKb);
  std::printf("an hour's four tones: %.3f ms\n", 4 * thread.eachMs);
  return 0;
}
