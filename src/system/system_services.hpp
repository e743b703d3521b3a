// The real machine's clock, calendar, waking and files, shared by the
// terminal and the window hosts.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// How long a pipe or device may take to deliver the whole dial file.
inline constexpr int dialReadLimitMs = 2000;

// What a slow read watches besides its file: a descriptor (the ending
// signals, say) whose readiness calls onReady, which throws to end the read
// or returns to go on.
struct ReadWatch {
  int fd = -1;
  std::function<void()> onReady;
};

// Where dialFolders() come from: the variables (unset and empty alike) and
// the folder of the running program.
struct DialFolderSources {
  std::string dataHome;  // XDG_DATA_HOME
  std::string home;      // HOME
  std::string dataDirs;  // XDG_DATA_DIRS
  std::string programFolder;
  std::string installedFolder;  // the one fixed when the clock was built
};
// The folders the dial file is looked for in after the current directory,
// each once, in order: $XDG_DATA_HOME/dialclock (by default
// $HOME/.local/share/dialclock), each $XDG_DATA_DIRS entry's dialclock (by
// default /usr/local/share and /usr/share), the installation's
// share/dialclock (from a program in bin/ or libexec/dialclock/), and the
// installed folder. Relative folders do not count.
std::vector<std::string> dialFolders(const DialFolderSources& sources);
std::vector<std::string> dialFolders();
// c in capitals, for the letters a to z; any other character as it is.
char foldCase(char c);
// The folder of the running program, without the last '/'; empty without
// /proc.
std::string ownProgramFolder();
// The dial's folder fixed when the clock was built.
std::string installedDialFolder();

// Opens the dial file. A bare name is looked for in the current directory,
// then in each of dialFolders() in turn: in each place the entry of exactly
// that name, else the one entry that matches it ignoring case. A folder
// that cannot be searched has none. The first place that has one ends the
// search, also when it cannot be read; the error is NotFound when no place
// has one. A name with a '/' is opened as that path alone. On failure errno
// says why, as openFileAt leaves it.
std::unique_ptr<InputFile> openDialFile(std::string_view bareName, FileError& error,
                                        const ReadWatch& watch = {},
                                        const std::vector<std::string>& folders = dialFolders());

// The line for a bare name that no place has: "PROGRAM: NAME is in none of:
// the current directory, ...", naming the folders.
std::string dialNotFoundLine(std::string_view program, std::string_view bareName,
                             const std::vector<std::string>& folders = dialFolders());

// Opens a file by its path as the dial file is opened: a pipe or device is
// read within limitMs from the opening, all its reads together, a directory
// or other entry is a media error. On failure errno says why (EISDIR for a
// directory, ENOTSUP for another entry that is no file).
std::unique_ptr<InputFile> openFileAt(const std::string& path, FileError& error, const ReadWatch& watch = {},
                                      int limitMs = dialReadLimitMs);

// The device and inode of the file stat described, as InputFile::identity
// gives them.
InputFile::Identity fileIdentity(const struct stat& info);

// The system's error code nearest to a file error, for a host that gives
// no errno of its own: 0 for None.
int systemErrorFor(FileError error);
// The line for a file that cannot be used: "PROGRAM: PATH: " and the
// system's text for the error code, as "No such file or directory".
std::string fileRefusalLine(std::string_view program, std::string_view path, int code);

// The absolute path of one of the clock's own programs (dialclock,
// dialclock-window), as installed beside the running one or
// at the place fixed when it was built; empty when there is none. Never a
// name looked up in the current directory or the search path.
std::string ownProgramPath(std::string_view name);
// Becomes that program (execv) with these arguments; returns only when it
// cannot, with the reason.
std::string becomeOwnProgram(std::string_view name, const std::vector<std::string>& arguments);

}  // namespace dialclock
