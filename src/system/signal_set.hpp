// The signals a host takes through its wait rather than by their actions:
// those whose default action ends the program, and those the host asks for.
#pragma once

#include <signal.h>

#include <initializer_list>
#include <optional>
#include <span>

namespace dialclock {

// SIGTERM, SIGHUP, SIGQUIT and SIGINT always end the clock; the other
// signals whose default action ends a program (the real-time ones among
// them) only when their action at the start is the default one: one
// ignored from the start stays ignored, as a service manager may ignore
// SIGPIPE for the programs it starts.
sigset_t endingSignals();

// The status the program exits with when the signal ends it.
constexpr int endingStatus(int signal) {
  return 128 + signal;
}

// Blocks the ending signals and the others asked for in the calling thread
// (threads started later inherit the mask) and takes them through one
// non-blocking signalfd. Throws std::system_error when it cannot.
class SignalSet {
 public:
  explicit SignalSet(std::span<const int> others = {});
  explicit SignalSet(std::initializer_list<int> others)
      : SignalSet(std::span(others.begin(), others.size())) {}
  // Signals still pending are dropped, not acted on; the mask is given
  // back unless leaveBlocked was called.
  ~SignalSet();
  SignalSet(const SignalSet&) = delete;
  SignalSet& operator=(const SignalSet&) = delete;

  // The descriptor to poll for input readiness.
  [[nodiscard]] int fd() const { return fd_; }
  // The next pending signal's number, without waiting.
  std::optional<int> next();
  [[nodiscard]] bool ends(int signal) const { return sigismember(&ending_, signal) == 1; }
  // Keeps the signals blocked after the end: the program is about to exit,
  // and one arriving then must not cut its last steps short.
  void leaveBlocked() { restoreMask_ = false; }

 private:
  sigset_t ending_{};
  sigset_t previousMask_{};
  int fd_ = -1;
  bool restoreMask_ = true;
};

}  // namespace dialclock
