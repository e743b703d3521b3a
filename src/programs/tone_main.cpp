// dialclock-tone: plays the quarter-hour tone once and ends. The terminal
// clock starts it for each tone, so that the connection to the sound server
// lives only in this short-lived process, which does nothing else: the tone
// is played on its one thread. With no sound server, or none that takes
// the tone in time, it rings the bell of the terminal it was started in.
#include <unistd.h>

#include "sound/sound_tone.hpp"

int main() {
  if (dialclock::playToneHere()) return 0;
  if (isatty(STDOUT_FILENO) == 1) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, "\a", 1);
  }
  return 1;
}
