// The one sleep of a host's wait: a poll on the host's own descriptors, its
// signals and its timer together.
#pragma once

#include <poll.h>

#include <cstddef>
#include <optional>
#include <span>

namespace dialclock {

// How many descriptors of its own a host may sleep on.
inline constexpr std::size_t maxOwnDescriptors = 6;

// Which of the signal and timer descriptors poll found ready (their revents).
struct Readiness {
  short signals = 0;
  short timer = 0;
};

// Sleeps until one of the descriptors is ready or timeoutMs (-1: no limit)
// has passed; the host's own get their revents set. A negative descriptor is
// left out, as poll leaves it. A sleep cut short by a signal handler comes
// back with nothing ready; any other failure throws std::system_error, which
// ends the program with one line and status 1.
Readiness sleepOn(std::span<pollfd> own, int signalFd, int timerFd, int timeoutMs = -1);

// What one descriptor is ready for within timeoutMs, through the same sleep:
// its revents, 0 when the time passed first; nullopt when the poll failed.
std::optional<short> readinessOf(int fd, short events, int timeoutMs);

}  // namespace dialclock
