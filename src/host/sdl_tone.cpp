// The tone is the square wave the machine's timer chip makes when it divides
// its 1,193,180 Hz input by 1491 (800.26 Hz); it sounds for 4 ticks of the
// 18.2-per-second system clock, 128 * 2048 / 1,193,182 s (0.2197 s).
//
// SDL's audio is started for each tone and shut down again right after it:
// an open device keeps SDL's audio thread busy, and the audio subsystem
// alone keeps a thread that looks for new sound cards several times a
// second; either would wake the process all the time while the clock
// sleeps. A small thread waits for the tone to end, closes the device and
// shuts the audio down.
#include "host/sdl_tone.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace dialclock {
namespace {

constexpr int sampleRate = 48000;
constexpr std::int64_t timerInput = 1'193'180;
constexpr std::int64_t toneDivisor = 1491;
// 128 * 2048 / 1,193,182 s in samples, rounded: 10,546.
constexpr std::int64_t toneSamples = (128LL * 2048 * sampleRate + 1'193'182 / 2) / 1'193'182;
constexpr std::int16_t amplitude = 6000;
// How long the device stays open after the last sample was queued: the
// device's own buffers still play out after the queue has emptied.
constexpr auto playOutMargin = std::chrono::milliseconds(300);

std::vector<std::int16_t> squareWave() {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(toneSamples));
  // Sample n lies in half-period floor(2 n f / rate) with f = input / divisor;
  // even half-periods are high. Exact integer arithmetic keeps the phase.
  for (std::int64_t n = 0; n < toneSamples; ++n) {
    const std::int64_t halfPeriod = (2 * n * timerInput) / (toneDivisor * sampleRate);
    samples[static_cast<std::size_t>(n)] =
        halfPeriod % 2 == 0 ? amplitude : static_cast<std::int16_t>(-amplitude);
  }
  return samples;
}

// The sound libraries write diagnostics on standard error while they look
// for a device (every quarter hour on a machine without one); on a terminal
// they would land in the middle of the clock's picture, so they go to
// /dev/null while the device is opened.
class QuietStandardError {
 public:
  QuietStandardError() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0) dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

struct Tone::State {
  std::vector<std::int16_t> wave = squareWave();

  std::mutex mutex;
  std::condition_variable wake;
  SDL_AudioDeviceID device = 0;  // guarded by mutex
  bool cutShort = false;         // guarded by mutex
  std::thread closer;

  // Waits for the closing thread of the previous tone; with cut set, makes it
  // close at once.
  void finish(bool cut) {
    if (!closer.joinable()) return;
    {
      std::lock_guard lock(mutex);
      cutShort = cutShort || cut;
    }
    wake.notify_all();
    closer.join();
  }

  void closeWhenPlayed(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex);
    wake.wait_until(lock, until, [this] { return cutShort; });
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

Tone::Tone() : state_(std::make_unique<State>()) {}

Tone::~Tone() {
  stop();
}

bool Tone::start() {
  State& s = *state_;
  // A previous tone that still sounds is played to its end first.
  s.finish(false);
  try {
    QuietStandardError quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without a device now, there may be one at the next tone.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 4096;      // few wake-ups of the audio thread while it sounds
    wanted.callback = nullptr;  // samples are queued
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    const auto bytes = static_cast<Uint32>(s.wave.size() * sizeof(std::int16_t));
    if (SDL_QueueAudio(device, s.wave.data(), bytes) != 0) {
      SDL_CloseAudioDevice(device);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device, 0);
    const auto toneLength = std::chrono::microseconds(toneSamples * 1'000'000 / sampleRate);
    const auto until = std::chrono::steady_clock::now() + toneLength + playOutMargin;
    {
      std::lock_guard lock(s.mutex);
      s.device = device;
      s.cutShort = false;
    }
    s.closer = std::thread([&s, until] { s.closeWhenPlayed(until); });
    return true;
  } catch (...) {
    // No thread could be made, or no memory: the clock goes on without sound.
    std::lock_guard lock(s.mutex);
    if (s.device != 0) {
      SDL_CloseAudioDevice(s.device);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    s.device = 0;
    return false;
  }
}

void Tone::stop() {
  state_->finish(true);
}

}  // namespace dialclock
