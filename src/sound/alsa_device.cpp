// The ALSA library is opened with dlopen on the first tone that finds a
// playback device and no sound server, so that the clock neither links it
// nor loads it where it is never used. Its messages (a device that is not
// there, a configuration it does not like) go nowhere: the clock's standard
// error carries only its own lines.
#include "sound/alsa_device.hpp"

#include <alsa/asoundlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dialclock {
namespace {

// The library's functions the tone uses, once it is loaded.
struct AlsaLibrary {
  decltype(&snd_pcm_open) open = nullptr;
  decltype(&snd_pcm_set_params) setParams = nullptr;
  decltype(&snd_pcm_writei) write = nullptr;
  decltype(&snd_pcm_drop) drop = nullptr;
  decltype(&snd_pcm_close) close = nullptr;
  decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
  bool loaded = false;
};

void sayNothing(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                const char* /*fmt*/, ...) {}

template <typename Function>
bool find(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

// Loaded once, on first use, for the rest of the process.
const AlsaLibrary& alsaLibrary() {
  static AlsaLibrary library;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    AlsaLibrary l;
    if (find(handle, "snd_pcm_open", l.open) && find(handle, "snd_pcm_set_params", l.setParams) &&
        find(handle, "snd_pcm_writei", l.write) && find(handle, "snd_pcm_drop", l.drop) &&
        find(handle, "snd_pcm_close", l.close) &&
        find(handle, "snd_lib_error_set_handler", l.setErrorHandler)) {
      l.setErrorHandler(sayNothing);
      l.loaded = true;
      library = l;
    }
  });
  return library;
}

// Closes the device however the tone ends.
class OpenDevice {
 public:
  OpenDevice(const AlsaLibrary& library, snd_pcm_t* pcm) : library_(library), pcm_(pcm) {}
  ~OpenDevice() {
    if (pcm_ != nullptr) library_.close(pcm_);
  }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;
  [[nodiscard]] snd_pcm_t* pcm() const { return pcm_; }

 private:
  const AlsaLibrary& library_;
  snd_pcm_t* pcm_;
};

// Until `wake` is readable (true) or `until` has come.
bool wokenBefore(int wake, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{wake, POLLIN, 0};
    const int ready = poll(&p, wake >= 0 ? 1 : 0, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

bool soundDeviceMayBeThere() {
  // A configuration of the user's own stands for all of ALSA's: one that is
  // empty (/dev/null) has no device at all.
  if (const char* config = std::getenv("ALSA_CONFIG_PATH"); config != nullptr && *config != '\0') {
    struct stat status {};
    return stat(config, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  }
  DIR* folder = opendir("/dev/snd");
  if (folder == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    const std::size_t length = std::strlen(entry->d_name);
    // pcmC<card>D<device>p: a playback device.
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && length > 4 && entry->d_name[length - 1] == 'p') {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

DevicePlay playOnDevice(std::span<const std::int16_t> samples, int rate,
                        std::chrono::steady_clock::time_point endBy, int wake,
                        const std::function<bool()>& mayBegin) {
  const AlsaLibrary& alsa = alsaLibrary();
  if (!alsa.loaded) return DevicePlay::refused;
  snd_pcm_t* pcm = nullptr;
  // The system's default card, as the configuration chooses it: not the
  // "default" that a sound server's plugin may stand for, which would load
  // the server's library (or start a server) where none is running.
  if (alsa.open(&pcm, "sysdefault", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0 || pcm == nullptr) {
    return DevicePlay::refused;
  }
  const OpenDevice device(alsa, pcm);
  // A buffer that holds the whole tone, so that it is handed over at once.
  constexpr unsigned int bufferUs = 500'000;
  const int format =
      std::endian::native == std::endian::little ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_S16_BE;
  if (alsa.setParams(pcm, static_cast<snd_pcm_format_t>(format), SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                     static_cast<unsigned int>(rate), 1, bufferUs) != 0) {
    return DevicePlay::refused;
  }
  if (!mayBegin()) return DevicePlay::cut;
  // The device is never waited on past `endBy`: it is open without
  // blocking, and takes what its buffer holds (the whole tone, as a rule).
  using Clock = std::chrono::steady_clock;
  std::size_t written = 0;
  while (written < samples.size()) {
    const auto n = alsa.write(pcm, samples.data() + written, samples.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n != -EAGAIN) return written > 0 ? DevicePlay::played : DevicePlay::refused;
    if (wokenBefore(wake, std::min(Clock::now() + std::chrono::milliseconds(20), endBy))) {
      alsa.drop(pcm);
      return DevicePlay::cut;
    }
    if (Clock::now() >= endBy) return DevicePlay::played;  // closing ends what has begun
  }
  // The tone plays out of the device's buffer; then the device is stopped
  // and closed (nothing of the tone is left by then), or at once on a cut.
  const auto played =
      Clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(samples.size()) * 1'000'000 / rate) +
      std::chrono::milliseconds(100);
  const bool woken = wokenBefore(wake, std::min(played, endBy));
  alsa.drop(pcm);
  return woken ? DevicePlay::cut : DevicePlay::played;
}

}  // namespace dialclock
