// All of a tone happens on the tone's own thread, which sleeps between
// tones. The caller only hands the tone over and goes on. The thread waits
// on the server's socket and on a wake descriptor of the tone's own, so
// that a cut reaches it at once whatever the server does; a tone that
// cannot begin in time is dropped. The thread owns what it touches (the
// shared state below), so nothing it uses goes away under it.
#include "sound/sound_tone.hpp"

#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sound/alsa_device.hpp"
#include "sound/sound_server.hpp"
#include "sound/tone_wave.hpp"

namespace dialclock {
namespace {

// How long stop() and the end wait for the tone's thread to let go of a
// tone: it answers a cut within microseconds.
constexpr auto settleWait = std::chrono::milliseconds(200);

bool isSocket(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A descriptor that a cut makes readable, for the tone's thread to wait on
// beside the server's socket.
class WakeDescriptor {
 public:
  WakeDescriptor() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  WakeDescriptor(const WakeDescriptor&) = delete;
  WakeDescriptor& operator=(const WakeDescriptor&) = delete;
  [[nodiscard]] int fd() const { return fd_; }
  void raise() const {
    const std::uint64_t one = 1;
    if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
      // Raised already: the count is at its limit, and readable.
    }
  }
  // True where it was raised.
  bool lower() const {
    std::uint64_t count = 0;
    return fd_ >= 0 && read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
  }

 private:
  int fd_;
};

// Tries the servers in order until one takes the stream; true once the
// tone has begun on one.
bool playOnAnyServer(const std::vector<std::int16_t>& wave, const ServerLimits& limits,
                     const std::function<bool()>& mayBegin) {
  bool began = false;
  const auto beginning = [&] {
    began = mayBegin();
    return began;
  };
  for (const std::string& socket : soundServerSockets()) {
    if (!isSocket(socket)) continue;
    if (playOnServer(socket, wave, toneSampleRate, limits, beginning) != ServerPlay::refused || began) break;
  }
  return began;
}

// When the machine's own device was last found wanting: it is tried again
// an hour later, or at once when the devices change (a card plugged in
// changes /dev/snd).
class DeviceRetry {
 public:
  [[nodiscard]] bool due() const {
    if (!failed_) return true;
    return std::chrono::steady_clock::now() - failedAt_ >= std::chrono::hours(1) ||
           devicesChanged_ != devices();
  }
  void failed() {
    failed_ = true;
    failedAt_ = std::chrono::steady_clock::now();
    devicesChanged_ = devices();
  }
  void succeeded() { failed_ = false; }

 private:
  static std::int64_t devices() {
    struct stat status {};
    if (stat("/dev/snd", &status) != 0) return 0;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  }
  bool failed_ = false;
  std::chrono::steady_clock::time_point failedAt_{};
  std::int64_t devicesChanged_ = 0;
};

// A server's, or else the machine's own device; true once the tone has
// begun on one.
bool playAnywhere(const std::vector<std::int16_t>& wave, const ServerLimits& limits,
                  const std::function<bool()>& mayBegin, DeviceRetry& device) {
  if (playOnAnyServer(wave, limits, mayBegin)) return true;
  if (std::chrono::steady_clock::now() > limits.beginBy || !device.due() || !soundDeviceMayBeThere())
    return false;
  bool began = false;
  const DevicePlay played = playOnDevice(wave, toneSampleRate, limits.endBy, limits.wake, [&] {
    began = std::chrono::steady_clock::now() <= limits.beginBy && mayBegin();
    return began;
  });
  if (played == DevicePlay::refused) {
    device.failed();
  } else {
    device.succeeded();
  }
  return began;
}

}  // namespace

bool soundMayBeThere() {
  try {
    const std::vector<std::string> sockets = soundServerSockets();
    return std::any_of(sockets.begin(), sockets.end(), isSocket) || soundDeviceMayBeThere();
  } catch (...) {
    return false;
  }
}

struct SoundTone::Shared {
  using Clock = std::chrono::steady_clock;

  const std::vector<std::int16_t> wave = toneSamples();
  const WakeDescriptor wake;
  const WakeDescriptor silenced;  // a tone asked for went silent, not cut
  DeviceRetry device;             // the worker's alone

  std::mutex mutex;
  std::condition_variable toWorker;
  std::condition_variable toOwner;
  // All below guarded by mutex. The worker never holds it while it waits
  // on the server, so that the owner never waits on the server.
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

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      toWorker.wait(lock, [this] { return quit || requested; });
      if (quit) break;
      requested = false;
      cut = false;
      wake.lower();
      busy = true;
      const std::uint64_t number = asked;
      const Outcome result = play(lock, number, latest);
      busy = false;
      if (result == Outcome::silent && !cut && !quit) silenced.raise();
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
  // while the server is waited on.
  Outcome play(std::unique_lock<std::mutex>& lock, std::uint64_t number, Clock::time_point until) {
    if (Clock::now() > until) return Outcome::silent;  // waited behind another too long
    lock.unlock();
    // Asked once the server has the stream ready: a tone that comes late
    // is none.
    const auto mayBegin = [&] {
      const std::lock_guard guard(mutex);
      const bool inTime = !cut && !quit && Clock::now() <= until;
      if (inTime && number == asked) begun = true;
      return inTime;
    };
    // Without a server or a device now, there may be one at the next tone.
    const bool began =
        playAnywhere(wave, ServerLimits{until, until + toneLength + playOut, wake.fd()}, mayBegin, device);
    lock.lock();
    return began ? Outcome::sounded : Outcome::silent;
  }
};

SoundTone::SoundTone() : shared_(std::make_shared<Shared>()) {}

SoundTone::~SoundTone() {
  if (!worker_.joinable()) return;
  Shared& s = *shared_;
  bool exited = false;
  try {
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.requested = false;
    s.wake.raise();
    s.toWorker.notify_all();
    exited = s.toOwner.wait_for(lock, settleWait, [&s] { return s.exited; });
  } catch (...) {
    // Nothing is waited for then.
  }
  if (exited) {
    worker_.join();
  } else {
    worker_.detach();  // it holds its own share of the state
  }
}

bool SoundTone::start() {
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
      });
    }
    const std::lock_guard lock(s.mutex);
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

bool SoundTone::stop() {
  Shared& s = *shared_;
  try {
    std::unique_lock lock(s.mutex);
    if (s.requested) {
      s.requested = false;
      s.answered = s.asked;
      s.outcome = Outcome::silent;
    }
    s.cut = true;
    if (s.busy) s.wake.raise();
    return s.toOwner.wait_for(lock, settleWait, [&s] { return !s.busy; });
  } catch (...) {
    return false;
  }
}

int SoundTone::silenceFd() const {
  return shared_->silenced.fd();
}

bool SoundTone::takeSilence() {
  return shared_->silenced.lower();
}

SoundTone::Outcome SoundTone::awaitEnd(std::chrono::milliseconds limit) {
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
