// What a quarter-hour tone costs in processor time, with a sound server of
// the bench's own (a null sink, which plays at the real rate) and with none
// at all: played on the tone's thread, as the window does, and by the tone
// helper, as the terminal clock has it done; and the memory the window's
// way keeps from tone to tone.
//   dialclock_tone_bench [TONES]   (default 10; each takes some 2 s)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The helper's processor time for one tone, from its end (-1 when it could
// not be run).
double helperMs(const std::string& helper) {
  char name[] = "dialclock-tone";
  char* argv[] = {name, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

Figures helperTones(const std::string& helper, int tones) {
  Figures f;
  double rest = 0;
  for (int i = 0; i < tones; ++i) {
    const double spent = helperMs(helper);
    if (i == 0) {
      f.firstMs = spent;
    } else {
      rest += spent;
    }
  }
  f.eachMs = tones > 1 ? rest / (tones - 1) : 0;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int tones = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "dialclock-tone-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const std::string helper =
      (fs::path(argv[0]).parent_path() / ".." / "src" / "programs" / "dialclock-tone").string();

  setenv("PULSE_SERVER", ("unix:" + (dir / "native").string()).c_str(), 1);
  setenv("PULSE_COOKIE", (dir / "cookie").string().c_str(), 1);
  // No sound server at all: the window's tone looks and gives up; the
  // terminal clock only looks (and rings the bell).
  const Figures noneThread = threadTones(tones * 10);
  const double before = processorMs();
  for (int i = 0; i < 1000; ++i) dialclock::soundMayBeThere();
  const double lookMs = (processorMs() - before) / 1000;

  Figures thread;
  Figures spawned;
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
    spawned = helperTones(helper, tones);
  }
  fs::remove_all(dir);

  std::printf("processor time of a tone, ms (first, then each of %d more)\n", tones - 1);
  std::printf("  window (the tone's thread), sound server:    %.3f, %.3f\n", thread.firstMs, thread.eachMs);
  std::printf("  terminal (the tone helper), sound server:    %.3f, %.3f\n", spawned.firstMs, spawned.eachMs);
  std::printf("  window, no sound server:                     %.3f, %.3f\n", noneThread.firstMs,
              noneThread.eachMs);
  std::printf("  terminal, no sound server (a look, no helper): %.4f\n", lookMs);
  std::printf("anonymous memory after the last tone against the first: %+ld kB\n", growthKb);
  std::printf("an hour's four tones: window %.3f ms, terminal %.3f ms\n", 4 * thread.eachMs,
              4 * spawned.eachMs);
  return 0;
}
