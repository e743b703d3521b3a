// Preloaded into the terminal clock by its end-to-end check: the clock's
// first wait once it has made its terminal raw overflows the stack for real,
// with calls that never return, as a clock that ran out of stack would. The
// check then sees what the crash leaves of the terminal, whatever stack the
// clock itself needs.
#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// Never reached: the stack ends long before. Volatile, so that the calls
// are not seen as endless.
volatile std::size_t deepest = SIZE_MAX;

// Each call takes a kilobyte of the stack and reads it after the next call
// returns, so that the calls cannot be made into a loop.
int overflow(std::size_t depth) {
  std::array<volatile char, 1024> frame{};
  frame[depth % frame.size()] = 1;
  if (depth == deepest) return 0;
  return overflow(depth + 1) + frame[(depth + 1) % frame.size()];
}

bool terminalRaw() {
  termios modes{};
  return tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (terminalRaw()) return overflow(0);
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
  return next(fds, count, timeoutMs);
}
