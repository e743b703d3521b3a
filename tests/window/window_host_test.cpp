// The window host: with a window of the test's own as its display (the
// picture drawn into memory of the window's size, the keys from the
// symbols a desktop gives), what the window shows, the keys it hands out,
// and how it waits; and without a desktop, no window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/host.hpp"
#include "support/frame_check.hpp"
#include "system/file_writer.hpp"
#include "system/system_host.hpp"
#include "window/key_symbols.hpp"
#include "window/window_host.hpp"
#include "window/window_picture.hpp"

namespace dialclock {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every pixel its own colour, so that every pixel edge is a colour edge.
GraphicsScreen busyScreen(int mode) {
  GraphicsScreen s;
  setMode(s, mode);
  if (mode == 1) setColours(s, 1, 0);
  std::uint32_t state = 12345;
  for (int y = 0; y < screenHeight(s); ++y) {
    for (int x = 0; x < screenWidth(s); ++x) {
      // The fixed seed gives the same picture on every run, and the multiplication wraps at 32
      // bits by the rules of unsigned arithmetic. The colour comes from the bits above 16 because
      // the low bits of such a generator repeat after a short cycle.
      state = state * 1103515245u + 12345u;
      setPixel(s, x, y, static_cast<int>((state >> 16) % (mode == 1 ? 4u : 2u)));
    }
  }
  return s;
}

// What comes from the desktop: a key press (its symbol, character and
// whether Ctrl is held), a request to close the window, or a new size.
struct Event {
  enum Kind : std::uint8_t { key, close, resize } kind = key;
  std::uint32_t symbol = 0;
  std::uint32_t character = 0;
  bool ctrl = false;
  int width = 0;
  int height = 0;
};

Event keyDown(std::uint32_t symbol, std::uint32_t character = 0, bool ctrl = false) {
  return Event{Event::key, symbol, character, ctrl};
}

// A window of the test's: the events come through a pipe (written from
// any thread); each present draws the screen into memory of the window's
// size, in 32-bit pixels, and writes PREFIX.ppm and PREFIX.bin as the
// window's dumps do.
class TestWindow final : public Display {
 public:
  explicit TestWindow(std::string prefix) : prefix_(std::move(prefix)) {
    if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    resize({640, 480});
  }
  ~TestWindow() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  [[nodiscard]] int input() const { return pipe_[1]; }

