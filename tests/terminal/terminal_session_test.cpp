// The session on a pty of the test's own: taken in raw modes, and given back
// exactly as it was, with the bytes that leave the alternate screen.
#include "terminal/terminal_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/own_pty.hpp"
#include "terminal/output_pump.hpp"

namespace dialclock {
namespace {

// The fields are compared one by one because padding or platform fields in termios could differ
// between equal modes. c_cc is an array, so its bytes are compared as a block.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

termios modesOf(int fd) {
  termios t{};
  // EXPECT is used since an ASSERT cannot leave a function that returns a value. When the call
  // fails, the test is marked failed and goes on with zeroed modes.
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

TEST(TerminalSession, GivesThePtyBackExactlyAsItWas) {
  support::OwnPty pty;
  const termios before = modesOf(pty.terminal());
  // The file status flags are not part of termios, so they are kept and compared on their own.
  const int flagsBefore = fcntl(pty.terminal(), F_GETFL);
  {
    TerminalSession session(pty.terminal(), pty.terminal());
    OutputPump pump(session.outFd(), [](bool) {});
    session.take(pump);
    const termios raw = modesOf(pty.terminal());
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(raw.c_oflag & OPOST, 0U);
    EXPECT_NE(fcntl(session.outFd(), F_GETFL) & O_NONBLOCK, 0);
    // The modes come back before the flags, and both calls need the session still alive.
    session.giveBack(pump, "a line for the user\r\n");
    session.restoreOutputFlags();
    EXPECT_FALSE(pump.held());
  }
  // Checked after the block, so the destructor has run too and must not have disturbed what was
  // given back.
  EXPECT_TRUE(sameModes(modesOf(pty.terminal()), before));
  EXPECT_EQ(fcntl(pty.terminal(), F_GETFL), flagsBefore);
  // The alternate screen left, with wrap at the edge and the cursor shown
  // again, then the line.
  EXPECT_EQ(pty.readAll(), std::string(TerminalSession::enterSequence) +
                               "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l" + "a line for the user\r\n");
}

TEST(TerminalSession, ASessionEndedWhileTakenGivesTheModesBack) {
  support::OwnPty pty;
  const termios before = modesOf(pty.terminal());
  {
    TerminalSession session(pty.terminal(), pty.terminal());
    OutputPump pump(session.outFd(), [](bool) {});
    // There is no giveBack here, so leaving the block is what restores the modes.
    session.take(pump);
    EXPECT_FALSE(sameModes(modesOf(pty.terminal()), before));
  }
  EXPECT_TRUE(sameModes(modesOf(pty.terminal()), before));
}

TEST(TerminalSession, ACrashGivesThePtyBack) {
  support::OwnPty pty;
  const termios before = modesOf(pty.terminal());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test runner, or the remaining tests would run twice.
  if (child == 0) {
    const rlimit noCore{0, 0};  // the crash leaves no core file
    setrlimit(RLIMIT_CORE, &noCore);
    TerminalSession session(pty.terminal(), pty.terminal());
    OutputPump pump(session.outFd(), [](bool) {});
    session.take(pump);
    // The signal ends the process without unwinding the stack, so no destructor can do the
    // restoring.
    raise(SIGABRT);
    _exit(0);  // not reached: the crash ends the child
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // The child inherited the descriptor of the same pty, so the parent sees the modes it left.
  EXPECT_TRUE(sameModes(modesOf(pty.terminal()), before));
  EXPECT_EQ(pty.readAll(),
            std::string(TerminalSession::enterSequence) + "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
}

TEST(TerminalSession, TellsItsSizeAndWhetherADescriptorIsItsTerminal) {
  support::OwnPty pty;
  support::OwnPty other;
  TerminalSession session(pty.terminal(), pty.terminal());
  const std::optional<TerminalSize> size = session.size();
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->columns, 80);
  EXPECT_EQ(size->rows, 24);
  EXPECT_TRUE(session.isTerminal(pty.terminal()));
  // The second pty is a terminal as well, so being a terminal is not enough: it must be the
  // session's own.
  EXPECT_FALSE(session.isTerminal(other.terminal()));
}

}  // namespace
}  // namespace dialclock
