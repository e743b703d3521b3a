// The quarter-hour tone, recorded through SDL's disk audio driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/tone_analysis.hpp"
#include "host/sdl_tone.hpp"

namespace dialclock {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    Tone tone;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(tone.start());
    // start() hands back long before the tone has ended.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 150ms);
    std::this_thread::sleep_for(800ms);
  }
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].hertz, 800.26, 0.5);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, ClosesTheDeviceAndShutsTheAudioDownOnceTheToneHasPlayed) {
  Tone tone;
  ASSERT_TRUE(tone.start());
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  std::this_thread::sleep_for(800ms);
  // The disk driver writes for as long as the device is open; the audio
  // subsystem keeps threads of its own while it runs.
  const auto size = recorded();
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(recorded(), size);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(ToneTest, StopCutsTheToneShortAndALaterStartPlaysAWholeOne) {
  Tone tone;
  ASSERT_TRUE(tone.start());
  tone.stop();
  const auto cut = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_LE(cut.size(), 1u);
  if (!cut.empty()) {
    EXPECT_LT(cut[0].seconds, 0.2);
  }

  // Each tone opens the device anew (the disk driver starts a new file).
  ASSERT_TRUE(tone.start());
  std::this_thread::sleep_for(800ms);
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

TEST_F(ToneTest, WithoutAnAudioDeviceOrWhenItRefusesToOpenStartSaysSoAndALaterToneStillPlays) {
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
    Tone tone;
    EXPECT_FALSE(tone.start());
    EXPECT_FALSE(tone.start());
    tone.stop();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  // Once the device can be opened, the next tone plays in full.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
  Tone tone;
  ASSERT_TRUE(tone.start());
  std::this_thread::sleep_for(800ms);
  const auto tones = testing::findTones(testing::readRawSamples(recording_), 48000);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_NEAR(tones[0].seconds, 0.2197, 0.002);
}

}  // namespace
}  // namespace dialclock
