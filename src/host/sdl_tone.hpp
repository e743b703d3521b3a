// The quarter-hour tone: an 800 Hz square wave for about 0.22 s, played
// through an audio device opened only while the tone sounds.
#pragma once

#include <memory>

namespace dialclock {

class Tone {
 public:
  Tone();
  ~Tone();
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

  // Starts the tone and returns at once. False when no audio device is
  // available or it could not be opened; the caller then falls back (or
  // stays silent). Never throws.
  bool start();
  // Cuts a sounding tone short. Never throws.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dialclock
