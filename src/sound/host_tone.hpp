// The quarter-hour tone of the one real host (system/system_host.hpp), for
// the terminal and the window alike: played in the clock's own process on a
// thread of the tone's own (sound/sound_tone.hpp), which sleeps between
// tones; no sound library is loaded while a sound server listens, and no
// process is started.
#pragma once

#include "sound/sound_tone.hpp"
#include "system/system_host.hpp"

namespace dialclock {

class HostTone final : public Tone {
 public:
  // Starts the tone and returns at once; a tone still sounding is let end
  // first. False (the display's bell) when neither a sound server's socket
  // nor a sound device is there, a few file lookups.
  bool start() override;
  // Cuts a sounding tone short.
  void stop() override;
  [[nodiscard]] int silenceFd() const override;
  bool takeSilence() override;

 private:
  SoundTone tone_;
};

}  // namespace dialclock
