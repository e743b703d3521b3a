// The quarter-hour tone for the terminal clock, played by a helper process
// (dialclock-tone, installed with the clock) so that the connection to the
// sound server never lives in the clock's own process.
// Where no server listens there is no helper: the clock rings the bell;
// one that does not take the tone in time has the helper ring it.
#pragma once

#include <sys/types.h>

#include <string>

#include "system/system_host.hpp"

namespace dialclock {

class SpawnedTone final : public Tone {
 public:
  SpawnedTone();
  ~SpawnedTone() override;
  SpawnedTone(const SpawnedTone&) = delete;
  SpawnedTone& operator=(const SpawnedTone&) = delete;

  // Starts the tone and returns at once; a tone still sounding is let end
  // first. False when the helper could not be started.
  bool start() override;
  // Cuts a sounding tone short.
  void stop() override;
  // Collects the helper once it has ended by itself (on SIGCHLD), so that
  // it does not linger until the next tone.
  void childEnded() override;

 private:
  // A helper still running is ended with the signal and collected.
  void endChild(int signal);

  std::string helper_;
  pid_t child_ = -1;
};

}  // namespace dialclock
