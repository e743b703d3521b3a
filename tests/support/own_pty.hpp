// A pseudo-terminal of the test's own: the terminal side, which the clock
// takes, and the reader side, where a terminal program reads what the clock
// writes (and which can leave it unread).
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>

namespace dialclock::support {

class OwnPty {
 public:
  OwnPty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    if (openpty(&reader_, &terminal_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    fcntl(reader_, F_SETFL, fcntl(reader_, F_GETFL) | O_NONBLOCK);
  }
  ~OwnPty() {
    if (terminal_ >= 0) close(terminal_);
    if (reader_ >= 0) close(reader_);
  }
  OwnPty(const OwnPty&) = delete;
  OwnPty& operator=(const OwnPty&) = delete;

  [[nodiscard]] int terminal() const { return terminal_; }
  [[nodiscard]] int reader() const { return reader_; }
  // The reader side goes away, as a closed terminal window does.
  void closeReader() {
    close(reader_);
    reader_ = -1;
  }

  // Everything written so far that the reader has not read, without waiting.
  std::string readAll() const {
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t n = read(reader_, buffer.data(), buffer.size());
      if (n <= 0) return bytes;
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  int reader_ = -1;
  int terminal_ = -1;
};

}  // namespace dialclock::support
