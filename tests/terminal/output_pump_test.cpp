// The output pump on a pty of the test's own whose reader stops reading:
// what the terminal does not take is held, and once it reads again only the
// newest picture follows.
#include "terminal/output_pump.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <string>

#include "host/host.hpp"
#include "support/own_pty.hpp"

namespace dialclock {
namespace {

// The terminal side of the pty raw and non-blocking, as the clock's is.
void likeTheClocks(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TEST(OutputPump, HoldsWhatTheReaderLeavesAndSendsTheNewestPictureWhenItReads) {
  support::OwnPty pty;
  likeTheClocks(pty.terminal());
  int newest = 0;
  int drawn = 0;
  OutputPump* pumpSeen = nullptr;
  OutputPump pump(pty.terminal(), [&](bool full) {
    ++drawn;
    pumpSeen->send("picture " + std::to_string(newest) + (full ? " in full" : ""), true);
  });
  pumpSeen = &pump;
  // Far more than a pty buffers: the reader reads nothing yet.
  const std::string first(1 << 20, 'x');
  pump.send(first, true);
  ASSERT_TRUE(pump.held());
  EXPECT_EQ(pump.pollFd(), pty.terminal());
  for (newest = 1; newest <= 3; ++newest) pump.pictureWaiting(newest == 2);
  --newest;
  pump.writable(POLLOUT);
  EXPECT_EQ(drawn, 0);  // still held: the terminal took only some
  std::string read;
  while (pump.held()) {
    read += pty.readAll();
    pump.writable(POLLOUT);
  }
  read += pty.readAll();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(read, first + "picture 3 in full");
  EXPECT_EQ(pump.pollFd(), -1);
}

TEST(OutputPump, FinishingWritesWhatIsHeldAndTheWaitingPicture) {
  support::OwnPty pty;
  likeTheClocks(pty.terminal());
  OutputPump* pumpSeen = nullptr;
  OutputPump pump(pty.terminal(), [&](bool) { pumpSeen->send("the last picture", true); });
  pumpSeen = &pump;
  pump.send("some", true);
  pump.pictureWaiting(false);
  pump.finish(0);
  EXPECT_FALSE(pump.held());
  EXPECT_EQ(pty.readAll(), "somethe last picture");
}

TEST(OutputPump, ATerminalGoneEndsTheClock) {
  support::OwnPty pty;
  likeTheClocks(pty.terminal());
  OutputPump pump(pty.terminal(), [](bool) {});
  pty.closeReader();
  pump.send("lost", false);
  EXPECT_TRUE(pump.gone());
  try {
    pump.send("lost", true);
    ADD_FAILURE() << "no HostExit";
  } catch (const HostExit& e) {
    EXPECT_EQ(e.status, hangUpStatus);
  }
}

}  // namespace
}  // namespace dialclock
