// The real waiter on a real-time clock of the test's own: the clock being
// set wakes a wait at once, and the clock's next pass shows the new time,
// without the machine's clock ever being touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"
#include "system/real_time.hpp"

namespace dialclock {
namespace {

using PixelStore = std::array<std::uint8_t, pixelStoreSize>;

std::int64_t nanosecondsOf(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec timespecOf(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<std::time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

// A real-time clock that moves only when the test sets it, with one timer
// that behaves as the kernel's absolute timers do: due once the clock
// reaches its moment, and cancelled by a setting of the clock only when it
// was armed with cancel-on-set. Its descriptor is an eventfd that is
// readable while something is pending.
class TestClock final : public RealTimeClock {
 public:
  explicit TestClock(std::int64_t utcSeconds) : now_(utcSeconds * 1'000'000'000) {}

  timespec now() override {
    const std::lock_guard lock(mutex_);
    return timespecOf(now_);
  }
  int createTimer() override {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd_;
  }
  int setTimer(int fd, int flags, const itimerspec& value) override {
    const std::lock_guard lock(mutex_);
    if (fd != fd_) {
      errno = EBADF;
      return -1;
    }
    lastFlags = flags;
    clearLocked();
    const std::int64_t at = nanosecondsOf(value.it_value);
    armed_ = at != 0;
    cancelOnSet_ = (flags & TFD_TIMER_CANCEL_ON_SET) != 0;
    dueAt_ = (flags & TFD_TIMER_ABSTIME) != 0 ? at : now_ + at;
    if (armed_ && dueAt_ <= now_) fireLocked(false);
    return 0;
  }
  ssize_t readTimer(int fd, std::uint64_t& expirations) override {
    const std::lock_guard lock(mutex_);
    if (fd != fd_ || !pending_) {
      errno = EAGAIN;
      return -1;
    }
    const bool cancelled = cancelled_;
    clearLocked();
    if (cancelled) {
      errno = ECANCELED;
      return -1;
    }
    expirations = 1;
    return sizeof expirations;
  }

  // What setting the system clock does.
  void set(std::int64_t utcSeconds) {
    const std::lock_guard lock(mutex_);
    now_ = utcSeconds * 1'000'000'000;
    if (!armed_) return;
    if (cancelOnSet_) {
      fireLocked(true);
    } else if (dueAt_ <= now_) {
      fireLocked(false);
    }
  }

  // Time going by, as opposed to the clock being set.
  void advance(std::int64_t nanoseconds) {
    const std::lock_guard lock(mutex_);
    now_ += nanoseconds;
    if (armed_ && dueAt_ <= now_) fireLocked(false);
  }
  // The moment the timer was last armed for, in nanoseconds.
  std::int64_t dueAt() {
    const std::lock_guard lock(mutex_);
    return dueAt_;
  }

  int lastFlags = 0;

 private:
  void fireLocked(bool cancelled) {
    armed_ = false;
    cancelled_ = cancelled;
    if (!pending_) {
      pending_ = true;
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    }
  }
  void clearLocked() {
    if (pending_) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    }
    pending_ = cancelled_ = false;
  }

  std::mutex mutex_;
  std::int64_t now_;
  int fd_ = -1;
  bool armed_ = false, cancelOnSet_ = false, pending_ = false, cancelled_ = false;
  std::int64_t dueAt_ = 0;
};

// 2026-12-24 10:00:30 UTC, and the day before at 09:15:20.
constexpr std::int64_t christmasEve = 1'798'106'430;
constexpr std::int64_t dayBefore = christmasEve - 86'400 - std::int64_t{45} * 60 - 10;

bool readyNow(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// Runs the test with TZ=UTC0, put back afterwards.
class ClockSetWake : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    hadZone_ = saved != nullptr;
    if (hadZone_) zone_ = saved;
    setenv("TZ", "UTC0", 1);
  }
  void TearDown() override {
    if (hadZone_) {
      setenv("TZ", zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  bool hadZone_ = false;
  std::string zone_;
};

TEST_F(ClockSetWake, SettingTheClockWakesTheWaiterEitherWay) {
  struct Case {
    const char* what;
    std::int64_t to;
  };
  for (const Case c : {Case{"back by a day", dayBefore}, Case{"forward by ten seconds", christmasEve + 10}}) {
    TestClock clock(christmasEve);
    RealTimeWaker waker(clock);
    waker.arm(2950);  // to second 59.50
    EXPECT_FALSE(readyNow(waker.fd())) << c.what;
    clock.set(c.to);
    ASSERT_TRUE(readyNow(waker.fd())) << c.what << ": the wait goes on after the clock was set";
    EXPECT_EQ(waker.acknowledge(), RealTimeWaker::Wake::ClockSet) << c.what;
    EXPECT_FALSE(readyNow(waker.fd())) << c.what;
    // Armed afresh, it counts from the new time.
    waker.arm(0);
    ASSERT_TRUE(readyNow(waker.fd())) << c.what;
    EXPECT_EQ(waker.acknowledge(), RealTimeWaker::Wake::Due) << c.what;
    const TimeOfDay shown = readTimeOfDay(clock);
    EXPECT_EQ(shown.hours * 3600 + shown.minutes * 60 + shown.seconds, c.to % 86'400) << c.what;
  }
}

TEST_F(ClockSetWake, AWaitWorkedOutFromAReadingEndsAtTheMomentItStandsFor) {
  constexpr std::int64_t second = 1'000'000'000;
  TestClock clock(christmasEve);  // 10:00:30
  RealTimeWaker waker(clock);
  clock.advance(38'700'000);  // the reading shows 10:00:30.03
  const timespec reading = clock.now();
  const std::int32_t toTurn = hundredthsToMinuteTurn(localTimeOfDayAhead(reading, 50));
  EXPECT_EQ(toTurn, 2947);
  clock.advance(6'000'000);  // the picture is drawn meanwhile
  waker.armAfterReading(reading, toTurn);
  EXPECT_EQ(clock.dueAt(), (christmasEve + 29) * second + second / 2) << "not at second 59.50 itself";
  // A clock set back since the reading: the time counts from now.
  clock.set(dayBefore);
  waker.acknowledge();
  waker.armAfterReading(reading, 100);
  EXPECT_EQ(clock.dueAt(), (dayBefore + 1) * second);
}

// The clock program on the real waiter and the real local time, over the
// test's clock; keys, files and the screen as the scripted host has them.
class WaitingHost final : public ScriptedHost {
 public:
  explicit WaitingHost(TestClock& clock)
      : ScriptedHost(LocalMoment::at(1980, 1, 1, 0, 0, 0)), clock_(clock), waker_(clock) {}
  ~WaitingHost() override { close(stopFd_); }
  WaitingHost(const WaitingHost&) = delete;
  WaitingHost& operator=(const WaitingHost&) = delete;

  TimeOfDay timeOfDay() override { return readTimeOfDay(clock_); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override {
    return readTimeOfDayAhead(hundredths, clock_);
  }
  CalendarDate date() override { return readDate(clock_); }
  KeyText readKey() override { return stopped_ ? KeyText::character(' ') : KeyText{}; }
  void wait(std::int32_t hundredths) override {
    waker_.arm(hundredths);
    {
      const std::lock_guard lock(mutex_);
      ++waitsBegun_;
    }
    changed_.notify_all();
    std::vector<pollfd> fds{{waker_.fd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
    }
    if (fds[0].revents != 0) waker_.acknowledge();
  }
  void present(const GraphicsScreen& screen) override {
    {
      const std::lock_guard lock(mutex_);
      shown_.push_back(screen.pixelStore);
    }
    changed_.notify_all();
  }

  // Waits up to 10 s for the run to begin its n-th wait, or to have shown
  // n screens.
  bool waitsBegun(int n) {
    return within([&] { return waitsBegun_ >= n; });
  }
  bool screensShown(std::size_t n) {
    return within([&] { return shown_.size() >= n; });
  }
  // Ends the run: the wait ends and a key follows.
  void stop() {
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
  }
  std::vector<PixelStore> shown() {
    const std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  template <typename Condition>
  bool within(Condition condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), condition);
  }

  TestClock& clock_;
  RealTimeWaker waker_;
  int stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int waitsBegun_ = 0;
  std::vector<PixelStore> shown_;
};

// A dial picture of one byte, so that the face is drawn over a blue screen.
const std::vector<std::uint8_t> smallDial =
    memoryImage(screenMemorySegment, 0, 1, std::vector<std::uint8_t>{0});

TEST_F(ClockSetWake, AClockSetBackByADayShowsTheNewTimeAtOnce) {
  TestClock clock(christmasEve);
  WaitingHost host(clock);
  host.setFile(std::string(dialPictureName), smallDial);
  int status = -1;
  std::thread run([&] { status = runClock(host); });
  // Shown at 10:00, then asleep until the minute turns.
  const bool firstWait = host.waitsBegun(1);
  if (firstWait) clock.set(dayBefore);
  const bool woke = firstWait && host.screensShown(2);
  host.stop();
  run.join();
  ASSERT_TRUE(firstWait);
  ASSERT_TRUE(woke) << "the wait went on after the system clock was set back by a day";
  EXPECT_EQ(status, 0);

  // The same run on the scripted host, whose clock is set at the same point.
  ScriptedHost reference(LocalMoment::at(2026, 12, 24, 10, 0, 30));
  reference.setFile(std::string(dialPictureName), smallDial);
  reference.scheduleClockSet(LocalMoment::at(2026, 12, 24, 10, 0, 31),
                             LocalMoment::at(2026, 12, 23, 9, 15, 20));
  std::vector<PixelStore> expected;
  reference.onPresent = [&](const GraphicsScreen& s) { expected.push_back(s.pixelStore); };
  reference.stopAtWait(2);
  EXPECT_THROW(runClock(reference), ScriptedHost::Stop);
  ASSERT_EQ(expected.size(), 2U);
  const std::vector<PixelStore> shown = host.shown();
  EXPECT_TRUE(shown[0] == expected[0]) << "the screen at 10:00";
  EXPECT_TRUE(shown[1] == expected[1]) << "the screen once the clock was set to 09:15";
  EXPECT_FALSE(shown[0] == shown[1]);
}

}  // namespace
}  // namespace dialclock
