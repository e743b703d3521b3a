// The tone is the square wave the machine's timer chip makes when it divides
// its 1,193,180 Hz input by 1491 (800.26 Hz); it sounds for 4 ticks of the
// 18.2-per-second system clock, 128 * 2048 / 1,193,182 s (0.2197 s).
//
// SDL's audio is started for each tone and shut down again right after it:
// an open device keeps SDL's audio thread busy, and the audio subsystem
// alone keeps a thread that looks for new sound cards several times a
// second; either would wake the process all the time while the clock
// sleeps.
//
// All of it happens on the tone's own thread, which sleeps between tones.
// Starting the audio may take long: a sound server that takes the
// connection and never answers holds SDL's set-up for half a minute. The
// caller only hands the tone over and goes on; a tone that cannot begin in
// time is dropped, and a thread the sound library holds cannot be called
// back, so at the end it is left to end with the process. It owns what it
// touches (the shared state below), so nothing it uses goes away under it.
#include "window/sdl_tone.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/tone.hpp"
#include "window/quiet_error_output.hpp"

namespace dialclock {
namespace {

constexpr int sampleRate = 48000;
constexpr std::int64_t timerInput = tone::timerInput;
constexpr std::int64_t toneDivisor = tone::divisor;
// 128 * 2048 / 1,193,182 s in samples, rounded: 10,546.
constexpr std::int64_t toneSamples =
    (tone::lengthNumerator * sampleRate + tone::lengthDenominator / 2) / tone::lengthDenominator;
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

// How long stop() and the end wait for the tone's thread to let go of the
// device: closing it takes a few milliseconds; longer, the sound library
// holds the thread.
constexpr auto settleWait = std::chrono::milliseconds(200);

// One tone's thread at a time in SDL's audio: a thread the library still
// holds for a tone given up must not meet the next tone's set-up there.
class AudioLibrary {
 public:
  // Waits for the library until `until` at most; false if it is not free
  // by then.
  bool take(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!free_.wait_until(lock, until, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void giveBack() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// Never freed, as a thread the library holds may have it until the
// process ends.
AudioLibrary& audioLibrary() {
  static auto* const library = new AudioLibrary;
  return *library;
}

// The library for as long as it lives, if it could be had in time.
class LibraryTurn {
 public:
  explicit LibraryTurn(std::chrono::steady_clock::time_point until) : had_(audioLibrary().take(until)) {}
  ~LibraryTurn() {
    if (had_) audioLibrary().giveBack();
  }
  LibraryTurn(const LibraryTurn&) = delete;
  LibraryTurn& operator=(const LibraryTurn&) = delete;
  [[nodiscard]] bool had() const { return had_; }

 private:
  bool had_;
};

}  // namespace

struct SdlTone::Shared {
  using Clock = std::chrono::steady_clock;

  const std::vector<std::int16_t> wave = squareWave();

  std::mutex mutex;
  std::condition_variable toWorker;
  std::condition_variable toOwner;
  // All below guarded by mutex. The worker never holds it while it is in
  // SDL, so that the owner never waits on the sound library.
  bool requested = false;             // a tone waits for the worker
  Clock::time_point latest{};         // when the tone requested must have begun
  std::uint64_t asked = 0;            // tones requested so far
  std::uint64_t answered = 0;         // the latest tone over (played or not)
  Outcome outcome = Outcome::silent;  // how that one went
  bool busy = false;                  // the worker has a tone in hand
  bool begun = false;                 // the tone asked last has begun to sound
  bool cut = false;
  bool quit = false;
  bool exited = false;
  // The sound libraries write diagnostics on standard error while they look
  // for a device (every quarter hour on a machine without one); on a
  // terminal they would land in the middle of the clock's picture, so
  // standard error goes to /dev/null while the device is opened. The owner
  // takes it back when the library holds the worker.
  std::optional<QuietErrorOutput> quiet;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      toWorker.wait(lock, [this] { return quit || requested; });
      if (quit) break;
      requested = false;
      cut = false;
      busy = true;
      const std::uint64_t number = asked;
      const Outcome result = play(lock, number, latest);
      busy = false;
      if (number > answered) {
        answered = number;
        outcome = result;
      }
      toOwner.notify_all();
    }
    exited = true;
    toOwner.notify_all();
  }

