#include "host/terminal_tone.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "host/system_services.hpp"

extern char** environ;

namespace dialclock {

SpawnedTone::SpawnedTone() : helper_(ownProgramPath("dialclock-tone")) {}

SpawnedTone::~SpawnedTone() {
  stop();
}

bool SpawnedTone::start() {
  if (helper_.empty()) return false;
  if (child_ > 0) {
    // The previous tone plays to its end (it lasts well under a second).
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // The clock blocks the signals it takes through its wait; the helper must
  // not inherit that, or stop() could not end it.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::array<char*, 2> argv{const_cast<char*>("dialclock-tone"), nullptr};
  pid_t pid = -1;
  const int result = posix_spawn(&pid, helper_.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return false;
  child_ = pid;
  return true;
}

void SpawnedTone::reap() {
  if (child_ <= 0) return;
  pid_t ended = -1;
  do {
    ended = waitpid(child_, nullptr, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  // ECHILD: collected already (SIGCHLD ignored from the start).
  if (ended == child_ || (ended < 0 && errno == ECHILD)) child_ = -1;
}

void SpawnedTone::stop() {
  if (child_ <= 0) return;
  if (waitpid(child_, nullptr, WNOHANG) == 0) {
    kill(child_, SIGTERM);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

}  // namespace dialclock
