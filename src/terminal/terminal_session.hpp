// The terminal the clock draws on, taken for the run and given back exactly
// as it was: its modes (raw keys, output as written), the alternate screen
// with no wrap and the cursor hidden, and its output made non-blocking for
// the clock; given back also after a crash or an unexpected exit.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <optional>
#include <string_view>

#include "terminal/picture_policy.hpp"

namespace dialclock {

class OutputPump;

class TerminalSession {
 public:
  // Alternate screen (with the cursor saved), no wrap at the right edge,
  // the cursor hidden, everything cleared; and the way back.
  static constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  static constexpr std::string_view leaveSequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

  // Throws std::runtime_error when output is not a terminal.
  static void requireTerminal(int output);

  // The terminal on output, its keys from input, or from the controlling
  // terminal when input is not one. Nothing is changed yet; throws when the
  // terminal cannot be used.
  TerminalSession(int input, int output);
  // Gives back what is still taken (without the way back to the normal
  // screen, which needs output), and the crash handlers as they were.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Where keys are read and the picture is written: a description of the
  // terminal of the session's own when it could open one, non-blocking; the
  // given output otherwise, non-blocking while taken.
  [[nodiscard]] int inFd() const { return inFd_; }
  [[nodiscard]] int outFd() const { return outFd_; }
  [[nodiscard]] bool taken() const { return taken_; }

  // Raw modes, non-blocking output, and the alternate screen through pump.
  // Keys typed before stay queued.
  void take(OutputPump& pump);
  // The way back to the normal screen through pump, then after (lines for
  // the user, say); the modes as given, unread input dropped.
  void giveBack(OutputPump& pump, std::string_view after);
  // The output's flags as given, once the last output is out.
  void restoreOutputFlags();

  // The terminal's size; nullopt when it tells none.
  [[nodiscard]] std::optional<TerminalSize> size() const;
  // Whether fd is this terminal (standard error, say).
  [[nodiscard]] bool isTerminal(int fd) const;

 private:
  void makeOutputNonBlocking();
  void installCrashRestore();

  int inFd_ = -1;
  bool ownInFd_ = false;
  int givenOutFd_ = -1;
  int outFd_ = -1;
  bool ownOutFd_ = false;
  int outputFlags_ = -1;  // the given output's flags; -1 with a description of its own
  termios saved_{};
  bool taken_ = false;
  static constexpr std::array<int, 5> crashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  std::array<struct sigaction, crashSignals.size()> oldCrashActions_{};
  stack_t oldSignalStack_{};
  bool signalStackSet_ = false;
};

}  // namespace dialclock