  void present(const GraphicsScreen& screen) override {
    picture_.take(screen);
    draw(false);
  }
  int watch(std::span<pollfd> fds, std::size_t& count) override {
    fds[0] = pollfd{pipe_[0], POLLIN, 0};
    count = 1;
    return -1;
  }
  void handle(std::span<const pollfd> /*fds*/, KeyQueue& keys) override { takeInput(keys); }
  void takeInput(KeyQueue& keys) override {
    Event e;
    while (read(pipe_[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
      if (e.kind == Event::close) keys.push(KeyText::character('\x1b'));
      if (e.kind == Event::resize) {
        resize({e.width, e.height});
        if (picture_.drawn()) draw(true);
      }
      if (e.kind != Event::key) continue;
      const auto press = window::keyForSymbol(e.symbol, e.character, e.ctrl);
      if (!press) continue;
      if (press->breakRequest) {
        keys.requestBreak();
      } else {
        keys.push(press->text);
      }
    }
  }
  void errorLine(std::string_view /*line*/) override {}

 private:
  void resize(window::Size size) {
    size_ = size;
    pixels_.assign(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4, 0);
  }
  void draw(bool whole) {
    const window::Frame frame{pixels_.data(), size_.width * 4, size_};
    if (!picture_.draw(frame, layout_, whole)) return;
    const std::vector<std::uint8_t> ppm = window::ppmOf({pixels_.data(), size_.width * 4, size_}, layout_);
    std::string why;
    writeOutputFile(prefix_ + ".ppm", ppm, why);
    writeOutputFile(prefix_ + ".bin", picture_.shown().pixelStore, why);
  }

  std::string prefix_;
  int pipe_[2] = {-1, -1};
  window::PixelLayout layout_ = window::PixelLayout::of(4, {0xff0000, 0x00ff00, 0x0000ff}, 0);
  window::Picture picture_;
  window::Size size_;
  std::vector<std::uint8_t> pixels_;
};

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefix_ = (dir_ / "frame").string();
    auto host = std::make_unique<SystemHost>(std::initializer_list<int>{}, std::vector<std::string>{});
    auto window = std::make_unique<TestWindow>(prefix_);
    input_ = window->input();
    host->attach(std::move(window), std::make_unique<NoTone>());
    host_ = std::move(host);
  }
  void TearDown() override {
    host_.reset();
    fs::remove_all(dir_);
  }
  void expectShows(const GraphicsScreen& screen) {
    testing::Frame frame;
    ASSERT_TRUE(testing::readPpm(prefix_ + ".ppm", frame));
    EXPECT_EQ(testing::checkFrame(frame, screen), "") << frame.width << " x " << frame.height;
  }
  template <class Body>
  static std::chrono::milliseconds timed(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  fs::path dir_;
  std::string prefix_;
  std::unique_ptr<Host> host_;
  int input_ = -1;  // the window's events
};

// The event, as from the desktop.
void push(int input, const Event& e) {
  ASSERT_EQ(write(input, &e, sizeof e), static_cast<ssize_t>(sizeof e));
}

TEST_F(WindowHostTest, ShowsEachModeAt4To3WithSharpPixelsAndTheScreenMemoryAsPresented) {
  for (int mode : {1, 2}) {
    const GraphicsScreen screen = busyScreen(mode);
    host_->present(screen);
    SCOPED_TRACE("mode " + std::to_string(mode));
    expectShows(screen);
    const auto bytes = testing::readBytes(prefix_ + ".bin");
    // With both end iterators given, std::equal also compares the lengths, so a dump that is too
    // short or too long fails.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), screen.pixelStore.begin(), screen.pixelStore.end()));
  }
  GraphicsScreen text;
  setTextMode(text, 80);
  host_->present(text);
  // The text display shows black.
  expectShows(text);
}

TEST_F(WindowHostTest, RedrawsLetterboxedWhenResized) {
  GraphicsScreen screen = busyScreen(1);
  host_->present(screen);
  for (auto [w, h] : {std::pair{500, 500}, std::pair{1000, 300}, std::pair{963, 721}, std::pair{1400, 1000},
                      std::pair{320, 200}}) {
    push(input_, Event{Event::resize, 0, 0, false, w, h});
    EXPECT_TRUE(host_->readKey().empty());  // takes the resize and redraws
    testing::Frame frame;
    ASSERT_TRUE(testing::readPpm(prefix_ + ".ppm", frame));
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(frame.width, w);
    EXPECT_EQ(frame.height, h);
    EXPECT_EQ(testing::checkFrame(frame, screen), "");

    // A present after a change redraws only the blocks that changed: the
    // window shows the new screen all the same.
    for (int i = 0; i < 40; ++i) setPixel(screen, 100 + i, 50 + i / 2, (i + w) % 4);
    setPixel(screen, 0, 0, (getPixel(screen, 0, 0) + 1) % 4);
    setPixel(screen, 319, 199, (getPixel(screen, 319, 199) + 1) % 4);
    host_->present(screen);
    ASSERT_TRUE(testing::readPpm(prefix_ + ".ppm", frame));
    EXPECT_EQ(testing::checkFrame(frame, screen), "") << "after a change";
  }
}

TEST_F(WindowHostTest, HandsOutOneKeyPerReadAndIgnoresModifiers) {
  push(input_, keyDown(XKB_KEY_Shift_L));
  push(input_, keyDown(XKB_KEY_Control_R, 0, true));
  push(input_, keyDown(XKB_KEY_x, 'x'));
  push(input_, keyDown(XKB_KEY_F1));
  const KeyText first = host_->readKey();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], 'x');
  const KeyText second = host_->readKey();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], '\0');
  EXPECT_EQ(second[1], 59);
  EXPECT_TRUE(host_->readKey().empty());
}

