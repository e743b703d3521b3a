// The window host on SDL's offscreen video driver: what the window shows,
// the keys it hands out, and how it waits.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/host.hpp"
#include "support/frame_check.hpp"
#include "window/window_host.hpp"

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
      state = state * 1103515245u + 12345u;
      setPixel(s, x, y, static_cast<int>((state >> 16) % (mode == 1 ? 4u : 2u)));
    }
  }
  return s;
}

SDL_Event keyDown(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  return e;
}

void push(SDL_Event e) {
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

SDL_Window* theWindow() {
  for (Uint32 id = 1; id < 1000; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  }
  return nullptr;
}

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    prefix_ = (dir_ / "frame").string();
    Configuration configuration;
    configuration.window.videoDriver = "offscreen";
    configuration.window.dumpPrefix = prefix_;
    std::string why;
    host_ = makeWindowHost(configuration, why);
    ASSERT_NE(host_, nullptr) << why;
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
};

TEST_F(WindowHostTest, ShowsEachModeAt4To3WithSharpPixelsAndTheScreenMemoryAsPresented) {
  for (int mode : {1, 2}) {
    const GraphicsScreen screen = busyScreen(mode);
    host_->present(screen);
    SCOPED_TRACE("mode " + std::to_string(mode));
    expectShows(screen);
    const auto bytes = testing::readBytes(prefix_ + ".bin");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), screen.pixelStore.begin(), screen.pixelStore.end()));
  }
  GraphicsScreen text;
  setTextMode(text, 80);
  host_->present(text);
  // The text display shows black.
  expectShows(text);
}

TEST_F(WindowHostTest, RedrawsLetterboxedWhenResizedAndNeverGetsSmallerThan320By200) {
  GraphicsScreen screen = busyScreen(1);
  host_->present(screen);
  SDL_Window* window = theWindow();
  ASSERT_NE(window, nullptr);
  for (auto [w, h] : {std::pair{500, 500}, std::pair{1000, 300}, std::pair{963, 721}, std::pair{1400, 1000},
                      std::pair{100, 50}}) {
    SDL_SetWindowSize(window, w, h);
    EXPECT_TRUE(host_->readKey().empty());  // takes the resize and redraws
    testing::Frame frame;
    ASSERT_TRUE(testing::readPpm(prefix_ + ".ppm", frame));
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    EXPECT_EQ(frame.width, std::max(w, 320));
    EXPECT_EQ(frame.height, std::max(h, 200));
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

TEST_F(WindowHostTest, HandsOutOneKeyPerReadAndIgnoresModifiersMouseAndFocus) {
  push(keyDown(SDLK_LSHIFT));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  push(motion);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  push(focus);
  push(keyDown(SDLK_x));
  push(keyDown(SDLK_F1));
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
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  push(close);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
  EXPECT_FALSE(host_->readKey().empty());
  EXPECT_TRUE(host_->readKey().empty());
}

TEST_F(WindowHostTest, CtrlBreakIsAPendingBreakRequestThatReadKeyGivesAsCode3) {
  push(keyDown(SDLK_PAUSE, KMOD_LCTRL));
  EXPECT_TRUE(host_->takeBreakRequest());
  EXPECT_FALSE(host_->takeBreakRequest());
  push(keyDown(SDLK_PAUSE, KMOD_LCTRL));
  const KeyText key = host_->readKey();
  ASSERT_EQ(key.size(), 1u);
  EXPECT_EQ(key[0], '\x03');
  EXPECT_FALSE(host_->takeBreakRequest());
}

TEST_F(WindowHostTest, WaitSleepsUntilTheTimeHasPassed) {
  const auto took = timed([&] { host_->wait(30); });
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(host_->readKey().empty());
  // Nothing to wait for.
  EXPECT_LT(timed([&] { host_->wait(0); }), 100ms);
}

TEST_F(WindowHostTest, AKeyEndsTheWaitAndStaysForReadKey) {
  std::thread presser([] {
    std::this_thread::sleep_for(100ms);
    SDL_Event e = keyDown(SDLK_q);
    SDL_PushEvent(&e);
  });
  const auto took = timed([&] { host_->wait(500); });
  presser.join();
  EXPECT_LT(took, 4s);
  EXPECT_FALSE(host_->readKey().empty());
  // A key already waiting ends the wait at once.
  push(keyDown(SDLK_q));
  EXPECT_LT(timed([&] { host_->wait(500); }), 1s);
}

TEST_F(WindowHostTest, AStaleTimerDoesNotCutTheNextWaitShort) {
  push(keyDown(SDLK_q));
  host_->wait(10);  // returns at once for the key; its timer runs on
  EXPECT_FALSE(host_->readKey().empty());
  std::this_thread::sleep_for(200ms);  // the old timer has ended meanwhile
  EXPECT_GE(timed([&] { host_->wait(40); }), 390ms);
}

TEST(WindowHostWithoutDesktop, GivesNoWindowAReasonAndTheSignalsBack) {
  // Nothing to open a window on: SDL would fall back to its offscreen driver
  // (SDL looks at the variables itself when no desktop is named).
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::string why;
  EXPECT_EQ(makeWindowHost(Configuration{}, why), nullptr);
  EXPECT_FALSE(why.empty());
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
  int caught = -1;
  try {
    host_->wait(1000);
  } catch (const HostExit& e) {
    caught = e.status;
  }
  sender.join();
  EXPECT_EQ(caught, status);
  // It stays the end: the next call ends too.
  EXPECT_THROW(host_->readKey(), HostExit);
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowHostSignalTest,
                         ::testing::Values(std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129},
                                           std::pair{SIGQUIT, 131}, std::pair{SIGINT, 130}));

}  // namespace
}  // namespace dialclock
