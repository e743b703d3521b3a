/*
 * Writes to a non-blocking descriptor and queues what it refuses in held_. While anything is
 * queued, new bytes join the end, so the order of sending is kept. A failed write sets gone_,
 * which is not cleared again and stops further output.
 */
#include "terminal/output_pump.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "host/host.hpp"
#include "system/real_time.hpp"
#include "system/wait_set.hpp"

namespace dialclock {

OutputPump::OutputPump(int fd, DrawWaiting drawWaiting) : fd_(fd), drawWaiting_(std::move(drawWaiting)) {}

void OutputPump::send(std::string_view bytes, bool mayThrow) {
  if (!gone_) {
    writeHeld();
    held_.append(held() ? bytes : writeSome(bytes));
  }
  if (gone_ && mayThrow) throw HostExit{hangUpStatus};
}

std::string_view OutputPump::writeSome(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // Any other error, or a write of 0 bytes, counts as the terminal gone; the empty rest leaves
      // nothing to hold.
      gone_ = true;
      return {};
    }
  }
  return bytes;
}

void OutputPump::writeHeld() {
  if (held()) {
    const std::string_view rest = writeSome(std::string_view(held_).substr(heldSent_));
    // With 100 bytes held and 25 refused now, heldSent_ becomes 75.
    heldSent_ = held_.size() - rest.size();
  }
  if (heldSent_ == held_.size() || gone_) {
    held_.clear();
    heldSent_ = 0;
  }
}

void OutputPump::pictureWaiting(bool full) {
  pictureWaiting_ = true;
  fullWaiting_ = fullWaiting_ || full;
}

void OutputPump::drawWaiting() {
  if (held() || !pictureWaiting_) return;
  const bool full = fullWaiting_;
  // Cleared before the callback, so that a picture it leaves waiting is not lost.
  pictureWaiting_ = false;
  fullWaiting_ = false;
  drawWaiting_(full);
}

void OutputPump::writable(short revents) {
  if (revents == 0) return;
  if ((revents & lostEvents) != 0) throw HostExit{hangUpStatus};
  writeHeld();
  if (gone_) throw HostExit{hangUpStatus};
  drawWaiting();
}

void OutputPump::finish(std::int64_t untilMs) {
  for (;;) {
    writeHeld();
    if (gone_) return;
    if (!held()) {
      if (!pictureWaiting_) return;
      try {
        drawWaiting();
      } catch (const HostExit&) {
        return;
      }
      // The drawing may have left output held, so look again.
      continue;
    }
    const std::int64_t now = steadyMs();
    if (now >= untilMs) return;
    // A timeout or an interrupted poll gives 0 and goes round; the deadline check above ends the
    // loop.
    const std::optional<short> ready = readinessOf(fd_, POLLOUT, static_cast<int>(untilMs - now));
    if (!ready) return;
    if ((*ready & lostEvents) != 0) {
      gone_ = true;
      return;
    }
  }
}

}  // namespace dialclock
