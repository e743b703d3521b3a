// The real machine's clock, calendar, waking and files, shared by the
// terminal and the window hosts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace dialclock {

// Local time and date, read afresh (the time zone is looked up again on
// every call, so a changed zone is seen).
TimeOfDay readTimeOfDay();
CalendarDate readDate();

// A timer on the real-time clock that wakes at an absolute moment and also
// when the system clock is set (a timerfd with cancel-on-set).
class RealTimeWaker {
 public:
  RealTimeWaker();
  ~RealTimeWaker();
  RealTimeWaker(const RealTimeWaker&) = delete;
  RealTimeWaker& operator=(const RealTimeWaker&) = delete;

  // The descriptor to poll for input readiness.
  [[nodiscard]] int fd() const { return fd_; }
  // Arms the timer for the given time from now.
  void arm(std::int32_t hundredths);
  // Clears a readiness (expiry or clock change) after poll reported it.
  void acknowledge();

 private:
  int fd_ = -1;
};

// Opens a file by its bare name in the current directory. When no entry has
// exactly that name but one matches it ignoring case, that one is used.
std::unique_ptr<InputFile> openDialFile(std::string_view bareName, FileError& error);

// Opens a file by its path as the dial file is opened: a pipe or device is
// read with a bounded wait, a directory or other entry is a media error.
std::unique_ptr<InputFile> openFileAt(const std::string& path, FileError& error);

// Thrown by a host to end the program on a signal; main exits with status.
struct HostExit {
  int status = 0;
};

}  // namespace dialclock
