// The one sleep of the hosts' waits: which descriptor woke it, and a failed
// poll reported rather than taken for a wake-up.
#include "system/wait_set.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <system_error>

namespace dialclock {
namespace {

// An eventfd that reads as ready once made so.
class Ready {
 public:
  Ready() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Ready() { close(fd_); }
  Ready(const Ready&) = delete;
  Ready& operator=(const Ready&) = delete;
  [[nodiscard]] int fd() const { return fd_; }
  void make() const {
    const std::uint64_t one = 1;
    ASSERT_EQ(write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }

 private:
  int fd_;
};

TEST(SleepOn, TellsWhichDescriptorsAreReady) {
  Ready own, other, signals, timer;
  ASSERT_GE(own.fd(), 0);
  std::array<pollfd, 3> fds{{{own.fd(), POLLIN, 0}, {-1, POLLIN, 0}, {other.fd(), POLLIN, 0}}};

  Readiness ready = sleepOn(fds, signals.fd(), timer.fd(), 0);
  EXPECT_EQ(fds[0].revents | fds[1].revents | fds[2].revents, 0);
  EXPECT_EQ(ready.signals | ready.timer, 0);

  own.make();
  timer.make();
  ready = sleepOn(fds, signals.fd(), timer.fd(), 0);
  EXPECT_EQ(fds[0].revents, POLLIN);
  EXPECT_EQ(fds[1].revents | fds[2].revents, 0);
  EXPECT_EQ(ready.signals, 0);
  EXPECT_EQ(ready.timer, POLLIN);

  signals.make();
  ready = sleepOn(std::span<pollfd>{}, signals.fd(), -1, 0);
  EXPECT_EQ(ready.signals, POLLIN);
  EXPECT_EQ(ready.timer, 0);
}

TEST(SleepOn, AFailedPollThrows) {
  // poll refuses more descriptors than the process may have open; the
  // limit still leaves room for the few the test program has open.
  std::array<pollfd, maxOwnDescriptors> fds{};
  for (pollfd& p : fds) p = pollfd{-1, POLLIN, 0};
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit low = limit;
  low.rlim_cur = fds.size() + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int code = 0;
  try {
    sleepOn(fds, -1, -1, 0);
  } catch (const std::system_error& e) {
    code = e.code().value();
  }
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(code, EINVAL);
}

}  // namespace
}  // namespace dialclock
