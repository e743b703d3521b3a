// The quarter-hour tone, recorded through SDL's disk audio driver, and with
// a sound server that never answers.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mute_sound_server.hpp"
#include "e2e/tone_analysis.hpp"
#include "window/sdl_tone.hpp"

extern char** environ;

namespace dialclock {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The threads of this process, SDL's and the tone's among them.
std::size_t threadCount() {
  std::error_code ec;
  const auto entries = fs::directory_iterator("/proc/self/task", ec);
  return ec ? 0 : static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Each step must come back at once; the bound only tells a hang.
template <typename Step>
std::chrono::steady_clock::duration timed(Step step) {
  const auto before = std::chrono::steady_clock::now();
  step();
  return std::chrono::steady_clock::now() - before;
}

class ToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-tone-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    recording_ = (dir_ / "tone.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    fs::remove_all(dir_);
  }
  [[nodiscard]] std::uintmax_t recorded() const {
    std::error_code ec;
    const auto size = fs::file_size(recording_, ec);
    return ec ? 0 : size;
  }

  fs::path dir_;
  std::string recording_;
};

TEST_F(ToneTest, SoundsOneSquareWaveOf800HzFor0Point22SecondsWithoutHoldingTheCallerBack) {
  {
    SdlTone tone;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(tone.start());
    // start() hands back long before the tone has ended.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 150ms);
    EXPECT_EQ(tone.awaitEnd(5s), SdlTone::Outcome::sounded);
  }
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].hertz, 800.26, 0.5);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, ClosesTheDeviceAndShutsTheAudioDownOnceTheToneHasPlayed) {
  SdlTone tone;
  ASSERT_TRUE(tone.start());
  ASSERT_EQ(tone.awaitEnd(5s), SdlTone::Outcome::sounded);
  // The disk driver writes for as long as the device is open; the audio
  // subsystem keeps threads of its own while it runs.
  const auto size = recorded();
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(recorded(), size);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(ToneTest, StopCutsTheToneShortAndALaterStartPlaysAWholeOne) {
  SdlTone tone;
  ASSERT_TRUE(tone.start());
  tone.stop();
  const auto cut = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_LE(cut.size(), 1u);
  if (!cut.empty()) {
    EXPECT_LT(cut[0].seconds, 0.2);
  }

  // Each tone opens the device anew (the disk driver starts a new file).
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(5s), SdlTone::Outcome::sounded);
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, WithoutAnAudioDeviceOrWhenItRefusesToOpenTheToneIsSilentAndALaterOneStillPlays) {
  struct Case {
    const char* driver;
    std::string file;
  };
  // No such driver; a device that is there but cannot be opened.
  for (const Case& c :
       {Case{"no-such-driver", recording_}, Case{"disk", (dir_ / "no-such-folder" / "tone.raw").string()}}) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    setenv("SDL_DISKAUDIOFILE", c.file.c_str(), 1);
    SdlTone tone;
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(tone.start());
      EXPECT_EQ(tone.awaitEnd(5s), SdlTone::Outcome::silent);
    }
    EXPECT_TRUE(tone.stop());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  // Once the device can be opened, the next tone plays in full.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
  SdlTone tone;
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(5s), SdlTone::Outcome::sounded);
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

// Reads what is written into a named pipe, opened for reading only after a
// delay: a disk audio device on it cannot open before then.
class LateReader {
 public:
  LateReader(std::string path, std::chrono::milliseconds delay)
      : path_(std::move(path)), thread_([this, delay] { run(delay); }) {}
  ~LateReader() { finish(); }
  LateReader(const LateReader&) = delete;
  LateReader& operator=(const LateReader&) = delete;

  // Everything written until the writer closed.
  std::vector<std::int16_t> samples() {
    finish();
    std::vector<std::int16_t> out(bytes_.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::int16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
    }
    return out;
  }

