// A terminal between the terminal it runs in and a program, whose output it
// can hold back: the program then writes into a terminal that nobody reads,
// as when the terminal it runs in stops taking output.
//
//   dialclock_stall_relay PROGRAM [ARGUMENTS...]
//
// The program runs on a terminal of its own, of the outer terminal's size;
// keys pass through at all times.
//   SIGUSR1  hold the program's output back (nothing of it is read)
//   SIGUSR2  let it through again
//   SIGALRM  make the program's terminal one column narrower, or wide again
// The relay ends with the program's status (128 + the signal when a signal
// ended it), or 100 when the program left its terminal's modes or the flags
// of the description it was given (non-blocking, say) changed.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies what the program has written so far; false at its terminal's end.
bool copyOutput(int master) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n > 0) {
      if (!writeAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dialclock_stall_relay PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  termios outer{};
  winsize size{80, 24, 0, 0};
  const bool outerIsTerminal = tcgetattr(STDIN_FILENO, &outer) == 0;
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);

  sigset_t handled;
  sigemptyset(&handled);
  for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD}) sigaddset(&handled, sig);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);

  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, outerIsTerminal ? &outer : nullptr, &size) != 0) {
    std::perror("openpty");
    return 2;
  }
  termios before{};
  tcgetattr(slave, &before);
  // The program's standard streams share this description of its terminal.
  const int flagsBefore = fcntl(slave, F_GETFL);

  const pid_t child = fork();
  if (child == 0) {
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(slave, fd);
    close(master);
    close(slave);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  // The outer terminal passes every key on as it is.
  if (outerIsTerminal) {
    termios raw = outer;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  bool holding = false, narrow = false, inputOpen = true;
  int status = 0;
  for (;;) {
    std::array<pollfd, 3> fds{{{signals, POLLIN, 0},
                               {inputOpen ? STDIN_FILENO : -1, POLLIN, 0},
                               {holding ? -1 : master, POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      bool ended = false;
      while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (static_cast<int>(info.ssi_signo)) {
          case SIGUSR1: holding = true; break;
          case SIGUSR2: holding = false; break;
          case SIGALRM: {
            narrow = !narrow;
            winsize now = size;
            if (narrow) now.ws_col = static_cast<unsigned short>(size.ws_col - 1);
            ioctl(master, TIOCSWINSZ, &now);
            break;
          }
          case SIGCHLD: ended = waitpid(child, &status, WNOHANG) == child; break;
          default: break;
        }
        if (ended) break;
      }
      if (ended) break;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      std::array<char, 256> keys{};
      const ssize_t n = read(STDIN_FILENO, keys.data(), keys.size());
      if (n > 0) {
        writeAll(master, keys.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        inputOpen = false;
      }
    }
    if (fds[2].revents != 0 && !copyOutput(master)) break;
  }
  // Whatever the program wrote before it ended is still in its terminal.
  copyOutput(master);
  termios after{};
  tcgetattr(slave, &after);
  const int flagsAfter = fcntl(slave, F_GETFL);
  if (outerIsTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &outer);
  if (!sameModes(before, after)) {
    std::fprintf(stderr, "the program left its terminal's modes changed\n");
    return 100;
  }
  if (flagsBefore != flagsAfter) {
    std::fprintf(stderr, "the program left the flags of its terminal's description changed\n");
    return 100;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
