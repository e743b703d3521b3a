// The desktop's sound server, spoken to over its unix socket in its own
// native protocol: one connection a tone, one playback stream, the samples
// in one go, then the server's word that they have played out. No sound
// library is loaded, no thread is made, and the server is never waited on
// past the limits given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace dialclock {

// The sockets the sound server may listen on, in the order they are tried:
// the unix sockets PULSE_SERVER names when it is set, otherwise the user's
// server in XDG_RUNTIME_DIR and the system-wide one.
std::vector<std::string> soundServerSockets();

enum class ServerPlay {
  played,   // the server has played the samples out
  refused,  // nothing listens there, or the server would not take the stream
  late,     // it could not begin in time, or did not finish in time
  cut,      // the wake descriptor became readable
};

struct ServerLimits {
  using Clock = std::chrono::steady_clock;
  Clock::time_point beginBy;  // the stream must be set up by then
  Clock::time_point endBy;    // and played out by then
  int wake = -1;              // once readable, everything is given up at once
};

// Plays mono 16-bit samples at `rate` a second on the server at
// `socketPath`. `mayBegin` is asked once the stream is set up, just before
// the samples go; false gives the tone up (cut). Blocks the calling thread,
// within the limits; never throws.
ServerPlay playOnServer(const std::string& socketPath, std::span<const std::int16_t> samples, int rate,
                        const ServerLimits& limits, const std::function<bool()>& mayBegin);

}  // namespace dialclock
