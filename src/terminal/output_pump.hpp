// Output to a terminal that may stop taking it: what it takes is written at
// once and the rest held back, written as the terminal takes it again;
// while any is held, a new picture waits (only the newest) and is drawn once
// the terminal has taken everything before it.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dialclock {

// The status the clock ends with when its terminal went away under it.
inline constexpr int hangUpStatus = 129;
// The poll events of a terminal that went away.
inline constexpr short lostEvents = POLLHUP | POLLERR | POLLNVAL;

class OutputPump {
 public:
  // Draws the picture that waited, through send; full when a whole picture
  // was asked for meanwhile.
  using DrawWaiting = std::function<void(bool full)>;

  // Output to fd, which must not block.
  OutputPump(int fd, DrawWaiting drawWaiting);

  // Writes at once what the terminal takes, after what is held, and holds
  // back the rest. Once the terminal is gone nothing is written, and with
  // mayThrow the clock ends (HostExit with hangUpStatus).
  void send(std::string_view bytes, bool mayThrow);
  [[nodiscard]] bool held() const { return !held_.empty(); }
  [[nodiscard]] bool gone() const { return gone_; }
  // The descriptor to poll for POLLOUT: -1 while nothing is held.
  [[nodiscard]] int pollFd() const { return held() ? fd_ : -1; }

  // A picture to draw once the terminal has taken everything held; full
  // asks for all of it.
  void pictureWaiting(bool full);
  // Poll found the terminal ready (revents): writes what is held, then the
  // waiting picture once everything is out. The clock ends (HostExit with
  // hangUpStatus) when the terminal is gone.
  void writable(short revents);
  // Gives the terminal until the moment untilMs (steady clock) to take what
  // is held, with the waiting picture after it.
  void finish(std::int64_t untilMs);

 private:
  // Returns what the terminal did not take now.
  std::string_view writeSome(std::string_view bytes);
  void writeHeld();
  void drawWaiting();

  int fd_;
  DrawWaiting drawWaiting_;
  bool gone_ = false;
  // Output the terminal has not taken yet, from heldSent_ on.
  std::string held_;
  std::size_t heldSent_ = 0;
  bool pictureWaiting_ = false;
  bool fullWaiting_ = false;
};

}  // namespace dialclock