  // Plays one tone, with lock held on entry and on return; it is let go
  // around every call into SDL.
  Outcome play(std::unique_lock<std::mutex>& lock, std::uint64_t number, Clock::time_point until) {
    if (Clock::now() > until) return Outcome::silent;  // waited behind another too long
    lock.unlock();
    const LibraryTurn library(until);
    if (!library.had()) {
      lock.lock();
      return Outcome::silent;
    }
    lock.lock();
    quieten();
    lock.unlock();
    SDL_AudioDeviceID device = 0;
    // Without a device now, there may be one at the next tone.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec wanted{};
      wanted.freq = sampleRate;
      wanted.format = AUDIO_S16SYS;
      wanted.channels = 1;
      wanted.samples = 4096;      // few wake-ups of the audio thread while it sounds
      wanted.callback = nullptr;  // samples are queued
      device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
      if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    lock.lock();
    restoreError();
    if (device == 0) return Outcome::silent;
    // A tone that comes late is none.
    const bool inTime = !cut && !quit && Clock::now() <= until;
    if (inTime && number == asked) begun = true;
    lock.unlock();
    const auto bytes = static_cast<Uint32>(wave.size() * sizeof(std::int16_t));
    if (!inTime || SDL_QueueAudio(device, wave.data(), bytes) != 0) {
      close(device);
      lock.lock();
      return Outcome::silent;
    }
    SDL_PauseAudioDevice(device, 0);
    const auto toneLength = std::chrono::microseconds(toneSamples * 1'000'000 / sampleRate);
    const auto played = Clock::now() + toneLength + playOutMargin;
    lock.lock();
    toWorker.wait_until(lock, played, [this] { return cut || quit; });
    lock.unlock();
    close(device);
    lock.lock();
    return Outcome::sounded;
  }

  static void close(SDL_AudioDeviceID device) {
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Both with mutex held.
  void quieten() {
    if (!quiet) quiet.emplace();
  }
  void restoreError() { quiet.reset(); }
};

SdlTone::SdlTone() : shared_(std::make_shared<Shared>()) {
  // Before the worker exists: SDL's events, which its audio brings along,
  // must leave the program's signals alone.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

SdlTone::~SdlTone() {
  if (!worker_.joinable()) return;
  Shared& s = *shared_;
  bool exited = false;
  try {
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.requested = false;
    s.toWorker.notify_all();
    exited = s.toOwner.wait_for(lock, settleWait, [&s] { return s.exited; });
    if (!exited) s.restoreError();
  } catch (...) {
    // Nothing is waited for then.
  }
  if (exited) {
    worker_.join();
  } else {
    worker_.detach();  // it holds its own share of the state
  }
}

bool SdlTone::start() {
  Shared& s = *shared_;
  try {
    if (!worker_.joinable()) {
      // The worker is made with the first tone, so that it takes the signal
      // mask the program has by then.
      worker_ = std::thread([shared = shared_] {
        try {
          shared->run();
        } catch (...) {
          // No lock could be had: the tone's thread ends, and the owner stops
          // waiting for it after a moment.
        }
        // SDL keeps its error text for each thread that calls it, and lets
        // it go on its own only for threads it made.
        SDL_TLSCleanup();
      });
    }
    std::lock_guard lock(s.mutex);
    ++s.asked;
    s.requested = true;
    s.latest = Shared::Clock::now() + latestBegin;
    s.begun = false;
  } catch (...) {
    // No thread could be made: the clock goes on without sound.
    return false;
  }
  s.toWorker.notify_all();
  return true;
}

bool SdlTone::stop() {
  Shared& s = *shared_;
  try {
    std::unique_lock lock(s.mutex);
    if (s.requested) {
      s.requested = false;
      s.answered = s.asked;
      s.outcome = Outcome::silent;
    }
    s.cut = true;
    s.toWorker.notify_all();
    if (s.toOwner.wait_for(lock, settleWait, [&s] { return !s.busy; })) return true;
    s.restoreError();
  } catch (...) {
    // As when the library holds the worker.
  }
  return false;
}

SdlTone::Outcome SdlTone::awaitEnd(std::chrono::milliseconds limit) {
  using Clock = Shared::Clock;
  Shared& s = *shared_;
  try {
    std::unique_lock lock(s.mutex);
    const auto end = Clock::now() + limit;
    for (;;) {
      if (s.answered == s.asked) return s.outcome;
      const auto now = Clock::now();
      // Not begun by its latest moment, it is dropped, whether the worker
      // is still held up or has yet to take it.
      if (!s.begun && now > s.latest) return Outcome::silent;
      if (now >= end) return Outcome::unfinished;
      s.toOwner.wait_until(lock, s.begun ? end : std::min(end, s.latest + std::chrono::milliseconds(1)));
    }
  } catch (...) {
    return Outcome::unfinished;
  }
}

}  // namespace dialclock
