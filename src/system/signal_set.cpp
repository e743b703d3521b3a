/*
 * Turns signals that would end the program into numbers read from a descriptor. endingSignals goes
 * by the actions in force when it is called, so a SignalSet reflects the moment it was built.
 */
#include "system/signal_set.hpp"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace dialclock {

namespace {

constexpr std::array<int, 4> alwaysEndingSignals{SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::array<int, 13> otherEndingSignals{SIGUSR1, SIGUSR2, SIGPIPE,   SIGALRM, SIGSTKFLT,
                                                 SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                                                 SIGPWR,  SIGSYS,  SIGTRAP};

}  // namespace

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : alwaysEndingSignals) sigaddset(&set, sig);
  const auto addUnlessIgnored = [&set](int sig) {
    struct sigaction current {};
    // With SA_SIGINFO set the handler is not in sa_handler, so the flag is tested first.
    if (sigaction(sig, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL)
      sigaddset(&set, sig);
  };
  for (const int sig : otherEndingSignals) addUnlessIgnored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) addUnlessIgnored(sig);
  return set;
}

SignalSet::SignalSet(std::span<const int> others) : ending_(endingSignals()) {
  sigset_t handled = ending_;
  for (const int sig : others) sigaddset(&handled, sig);
  // Blocked before the descriptor exists: a signal arriving in between stays pending and can be
  // read from it, instead of ending the program.
  if (const int code = pthread_sigmask(SIG_BLOCK, &handled, &previousMask_); code != 0)
    throw std::system_error(code, std::generic_category(), "pthread_sigmask");
  fd_ = signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    const int code = errno;
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    throw std::system_error(code, std::generic_category(), "signalfd");
  }
}

SignalSet::~SignalSet() {
  // Emptied before the mask is given back, or a pending SIGTERM would act as soon as it was
  // unblocked.
  while (next()) {
  }
  close(fd_);
  if (restoreMask_) pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::optional<int> SignalSet::next() {
  signalfd_siginfo info{};
  if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return std::nullopt;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace dialclock
