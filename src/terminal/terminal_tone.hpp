// The quarter-hour tone for the terminal clock, played in the clock's own
// process on a thread of the tone's own (sound/sound_tone.hpp), which
// sleeps between tones: no sound library is loaded and no process started.
// Where no sound server listens, the terminal's bell rings instead.
#pragma once

#include "sound/sound_tone.hpp"
#include "system/system_host.hpp"

namespace dialclock {

class TerminalTone final : public Tone {
 public:
  // Starts the tone and returns at once; a tone still sounding is let end
  // first. False (the bell) when no sound server's socket is there, a look
  // at the places it would listen on.
  bool start() override;
  // Cuts a sounding tone short.
  void stop() override;

 private:
  SoundTone tone_;
};

}  // namespace dialclock
