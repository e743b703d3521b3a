#include "terminal/terminal_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "terminal/output_pump.hpp"

namespace dialclock {

namespace {

// The crash handler runs on a stack of its own, so that it also runs when
// the program's stack has overflowed; what it does needs little of it.
constexpr std::size_t crashStackBytes = std::size_t{64} * 1024;

// What a crash or an unexpected exit needs to give the terminal back; kept
// outside the session so that a signal handler can reach it.
struct CrashRestore {
  volatile sig_atomic_t active = 0;
  // Set while the given output's description is non-blocking for the clock.
  volatile sig_atomic_t outputFlagsChanged = 0;
  int inFd = -1;
  int outFd = -1;
  int givenOutFd = -1;
  int outputFlags = 0;  // the given output's file status flags
  termios saved{};
  alignas(16) std::array<std::byte, crashStackBytes> stack{};
};
CrashRestore crashRestore;

void restoreAfterCrash() {
  if (crashRestore.active != 0) {
    crashRestore.active = 0;
    // Output does not block here: a terminal that takes nothing only misses
    // the way back to its normal screen.
    [[maybe_unused]] const ssize_t n = write(crashRestore.outFd, TerminalSession::leaveSequence.data(),
                                             TerminalSession::leaveSequence.size());
    tcsetattr(crashRestore.inFd, TCSAFLUSH, &crashRestore.saved);
  }
  if (crashRestore.outputFlagsChanged != 0) {
    crashRestore.outputFlagsChanged = 0;
    fcntl(crashRestore.givenOutFd, F_SETFL, crashRestore.outputFlags);
  }
}

extern "C" void onCrashSignal(int sig) {
  restoreAfterCrash();
  raise(sig);  // the handler was reset on entry: the default action follows
}

extern "C" void onExit() {
  restoreAfterCrash();
}

// A description of the terminal on output of the clock's own, which can be
// made non-blocking without changing the shell's: a terminal that stops
// taking output then holds back the picture, never the clock. -1 when there
// is none (the terminal cannot be opened by name: another user's after su,
// or no /dev/pts in sight); the given output's own description is then made
// non-blocking for the run.
int openOwnOutput(int output) {
  std::array<char, 256> name{};
  if (ttyname_r(output, name.data(), name.size()) != 0) return -1;
  const int fd = open(name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat given {};
  if (fstat(fd, &own) != 0 || fstat(output, &given) != 0 || !S_ISCHR(own.st_mode) ||
      own.st_rdev != given.st_rdev) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void TerminalSession::requireTerminal(int output) {
  if (isatty(output) != 1) throw std::runtime_error("standard output is not a terminal");
}

TerminalSession::TerminalSession(int input, int output) : givenOutFd_(output), outFd_(output) {
  requireTerminal(output);
  if (isatty(input) == 1) {
    inFd_ = input;
  } else {
    inFd_ = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (inFd_ < 0) throw std::runtime_error("no terminal to read keys from");
    ownInFd_ = true;
  }
  if (tcgetattr(inFd_, &saved_) != 0) {
    const int code = errno;
    if (ownInFd_) close(inFd_);
    throw std::system_error(code, std::generic_category(), "tcgetattr");
  }
  if (const int fd = openOwnOutput(output); fd >= 0) {
    outFd_ = fd;
    ownOutFd_ = true;
  } else {
    outputFlags_ = fcntl(output, F_GETFL);
    if (outputFlags_ < 0) {
      const int code = errno;
      if (ownInFd_) close(inFd_);
      throw std::system_error(code, std::generic_category(), "fcntl");
    }
  }
  installCrashRestore();
}

void TerminalSession::installCrashRestore() {
  crashRestore.inFd = inFd_;
  crashRestore.outFd = outFd_;
  crashRestore.givenOutFd = givenOutFd_;
  crashRestore.saved = saved_;
  crashRestore.outputFlags = outputFlags_;
  stack_t crashStack{};
  crashStack.ss_sp = crashRestore.stack.data();
  crashStack.ss_size = crashRestore.stack.size();
  signalStackSet_ = sigaltstack(&crashStack, &oldSignalStack_) == 0;
  struct sigaction onCrash {};
  onCrash.sa_handler = onCrashSignal;
  onCrash.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  sigemptyset(&onCrash.sa_mask);
  for (std::size_t i = 0; i < crashSignals.size(); ++i)
    sigaction(crashSignals[i], &onCrash, &oldCrashActions_[i]);
  static const bool exitHookSet = std::atexit(onExit) == 0;
  (void)exitHookSet;
}

TerminalSession::~TerminalSession() {
  if (taken_) {
    tcsetattr(inFd_, TCSAFLUSH, &saved_);
    crashRestore.active = 0;
  }
  restoreOutputFlags();
  for (std::size_t i = 0; i < crashSignals.size(); ++i)
    sigaction(crashSignals[i], &oldCrashActions_[i], nullptr);
  if (signalStackSet_) sigaltstack(&oldSignalStack_, nullptr);
  if (ownInFd_) close(inFd_);
  if (ownOutFd_) close(outFd_);
}

void TerminalSession::take(OutputPump& pump) {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Output goes out as written (every line end is written as CR LF), which
  // also spares the terminal driver a pass over every byte.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed before the start stay queued.
  tcsetattr(inFd_, TCSANOW, &raw);
  crashRestore.active = 1;
  makeOutputNonBlocking();
  pump.send(enterSequence, false);
  taken_ = true;
}

void TerminalSession::giveBack(OutputPump& pump, std::string_view after) {
  if (!taken_) return;
  std::string out(leaveSequence);
  out += after;
  pump.send(out, false);
  // Unread input (the rest of a key's sequence) is dropped with the modes.
  tcsetattr(inFd_, TCSAFLUSH, &saved_);
  crashRestore.active = 0;
  taken_ = false;
}

void TerminalSession::makeOutputNonBlocking() {
  if (outputFlags_ < 0) return;
  // Set again on every taking: the shell may have cleared it while the
  // clock was stopped.
  crashRestore.outputFlagsChanged = 1;
  fcntl(givenOutFd_, F_SETFL, outputFlags_ | O_NONBLOCK);
}

void TerminalSession::restoreOutputFlags() {
  if (outputFlags_ < 0) return;
  fcntl(givenOutFd_, F_SETFL, outputFlags_);
  crashRestore.outputFlagsChanged = 0;
}

std::optional<TerminalSize> TerminalSession::size() const {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

bool TerminalSession::isTerminal(int fd) const {
  struct stat other {};
  struct stat terminal {};
  return fstat(fd, &other) == 0 && fstat(outFd_, &terminal) == 0 && S_ISCHR(other.st_mode) &&
         other.st_rdev == terminal.st_rdev;
}

}  // namespace dialclock
