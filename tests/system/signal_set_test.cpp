// The signals a host takes through its wait: which of them end the clock,
// and that they come through the descriptor rather than by their actions.
// Every signal here is raised in the test's own thread.
#include "system/signal_set.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

#include <optional>

namespace dialclock {
namespace {

// Sets a signal's action for the length of a test, and puts it back.
class ActionFor {
 public:
  ActionFor(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &previous_);
  }
  ~ActionFor() { sigaction(signal_, &previous_, nullptr); }
  ActionFor(const ActionFor&) = delete;
  ActionFor& operator=(const ActionFor&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

bool blocked(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(EndingSignals, TheAlwaysEndingOnesEvenIgnoredTheOthersOnlyByDefault) {
  const ActionFor term(SIGTERM, SIG_IGN);
  const ActionFor pipe(SIGPIPE, SIG_IGN);
  const ActionFor realTime(SIGRTMIN + 1, SIG_IGN);
  const sigset_t set = endingSignals();
  for (const int sig :
       {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGALRM, SIGXCPU, SIGTRAP, SIGRTMIN, SIGRTMAX})
    EXPECT_EQ(sigismember(&set, sig), 1) << sig;
  for (const int sig : {SIGPIPE, SIGRTMIN + 1, SIGWINCH, SIGCHLD, SIGCONT, SIGTSTP, SIGSEGV, SIGKILL})
    EXPECT_EQ(sigismember(&set, sig), 0) << sig;
  EXPECT_EQ(endingStatus(SIGTERM), 143);
  EXPECT_EQ(endingStatus(SIGUSR1), 138);
}

TEST(SignalSet, TakesEndingAndAskedForSignalsThroughItsDescriptorAndGivesTheMaskBack) {
  ASSERT_FALSE(blocked(SIGUSR1));
  ASSERT_FALSE(blocked(SIGWINCH));
  {
    SignalSet signals({SIGWINCH});
    EXPECT_TRUE(blocked(SIGUSR1));
    EXPECT_TRUE(blocked(SIGWINCH));
    EXPECT_EQ(signals.next(), std::nullopt);  // never waits
    raise(SIGWINCH);
    raise(SIGUSR1);
    pollfd p{signals.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1);
    const std::optional<int> first = signals.next();
    const std::optional<int> second = signals.next();
    ASSERT_TRUE(first && second);
    // The kernel hands pending signals over lowest number first.
    EXPECT_EQ(*first, SIGUSR1);
    EXPECT_EQ(*second, SIGWINCH);
    EXPECT_TRUE(signals.ends(SIGUSR1));
    EXPECT_FALSE(signals.ends(SIGWINCH));
    EXPECT_EQ(signals.next(), std::nullopt);
    raise(SIGUSR2);  // pending at the end: dropped with the set, not acted on
  }
  EXPECT_FALSE(blocked(SIGUSR1));
  EXPECT_FALSE(blocked(SIGWINCH));
}

TEST(SignalSet, LeftBlockedAtTheEndWhenAsked) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  {
    SignalSet signals;
    signals.leaveBlocked();
  }
  EXPECT_TRUE(blocked(SIGTERM));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace dialclock
