/*
 * Polls the caller's descriptors together with a signal and a timer descriptor in a local array
 * and copies only the revents back; readinessOf uses the same sleep with both extras left out as
 * -1.
 */
#include "system/wait_set.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

namespace dialclock {

Readiness sleepOn(std::span<pollfd> own, int signalFd, int timerFd, int timeoutMs) {
  if (own.size() > maxOwnDescriptors) throw std::system_error(EINVAL, std::generic_category(), "poll");
  std::array<pollfd, maxOwnDescriptors + 2> fds{};
  std::size_t n = 0;
  for (const pollfd& p : own) fds[n++] = pollfd{p.fd, p.events, 0};
  fds[n++] = pollfd{signalFd, POLLIN, 0};
  fds[n++] = pollfd{timerFd, POLLIN, 0};
  const int ready = poll(fds.data(), n, timeoutMs);
  if (ready < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    // Zeroed so that an interrupted poll reports nothing ready.
    fds = {};
  }
  for (std::size_t i = 0; i < own.size(); ++i) own[i].revents = fds[i].revents;
  // With 3 own descriptors the signal's entry is 3 and the timer's 4.
  return Readiness{fds[own.size()].revents, fds[own.size() + 1].revents};
}

std::optional<short> readinessOf(int fd, short events, int timeoutMs) {
  std::array<pollfd, 1> p{{{fd, events, 0}}};
  try {
    sleepOn(p, -1, -1, timeoutMs);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return p[0].revents;
}

}  // namespace dialclock
