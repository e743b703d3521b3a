// The quarter-hour tone: an 800 Hz square wave for about 0.22 s, played
// through an audio device opened only while the tone sounds. The sound is
// set up on a thread of the tone's own, so that a sound server that does
// not answer never holds the caller up.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

namespace dialclock {

class SdlTone {
 public:
  // How a tone went.
  enum class Outcome {
    sounded,     // its samples went to the device
    silent,      // no device, it would not open, or it was cut or too late to begin
    unfinished,  // still set up in time or sounding when the wait ended
  };

  // A tone that cannot begin this soon after start() is dropped.
  static constexpr std::chrono::milliseconds latestBegin{500};

  SdlTone();
  // Waits a moment at most for the tone's thread; one that the sound
  // library still holds is left to end with the process.
  ~SdlTone();
  SdlTone(const SdlTone&) = delete;
  SdlTone& operator=(const SdlTone&) = delete;

  // Hands the tone to the tone's thread and returns at once; a tone still
  // sounding plays to its end first. False only when there is no thread for
  // it. Never throws.
  bool start();
  // Cuts a sounding tone short (or one being set up), waiting a moment at
  // most for its device to close. False when the sound library still holds
  // the tone's thread: SDL must then not be shut down under it. Never
  // throws.
  bool stop();
  // Waits at most `limit` for the tone asked for last to be over: played to
  // its end, or given up (silent), which a tone not begun by its latest
  // moment is even while the sound library still holds the tone's thread.
  // Unfinished while it sounds or is set up in time.
  Outcome awaitEnd(std::chrono::milliseconds limit);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace dialclock
