// The quarter-hour tone, recorded from a sound server of the test's own,
// and with a sound server that never answers or none at all.
#include "sound/sound_tone.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/mute_sound_server.hpp"
#include "e2e/test_sound_server.hpp"
#include "e2e/tone_analysis.hpp"

namespace dialclock {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The threads of this process, the tone's among them.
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

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A field of /proc/self/status, in kB.
long statusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// AddressSanitizer keeps freed memory aside for a while, by design, so that
// memory grows there from tone to tone.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool freedMemoryKept = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool freedMemoryKept = true;
#else
constexpr bool freedMemoryKept = false;
#endif
#else
constexpr bool freedMemoryKept = false;
#endif

double processorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A scratch folder with the variables the tone reads pointed into it, put
// back as they were at the end.
class ToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-tone-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    set("PULSE_SERVER", "unix:" + (dir_ / "native").string());
    set("PULSE_COOKIE", (dir_ / "cookie").string());
    set("ALSA_CONFIG_PATH", "/dev/null");  // none of the machine's own devices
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
  void startServer(testing::TestSoundServer::Sink sink) {
    server_.emplace(dir_.string(), sink);
    ASSERT_TRUE(server_->running()) << "the sound server did not start (scripts/setup installs pulseaudio)";
  }

  fs::path dir_;
  std::optional<testing::TestSoundServer> server_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ToneTest, SoundsOneSquareWaveOf800HzFor0Point22SecondsWithoutHoldingTheCallerBack) {
  startServer(testing::TestSoundServer::Sink::null);
  testing::ServerRecording recording(server_->address());
  ASSERT_TRUE(recording.recording());
  {
    SoundTone tone;
    EXPECT_LT(timed([&] { ASSERT_TRUE(tone.start()); }), 150ms);  // long before the tone has ended
    EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::sounded);
    EXPECT_FALSE(tone.takeSilence());
  }
  const auto tones = testing::findTones(recording.samples(3.0), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].hertz, 800.26, 0.5);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, StopCutsTheToneAtOnceAndALaterStartPlaysAWholeOne) {
  startServer(testing::TestSoundServer::Sink::null);
  SoundTone tone;
  ASSERT_TRUE(tone.start());
  EXPECT_LT(timed([&] { EXPECT_TRUE(tone.stop()); }), 150ms);
  testing::ServerRecording recording(server_->address());
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::sounded);
  // The tone cut short is no silence to ring the bell for.
  EXPECT_FALSE(tone.takeSilence());
  const auto tones = testing::findTones(recording.samples(3.0), 48000);
  ASSERT_FALSE(tones.empty());
  EXPECT_NEAR(tones.back().seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, WithoutAServerTheToneIsSilentAtOnceAndALaterOneStillPlays) {
  SoundTone tone;
  // No socket at all; then one that nobody listens on any more.
  EXPECT_FALSE(soundMayBeThere());
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(5s), SoundTone::Outcome::silent);
  {
    testing::MuteSoundServer gone((dir_ / "native").string());
    ASSERT_TRUE(gone.listening());
  }
  ASSERT_TRUE(fs::exists(dir_ / "native"));
  EXPECT_TRUE(soundMayBeThere());
  EXPECT_LT(timed([&] {
              ASSERT_TRUE(tone.start());
              EXPECT_EQ(tone.awaitEnd(5s), SoundTone::Outcome::silent);
            }),
            100ms);
  fs::remove(dir_ / "native");
  // Once a server is there, the next tone plays.
  startServer(testing::TestSoundServer::Sink::pipe);
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::sounded);
}

// Without a server, the machine's own device: here ALSA's default card made
// a file of the samples played, by a configuration of the test's own.
TEST_F(ToneTest, WithoutAServerTheMachinesOwnDevicePlaysIt) {
  const std::string played = (dir_ / "device.raw").string();
  std::ofstream(dir_ / "asound.conf")
      << "pcm.sysdefault { type file slave.pcm { type null } file \"" << played << "\" format \"raw\" }\n";
  set("ALSA_CONFIG_PATH", (dir_ / "asound.conf").string());
  EXPECT_TRUE(soundMayBeThere());
  {
    SoundTone tone;
    ASSERT_TRUE(tone.start());
    EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::sounded);
  }
  const auto tones = testing::findTones(testing::readRawSamples(played), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].hertz, 800.26, 0.5);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