 private:
  void run(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
    if (fd >= 0) {
      unsigned char buffer[4096];
      ssize_t n = 0;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes_.insert(bytes_.end(), buffer, buffer + n);
      close(fd);
    }
    done_ = true;
  }
  void finish() {
    if (!thread_.joinable()) return;
    for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(50ms);
    if (!done_) {
      // No writer came: one that writes nothing lets the reader go.
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
    thread_.join();
  }

  std::string path_;
  std::vector<unsigned char> bytes_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST_F(ToneTest, AToneWhoseDeviceCannotOpenWithinHalfASecondIsDroppedRatherThanPlayedLate) {
  struct Case {
    std::chrono::milliseconds deviceOpensAfter;
    SdlTone::Outcome outcome;
    std::size_t tones;
  };
  int n = 0;
  for (const Case& c :
       {Case{2000ms, SdlTone::Outcome::silent, 0}, Case{50ms, SdlTone::Outcome::sounded, 1}}) {
    SCOPED_TRACE(c.deviceOpensAfter.count());
    const std::string pipe = (dir_ / ("late-" + std::to_string(n++) + ".raw")).string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);
    const std::size_t threadsBefore = threadCount();
    {
      LateReader reader(pipe, c.deviceOpensAfter);
      SdlTone tone;
      const auto before = std::chrono::steady_clock::now();
      EXPECT_TRUE(tone.start());
      EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // not held by the device
      EXPECT_EQ(tone.awaitEnd(10s), c.outcome);
      if (c.outcome == SdlTone::Outcome::silent) {
        // Given up at its latest moment, long before the device opens.
        EXPECT_LT(std::chrono::steady_clock::now() - before, c.deviceOpensAfter);
      }
      EXPECT_EQ(testing::findTones(reader.samples(), 48000).size(), c.tones);
    }
    // The tone's thread is let go once the device has opened after all.
    EXPECT_TRUE(within(10s, [&] { return threadCount() <= threadsBefore; }));
  }
}

// The sound server of the desktop, in a scratch folder: it takes the
// connection and never answers, which holds SDL's set-up of the sound for
// half a minute. Its client library keeps its files under the scratch
// folder too.
class MuteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-mute-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    server_.emplace((dir_ / "native").string());
    ASSERT_TRUE(server_->listening());
    set("SDL_AUDIODRIVER", "pulseaudio");
    set("PULSE_SERVER", "unix:" + (dir_ / "native").string());
    set("HOME", dir_.string());
    set("XDG_CONFIG_HOME", dir_.string());
    set("XDG_RUNTIME_DIR", dir_.string());
  }
  void TearDown() override {
    server_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(dir_);
  }
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  fs::path dir_;
  std::optional<testing::MuteSoundServer> server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(MuteServerTest, NeitherStartNorStopNorTheEndWaitsForIt) {
  const std::size_t threadsBefore = threadCount();
  auto tone = std::make_unique<SdlTone>();
  EXPECT_LT(timed([&] { EXPECT_TRUE(tone->start()); }), 1s);
  ASSERT_TRUE(server_->reached(5s));  // the tone did go to the server
  // The next quarter hour, while the first tone is still held up: given up
  // once its time to begin has passed.
  EXPECT_LT(timed([&] { tone->start(); }), 1s);
  EXPECT_EQ(tone->awaitEnd(5s), SdlTone::Outcome::silent);
  // Stopping says SDL is still busy, so that it is not shut down under the
  // tone's thread.
  EXPECT_LT(timed([&] { EXPECT_FALSE(tone->stop()); }), 1s);
  EXPECT_LT(timed([&] { tone.reset(); }), 1s);
  // Once the server goes away, nothing of the tone is left behind.
  server_->stop();
  EXPECT_TRUE(within(10s, [&] { return threadCount() <= threadsBefore; }));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The sound libraries' chatter goes nowhere while the device is being
// opened; stopping gives the standard error back even while the server
// holds the tone, so that a report written next is not lost.
TEST_F(MuteServerTest, StopGivesBackTheStandardErrorThatTheSetUpTurnedAway) {
  struct stat before {};
  struct stat null {};
  struct stat now {};
  ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
  ASSERT_EQ(stat("/dev/null", &null), 0);
  if (sameFile(before, null)) GTEST_SKIP() << "the standard error is /dev/null already";
  const std::size_t threadsBefore = threadCount();
  {
    SdlTone tone;
    ASSERT_TRUE(tone.start());
    ASSERT_TRUE(server_->reached(5s));
    ASSERT_EQ(fstat(STDERR_FILENO, &now), 0);
    EXPECT_TRUE(sameFile(now, null));
    EXPECT_FALSE(tone.stop());
    ASSERT_EQ(fstat(STDERR_FILENO, &now), 0);
    EXPECT_TRUE(sameFile(now, before));
  }
  server_->stop();
  EXPECT_TRUE(within(10s, [&] { return threadCount() <= threadsBefore; }));
  ASSERT_EQ(fstat(STDERR_FILENO, &now), 0);
  EXPECT_TRUE(sameFile(now, before));
}

#ifdef DIALCLOCK_TONE_HELPER
// The terminal clock's tone helper ends soon too, with the status that makes
// the clock ring the bell instead.
TEST_F(MuteServerTest, TheToneHelperEndsSoonWithoutTheTone) {
  char name[] = "dialclock-tone";
  char* argv[] = {name, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto before = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, DIALCLOCK_TONE_HELPER, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  const bool ended = within(20s, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
  const auto took = std::chrono::steady_clock::now() - before;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(server_->reached(0ms));  // it did go to the server
  ASSERT_TRUE(ended);
  EXPECT_LT(took, 5s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}
#endif

}  // namespace
}  // namespace dialclock
