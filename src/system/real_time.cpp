// The real machine's clock and calendar, and the timer on it.
#include "system/real_time.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <system_error>

#include "host/local_clock.hpp"

namespace dialclock {

namespace {

class SystemClock final : public RealTimeClock {
 public:
  timespec now() override {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
  }
  int createTimer() override { return timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC); }
  int setTimer(int fd, int flags, const itimerspec& value) override {
    return timerfd_settime(fd, flags, &value, nullptr);
  }
  ssize_t readTimer(int fd, std::uint64_t& expirations) override {
    return ::read(fd, &expirations, sizeof expirations);
  }
};

struct LocalMoment {
  std::tm fields{};
  long nanoseconds = 0;
};

LocalMoment readLocalMoment(RealTimeClock& clock) {
  const timespec now = clock.now();
  tzset();
  LocalMoment m;
  const std::time_t seconds = now.tv_sec;
  localtime_r(&seconds, &m.fields);
  m.nanoseconds = now.tv_nsec;
  return m;
}

}  // namespace

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

RealTimeClock& systemClock() {
  static SystemClock clock;
  return clock;
}

TimeOfDay readTimeOfDay(RealTimeClock& clock) {
  return readTimeOfDayAhead(0, clock);
}

TimeOfDay readTimeOfDayAhead(std::int32_t hundredths, RealTimeClock& clock) {
  return localTimeOfDayAhead(clock.now(), hundredths);
}

TimeOfDay localTimeOfDayAhead(const timespec& now, std::int32_t hundredths) {
  tzset();
  constexpr std::int64_t perSecond = 1'000'000'000;
  const std::int64_t at = static_cast<std::int64_t>(now.tv_sec) * perSecond + now.tv_nsec +
                          static_cast<std::int64_t>(hundredths) * 10'000'000;
  const std::int64_t atNanoseconds = (at % perSecond + perSecond) % perSecond;
  const std::time_t nowSeconds = now.tv_sec;
  const auto atSeconds = static_cast<std::time_t>((at - atNanoseconds) / perSecond);
  std::tm today{};
  std::tm then{};
  localtime_r(&nowSeconds, &today);
  localtime_r(&atSeconds, &then);
  return localTimeOfDay(today, then, static_cast<int>(atNanoseconds / 10'000'000));
}

CalendarDate readDate(RealTimeClock& clock) {
  const LocalMoment m = readLocalMoment(clock);
  return CalendarDate{m.fields.tm_year + 1900, m.fields.tm_mon + 1, m.fields.tm_mday};
}

RealTimeWaker::RealTimeWaker(RealTimeClock& clock) : clock_(clock), fd_(clock.createTimer()) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

RealTimeWaker::~RealTimeWaker() {
  close(fd_);
}

void RealTimeWaker::arm(std::int32_t hundredths) {
  armAt(clock_.now(), hundredths);
}

void RealTimeWaker::armAfterReading(const timespec& reading, std::int32_t hundredths) {
  // The reading showed the hundredth it fell in, and the time is counted
  // from the start of that hundredth.
  timespec from = reading;
  from.tv_nsec -= from.tv_nsec % 10'000'000;
  // A clock set back since the reading would put that moment further off
  // than the time asked for: then the time counts from now.
  const timespec now = clock_.now();
  if (from.tv_sec > now.tv_sec || (from.tv_sec == now.tv_sec && from.tv_nsec > now.tv_nsec)) from = now;
  armAt(from, hundredths);
}

void RealTimeWaker::armAt(const timespec& from, std::int32_t hundredths) {
  const std::int64_t delay = hundredths > 0 ? hundredths : 0;
  std::int64_t nanoseconds = from.tv_nsec + (delay % 100) * 10'000'000;
  std::int64_t seconds = static_cast<std::int64_t>(from.tv_sec) + delay / 100 + nanoseconds / 1'000'000'000;
  nanoseconds %= 1'000'000'000;
  itimerspec at{};
  at.it_value.tv_sec = static_cast<std::time_t>(seconds);
  at.it_value.tv_nsec = static_cast<long>(nanoseconds);
  // A moment already past fires at once; the clock being set fires too.
  if (clock_.setTimer(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, at) != 0) {
    throw std::system_error(errno, std::generic_category(), "timerfd_settime");
  }
}

RealTimeWaker::Wake RealTimeWaker::acknowledge() {
  // An expiry (the one-shot timer is then disarmed) or ECANCELED (the clock
  // was set; the next arm starts it afresh), or nothing pending.
  for (;;) {
    std::uint64_t expirations = 0;
    if (clock_.readTimer(fd_, expirations) >= 0) return Wake::Due;
    if (errno == EINTR) continue;
    return errno == ECANCELED ? Wake::ClockSet : Wake::Nothing;
  }
}

}  // namespace dialclock
