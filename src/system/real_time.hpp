// The real machine's clock and calendar, and waking on it: the real-time
// clock (the system's, or a test's own), the local time and date read from
// it, and a timer that wakes at a moment and when the clock is set.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "host/host.hpp"

namespace dialclock {

// The real-time clock and a timer descriptor on it, with the kernel's
// contracts: the system's own, or in a test one whose time the test sets
// without touching the machine's.
class RealTimeClock {
 public:
  virtual ~RealTimeClock() = default;
  virtual timespec now() = 0;
  // As timerfd_create, timerfd_settime and a read of the timer: -1 with
  // errno on failure; a read after the clock was set under a cancel-on-set
  // timer fails with ECANCELED.
  virtual int createTimer() = 0;
  virtual int setTimer(int fd, int flags, const itimerspec& value) = 0;
  virtual ssize_t readTimer(int fd, std::uint64_t& expirations) = 0;
};
RealTimeClock& systemClock();

// Local time and date, read afresh (the time zone is looked up again on
// every call, so a changed zone is seen).
TimeOfDay readTimeOfDay(RealTimeClock& clock = systemClock());
// The local time of day at the instant `hundredths` from now, as
// Host::timeOfDayAhead gives it.
TimeOfDay readTimeOfDayAhead(std::int32_t hundredths, RealTimeClock& clock = systemClock());
// The same for a reading of the clock taken at now.
TimeOfDay localTimeOfDayAhead(const timespec& now, std::int32_t hundredths);
CalendarDate readDate(RealTimeClock& clock = systemClock());

// A timer on the real-time clock that wakes at an absolute moment and also
// when the system clock is set (a timerfd with cancel-on-set).
class RealTimeWaker {
 public:
  enum class Wake : std::uint8_t { Nothing, Due, ClockSet };

  explicit RealTimeWaker(RealTimeClock& clock = systemClock());
  ~RealTimeWaker();
  RealTimeWaker(const RealTimeWaker&) = delete;
  RealTimeWaker& operator=(const RealTimeWaker&) = delete;

  // The descriptor to poll for input readiness.
  [[nodiscard]] int fd() const { return fd_; }
  // Arms the timer for the given time from now.
  void arm(std::int32_t hundredths);
  // Arms it for the given time from the hundredth in which the clock read
  // reading (what a time of day taken then showed), so that a wait worked
  // out from that time of day ends at the very moment it stands for, however
  // long ago the reading was taken; from now when the clock has since been
  // set back before the reading.
  void armAfterReading(const timespec& reading, std::int32_t hundredths);
  // Clears a readiness after poll reported it, and tells which it was.
  Wake acknowledge();

 private:
  void armAt(const timespec& from, std::int32_t hundredths);

  RealTimeClock& clock_;
  int fd_ = -1;
};

// Milliseconds on the steady clock, for deadlines that a set system clock
// must not move.
std::int64_t steadyMs();

}  // namespace dialclock
