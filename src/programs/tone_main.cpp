// dialclock-tone: plays the quarter-hour tone once and ends. The terminal
// clock starts it for each tone, so that the sound libraries load only into
// this short-lived process. With no sound device, or none that answers in
// time, it rings the bell of the terminal it was started in.
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "window/sdl_tone.hpp"

int main() {
  using namespace std::chrono_literals;
  using dialclock::SdlTone;
  SdlTone tone;
  // The tone begins within half a second or not at all, lasts 0.22 s, and
  // the device plays out its buffers after that.
  const SdlTone::Outcome outcome =
      tone.start() ? tone.awaitEnd(SdlTone::latestBegin + 1500ms) : SdlTone::Outcome::silent;
  const int status = outcome == SdlTone::Outcome::silent ? 1 : 0;
  if (status != 0 && isatty(STDOUT_FILENO) == 1) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, "\a", 1);
  }
  // The sound library may still hold the tone's thread (a sound server that
  // does not answer): the process then ends at once, with nothing of its
  // exit run under that thread.
  if (!tone.stop()) std::_Exit(status);
  return status;
}
