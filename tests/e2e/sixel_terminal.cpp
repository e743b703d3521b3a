// A terminal that shows sixel images, as far as the clock asks: it answers
// the device-attributes query at once with sixel among its abilities, and
// the graphics-size query with the largest image it takes (or not at all,
// as terminals that do not know it), and tells its size in pixels. It runs
// the clock on it and checks the picture the clock chooses.
//
//   dialclock_sixel_terminal CLOCK COLUMNS ROWS PIXEL_WIDTH PIXEL_HEIGHT LIMIT EXPECT [early|resized=CxRxWxH]
//
// LIMIT is WIDTHxHEIGHT, or "none" for no answer; EXPECT is the image's
// WIDTHxHEIGHT, or "cells" for no image. Like xterm, the terminal tells the
// largest image it takes at all, and the largest it takes now (no larger
// than its window). With early, the first attributes answer is there before
// the clock has started (so that the clock finds it whenever it first looks
// at its input); with resized, the terminal takes the new size once the
// first image has come, and EXPECT is the image after that. The clock runs in the current
// folder (with its dial picture) and ends by a key; the check fails unless
// it ends with status 0.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

long long steadyMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr std::string_view attributesQuery = "\x1b[c";
constexpr std::string_view graphicsQuery = "\x1b[?2;4;0S";     // the largest at all
constexpr std::string_view graphicsNowQuery = "\x1b[?2;1;0S";  // the largest now

struct Terminal {
  int master = -1;
  pid_t clock = -1;
  std::string output;
  std::size_t answeredUpTo = 0;
  int limitWidth = 0, limitHeight = 0;  // 0: the graphics queries are not answered
  winsize size{};
  int attributesAnswers = 0;
  bool answeredEarly = false;

  // Reads what the clock wrote within ms, answering its queries in order.
  void run(int ms) {
    const long long until = steadyMs() + ms;
    for (long long now = steadyMs(); now < until; now = steadyMs()) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(until - now)) <= 0) continue;
      std::array<char, 65536> buffer{};
      const ssize_t n = read(master, buffer.data(), buffer.size());
      if (n <= 0) return;
      output.append(buffer.data(), static_cast<std::size_t>(n));
      answer();
    }
  }

  void answer() {
    for (;;) {
      const std::size_t a = output.find(attributesQuery, answeredUpTo);
      const std::size_t g = output.find(graphicsQuery, answeredUpTo);
      const std::size_t n = output.find(graphicsNowQuery, answeredUpTo);
      const std::size_t first = std::min({a, g, n});
      if (first == std::string::npos) return;
      if (first == g || first == n) {
        if (limitWidth > 0) {
          const int width = first == g ? limitWidth : std::min<int>(limitWidth, size.ws_xpixel);
          const int height = first == g ? limitHeight : std::min<int>(limitHeight, size.ws_ypixel);
          writeAll(master, "\x1b[?2;0;" + std::to_string(width) + ";" + std::to_string(height) + "S");
        }
        answeredUpTo = first + graphicsQuery.size();
      } else if (answeredEarly) {
        answeredEarly = false;
        answeredUpTo = a + attributesQuery.size();
      } else {
        writeAll(master, "\x1b[?62;4;22c");
        ++attributesAnswers;
        answeredUpTo = a + attributesQuery.size();
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc == 9 ? argv[8] : "";
  const bool early = option == "early";
  winsize resized{};
  const bool resizes = option.starts_with("resized=") &&
                       std::sscanf(argv[8], "resized=%hux%hux%hux%hu", &resized.ws_col, &resized.ws_row,
                                   &resized.ws_xpixel, &resized.ws_ypixel) == 4;
  if (argc != 8 && !early && !resizes) {
    std::fprintf(
        stderr,
        "usage: %s CLOCK COLUMNS ROWS PIXEL_WIDTH PIXEL_HEIGHT LIMIT EXPECT [early|resized=CxRxWxH]\n",
        argv[0]);
    return 2;
  }
  Terminal terminal;
  winsize& size = terminal.size;
  size.ws_col = static_cast<unsigned short>(std::atoi(argv[2]));
  size.ws_row = static_cast<unsigned short>(std::atoi(argv[3]));
  size.ws_xpixel = static_cast<unsigned short>(std::atoi(argv[4]));
  size.ws_ypixel = static_cast<unsigned short>(std::atoi(argv[5]));
  const std::string limit = argv[6], expect = argv[7];
  if (limit != "none") std::sscanf(limit.c_str(), "%dx%d", &terminal.limitWidth, &terminal.limitHeight);
  terminal.clock = forkpty(&terminal.master, nullptr, nullptr, &size);
  if (terminal.clock < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (terminal.clock == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("DIALCLOCK_DISPLAY", "terminal", 1);
    setenv("PULSE_SERVER", "unix:/dev/null/no-sound-server", 1);
    setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    std::perror("exec");
    _exit(127);
  }
  if (early) {
    writeAll(terminal.master, "\x1b[?62;4;22c");
    ++terminal.attributesAnswers;
    terminal.answeredEarly = true;
  }
  // The picture of the start, and of the answers; then the key.
  const std::string raster = "\"1;1;" + (expect == "cells" ? std::string()
                                                           : expect.substr(0, expect.find('x')) + ";" +
                                                                 expect.substr(expect.find('x') + 1));
  const long long until = steadyMs() + 10000;
  // Where the image looked for may start: after the resize, with one.
  std::size_t from = 0;
  bool toResize = resizes;
  while (steadyMs() < until) {
    terminal.run(100);
    if (toResize && terminal.output.find("\x1bP") != std::string::npos) {
      toResize = false;
      size = resized;
      from = terminal.output.size();
      ioctl(terminal.master, TIOCSWINSZ, &size);
      continue;
    }
    if (!toResize && expect != "cells" && terminal.output.find("\x1bP", from) != std::string::npos) break;
    // Without an image to come, a second after both answers.
    if (expect == "cells" && terminal.attributesAnswers >= 2) {
      terminal.run(1000);
      break;
    }
  }
  int failures = 0;
  const std::size_t image = terminal.output.find("\x1bP", from);
  if (expect == "cells") {
    if (image != std::string::npos) {
      std::fprintf(stderr, "FAIL: a sixel image %s, where the terminal takes none that large\n",
                   terminal.output.substr(image, 24).c_str() + 1);
      ++failures;
    }
    if (terminal.attributesAnswers < 2) {
      std::fprintf(stderr, "FAIL: the clock did not ask for the largest image\n");
      ++failures;
    }
  } else if (image == std::string::npos) {
    std::fprintf(stderr, "FAIL: no sixel image within 10 s (the picture stayed in cells)\n");
    ++failures;
  } else if (const std::string start = "\x1bP0;1;0q" + raster;
             terminal.output.compare(image, start.size(), start) != 0) {
    std::fprintf(stderr, "FAIL: the image is %s, not %s\n", terminal.output.substr(image + 9, 20).c_str(),
                 expect.c_str());
    ++failures;
  }
  writeAll(terminal.master, "q");
  int status = -1;
  const long long endBy = steadyMs() + 5000;
  while (steadyMs() < endBy) {
    terminal.run(50);
    if (waitpid(terminal.clock, &status, WNOHANG) == terminal.clock) break;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "FAIL: the clock did not end with status 0 (wait status %d)\n", status);
    if (status == -1) {
      kill(terminal.clock, SIGKILL);
      waitpid(terminal.clock, nullptr, 0);
    }
    ++failures;
  }
  close(terminal.master);
  return failures == 0 ? 0 : 1;
}
