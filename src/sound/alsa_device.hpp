// The machine's own sound device, for a machine without a sound server:
// ALSA's default card, through the ALSA library loaded only when a tone is
// to sound there (and kept loaded from then on), never linked in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace dialclock {

// Whether a playback device may be there: a playback node in /dev/snd, or,
// where ALSA_CONFIG_PATH names ALSA's configuration, a file that is not
// empty. A look at a folder.
bool soundDeviceMayBeThere();

enum class DevicePlay {
  played,   // the samples have played
  refused,  // no library, no device, or it would not open
  cut,      // the wake descriptor became readable, or mayBegin said no
};

// Plays mono 16-bit samples at `rate` a second on the default device.
// `mayBegin` is asked once the device is open, just before the samples go.
// Blocks the calling thread until they have played, `endBy` at the latest,
// or until `wake` is readable; never throws.
DevicePlay playOnDevice(std::span<const std::int16_t> samples, int rate,
                        std::chrono::steady_clock::time_point endBy, int wake,
                        const std::function<bool()>& mayBegin);

}  // namespace dialclock