TEST_F(WindowHostTest, ClosingTheWindowIsOneKey) {
  push(input_, Event{Event::close});
  EXPECT_FALSE(host_->readKey().empty());
  EXPECT_TRUE(host_->readKey().empty());
}

TEST_F(WindowHostTest, CtrlBreakIsAPendingBreakRequestThatReadKeyGivesAsCode3) {
  push(input_, keyDown(XKB_KEY_Pause, 0, true));
  EXPECT_TRUE(host_->takeBreakRequest());
  EXPECT_FALSE(host_->takeBreakRequest());
  push(input_, keyDown(XKB_KEY_Pause, 0, true));
  const KeyText key = host_->readKey();
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0], '\x03');
  EXPECT_FALSE(host_->takeBreakRequest());
}

TEST_F(WindowHostTest, WaitSleepsUntilTheTimeHasPassed) {
  const auto took = timed([&] { host_->wait(30); });
  // wait counts in hundredths of a second: 30 is 300 ms, less 10 ms of tolerance for timer
  // rounding. The upper bound is wide so that a busy machine passes.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(host_->readKey().empty());
  // Nothing to wait for.
  EXPECT_LT(timed([&] { host_->wait(0); }), 100ms);
}

TEST_F(WindowHostTest, AKeyEndsTheWaitAndStaysForReadKey) {
  std::thread presser([input = input_] {
    std::this_thread::sleep_for(100ms);
    push(input, keyDown(XKB_KEY_q, 'q'));
  });
  const auto took = timed([&] { host_->wait(500); });
  presser.join();
  EXPECT_LT(took, 4s);
  EXPECT_FALSE(host_->readKey().empty());
  // A key already waiting ends the wait at once.
  push(input_, keyDown(XKB_KEY_q, 'q'));
  EXPECT_LT(timed([&] { host_->wait(500); }), 1s);
}

TEST_F(WindowHostTest, AStaleTimerDoesNotCutTheNextWaitShort) {
  push(input_, keyDown(XKB_KEY_q, 'q'));
  host_->wait(10);  // returns at once for the key; its timer runs on
  EXPECT_FALSE(host_->readKey().empty());
  std::this_thread::sleep_for(200ms);  // the old timer has ended meanwhile
  EXPECT_GE(timed([&] { host_->wait(40); }), 390ms);
}

TEST(WindowHostWithoutDesktop, GivesNoWindowAReasonAndTheSignalsBack) {
  // Nothing to open a window on, whatever the environment holds.
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::string why;
  EXPECT_EQ(makeWindowHost(Configuration{}, why), nullptr);
  EXPECT_EQ(why, "no desktop");
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;
  }
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

class WindowHostSignalTest : public WindowHostTest,
                             public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(WindowHostSignalTest, AnEndingSignalEndsTheWaitWithItsExitStatus) {
  const int signal = GetParam().first;
  const int status = GetParam().second;
  std::thread sender([signal] {
    std::this_thread::sleep_for(100ms);
    kill(getpid(), signal);
  });
  // No expected status is -1, so a wait that runs its full ten seconds without throwing fails the
  // comparison below.
  int caught = -1;
  try {
    host_->wait(1000);
  } catch (const HostExit& e) {
    caught = e.status;
  }
  // The catch above lets control reach this join; destroying a thread that is still joinable would
  // end the whole test program.
  sender.join();
  EXPECT_EQ(caught, status);
  // It stays the end: the next call ends too.
  EXPECT_THROW(host_->readKey(), HostExit);
}

// Each status is 128 plus the signal's number, as shells report it: SIGTERM is 15 and gives 143,
// SIGINT is 2 and gives 130.
INSTANTIATE_TEST_SUITE_P(Signals, WindowHostSignalTest,
                         ::testing::Values(std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129},
                                           std::pair{SIGQUIT, 131}, std::pair{SIGINT, 130}));

}  // namespace
}  // namespace dialclock
