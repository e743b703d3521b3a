// Steps the system clock, as an administrator or a time service does, and
// steps it back again exactly: the kernel adds each offset at once, so the
// time that passes between the steps is not lost.
//
//   dialclock_clock_step near SECONDS PERIOD AT LEDGER
//       steps the clock by about SECONDS (negative: back): onto AT seconds
//       into the whole PERIOD of seconds (UTC) nearest to that moment (near
//       -86400 3600 58: back by a day or so, to two seconds before minute 1
//       of an hour), and adds the offset to the total kept in LEDGER
//   dialclock_clock_step undo LEDGER
//       steps the clock back by the total in LEDGER and empties it
//   dialclock_clock_step may
//       sets nothing; tells whether this process may set the clock
//
// Ends with 77 when this process may not set the clock.
#include <sys/timex.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr int notPermitted = 77;

std::int64_t readLedger(const char* path) {
  std::ifstream in(path);
  std::int64_t total = 0;
  in >> total;
  return total;
}

bool writeLedger(const char* path, std::int64_t total) {
  std::ofstream out(path, std::ios::trunc);
  out << total << '\n';
  return static_cast<bool>(out);
}

// Adds the offset to the system clock in one step.
int stepBy(std::int64_t offsetNs) {
  timex change{};
  change.modes = ADJ_SETOFFSET | ADJ_NANO;
  std::int64_t seconds = offsetNs / nanosecondsPerSecond;
  std::int64_t rest = offsetNs % nanosecondsPerSecond;
  if (rest < 0) {
    rest += nanosecondsPerSecond;
    --seconds;
  }
  change.time.tv_sec = static_cast<time_t>(seconds);
  change.time.tv_usec = static_cast<suseconds_t>(rest);  // nanoseconds with ADJ_NANO
  if (clock_adjtime(CLOCK_REALTIME, &change) < 0) {
    const int code = errno;
    std::fprintf(stderr, "dialclock_clock_step: %s\n", std::strerror(code));
    return code == EPERM ? notPermitted : 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "near" && argc == 6) {
    const std::int64_t by = std::stoll(argv[2]) * nanosecondsPerSecond;
    const std::int64_t period = std::stoll(argv[3]) * nanosecondsPerSecond;
    const auto at = static_cast<std::int64_t>(std::llround(std::stod(argv[4]) * nanosecondsPerSecond));
    if (period <= 0) return 2;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = std::int64_t{now.tv_sec} * nanosecondsPerSecond + now.tv_nsec;
    const std::int64_t shifted = nowNs + by;
    const std::int64_t target = (shifted + period / 2) / period * period + at;
    const std::int64_t offset = target - nowNs;
    const std::int64_t total = readLedger(argv[5]);
    // Written first: whatever happens next, undo finds the step.
    if (!writeLedger(argv[5], total + offset)) return 1;
    const int status = stepBy(offset);
    if (status != 0) writeLedger(argv[5], total);
    return status;
  }
  if (mode == "may" && argc == 2) return stepBy(0);
  if (mode == "undo" && argc == 3) {
    const std::int64_t total = readLedger(argv[2]);
    if (total == 0) return 0;
    const int status = stepBy(-total);
    if (status == 0) writeLedger(argv[2], 0);
    return status;
  }
  std::fprintf(stderr,
               "usage: dialclock_clock_step near SECONDS PERIOD AT LEDGER\n"
               "       dialclock_clock_step undo LEDGER\n"
               "       dialclock_clock_step may\n");
  return 2;
}
