// dialclock-tone: plays the quarter-hour tone once and ends. The terminal
// clock starts it for each tone, so that the sound libraries load only into
// this short-lived process. With no sound device it rings the bell of the
// terminal it was started in.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/sdl_tone.hpp"

int main() {
  dialclock::Tone tone;
  if (!tone.start()) {
    if (isatty(STDOUT_FILENO) == 1) {
      [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, "\a", 1);
    }
    return 1;
  }
  // The tone lasts 0.22 s; the device plays out its buffers after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return 0;
}
