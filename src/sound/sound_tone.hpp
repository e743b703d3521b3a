// The quarter-hour tone: an 800 Hz square wave for about 0.22 s, sent to
// the desktop's sound server (sound/sound_server.hpp) on a thread of the
// tone's own, so that a server that does not answer never holds the caller
// up. Without a server the tone is silent, at the cost of a look at the
// places it would listen on.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

namespace dialclock {

// Whether a sound server may be listening: a socket is where one would be.
// A few file lookups, no connection.
bool soundMayBeThere();

class SoundTone {
 public:
  // How a tone went.
  enum class Outcome {
    sounded,     // its samples went to the sound server
    silent,      // no server, it would not take them, or it was cut or too late to begin
    unfinished,  // still set up in time or sounding when the wait ended
  };

  // A tone that cannot begin this soon after start() is dropped.
  static constexpr std::chrono::milliseconds latestBegin{500};
  // How long a server may take to play the tone out once it has it: its
  // own buffers (up to 2 s) play after the tone's samples.
  static constexpr std::chrono::milliseconds playOut{3000};

  SoundTone();
  // Ends a tone still sounding and the tone's thread.
  ~SoundTone();
  SoundTone(const SoundTone&) = delete;
  SoundTone& operator=(const SoundTone&) = delete;

  // Hands the tone to the tone's thread and returns at once; a tone still
  // sounding plays to its end first. False only when there is no thread for
  // it. Never throws.
  bool start();
  // Cuts a sounding tone short (or one being set up), waiting a moment at
  // most for the tone's thread to let go of it. False when it did not in
  // that moment. Never throws.
  bool stop();
  // Waits at most `limit` for the tone asked for last to be over: played to
  // its end, or given up (silent), which a tone not begun by its latest
  // moment is. Unfinished while it sounds or is set up in time.
  Outcome awaitEnd(std::chrono::milliseconds limit);
  // Readable once a tone started went silent (no server nor device took it
  // in time), not cut; takeSilence takes that, true where there was one.
  [[nodiscard]] int silenceFd() const;
  bool takeSilence();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace dialclock
