#include "terminal/terminal_tone.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "sound/sound_tone.hpp"
#include "system/system_services.hpp"

extern char** environ;

namespace dialclock {

SpawnedTone::SpawnedTone() : helper_(ownProgramPath("dialclock-tone")) {}

SpawnedTone::~SpawnedTone() {
  stop();
}

bool SpawnedTone::start() {
  // Where no sound server listens, the bell at once, with no helper
  // started (a look at the places it would listen on).
  if (helper_.empty() || !soundMayBeThere()) return false;
  // A helper of the last quarter hour still there (its tone lasts well
  // under a second) is stuck: it is ended rather than waited for.
  endChild(SIGKILL);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // Standard error carries only the clock's own lines: what the helper or
  // the loader of its libraries would say goes nowhere.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return false;
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The clock blocks the signals it takes through its wait; the helper must
  // not inherit that, or stop() could not end it.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::array<char*, 2> argv{const_cast<char*>("dialclock-tone"), nullptr};
  pid_t pid = -1;
  const int result = posix_spawn(&pid, helper_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return false;
  child_ = pid;
  return true;
}

void SpawnedTone::childEnded() {
  if (child_ <= 0) return;
  pid_t ended = -1;
  do {
    ended = waitpid(child_, nullptr, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  // ECHILD: collected already (SIGCHLD ignored from the start).
  if (ended == child_ || (ended < 0 && errno == ECHILD)) child_ = -1;
}

void SpawnedTone::stop() {
  endChild(SIGTERM);
}

void SpawnedTone::endChild(int signal) {
  childEnded();
  if (child_ <= 0) return;
  kill(child_, signal);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

}  // namespace dialclock