// A device that would not open is not tried again at every quarter hour
// (the whole of ALSA's set-up each time) but an hour later, or once the
// machine's devices change.
TEST_F(ToneTest, ADeviceThatWouldNotOpenIsLeftAloneForAnHour) {
  const fs::path config = dir_ / "asound.conf";
  std::ofstream(config) << "pcm.other { type null }\n";
  set("ALSA_CONFIG_PATH", config.string());
  SoundTone tone;
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::silent);
  // Now it would open, but the next quarter hour does not look.
  const std::string played = (dir_ / "device.raw").string();
  std::ofstream(config) << "pcm.sysdefault { type file slave.pcm { type null } file \"" << played
                        << "\" format \"raw\" }\n";
  ASSERT_TRUE(tone.start());
  EXPECT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::silent);
  EXPECT_FALSE(fs::exists(played));
}

// A server that takes the connection and never answers: the tone is given
// up at its latest moment to begin, and nothing waits on the server.
TEST_F(ToneTest, NeitherStartNorStopNorTheEndWaitsForAServerThatNeverAnswers) {
  testing::MuteSoundServer mute((dir_ / "native").string());
  ASSERT_TRUE(mute.listening());
  const std::size_t threadsBefore = threadCount();
  auto tone = std::make_unique<SoundTone>();
  EXPECT_LT(timed([&] { EXPECT_TRUE(tone->start()); }), 100ms);
  ASSERT_TRUE(mute.reached(5s));  // the tone did go to the server
  EXPECT_EQ(tone->awaitEnd(5s), SoundTone::Outcome::silent);
  // Its silence is told, once, for the bell to ring in its place.
  EXPECT_TRUE(within(5s, [&] { return readable(tone->silenceFd()); }));
  EXPECT_TRUE(tone->takeSilence());
  EXPECT_FALSE(tone->takeSilence());
  // The next quarter hour, while the server still holds the connection.
  EXPECT_LT(timed([&] { EXPECT_TRUE(tone->start()); }), 100ms);
  EXPECT_LT(timed([&] { EXPECT_TRUE(tone->stop()); }), 100ms);
  EXPECT_LT(timed([&] { tone.reset(); }), 100ms);
  EXPECT_EQ(threadCount(), threadsBefore);
}

// The clock's memory after its first tone is the memory it has after its
// 96th, a day of quarter hours; no thread is left but the tone's own, which
// sleeps. (The pipe sink plays the tones out as fast as they come.)
TEST_F(ToneTest, NinetySixTonesLeaveTheMemoryOfTheFirst) {
  startServer(testing::TestSoundServer::Sink::pipe);
  const std::size_t threadsBefore = threadCount();
  SoundTone tone;
  long anonymousAfterFirst = 0;
  long residentAfterFirst = 0;
  double firstMs = 0;
  double allMs = 0;
  for (int i = 0; i < 96; ++i) {
    const double before = processorMs();
    ASSERT_TRUE(tone.start());
    ASSERT_EQ(tone.awaitEnd(10s), SoundTone::Outcome::sounded) << "tone " << i;
    allMs += processorMs() - before;
    if (i == 0) {
      firstMs = allMs;
      anonymousAfterFirst = statusKilobytes("RssAnon");
      residentAfterFirst = statusKilobytes("VmRSS");
    }
  }
  EXPECT_EQ(threadCount(), threadsBefore + 1);
  EXPECT_GE(server_->piped(), 96u * 10546 * 2);
  std::printf("processor time: %.3f ms for the first tone, %.3f ms a tone after it\n", firstMs,
              (allMs - firstMs) / 95);
  // A page or two either way is the allocator's own (the order in which the
  // server's answers come changes what its free lists hold); a tone that
  // kept its samples or its packets would add 21 kB or more each time.
  constexpr long pagesOfNoiseKb = 16;
  if (freedMemoryKept) GTEST_SKIP() << "freed memory is kept aside by the sanitizer";
  EXPECT_LE(statusKilobytes("RssAnon"), anonymousAfterFirst + pagesOfNoiseKb);
  EXPECT_LE(statusKilobytes("VmRSS"), residentAfterFirst + pagesOfNoiseKb);
}

}  // namespace
}  // namespace dialclock
