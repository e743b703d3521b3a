// Runs a sound server of the check's own and records what it plays:
//   sound_recorder FOLDER SECONDS OUT.raw
// The server listens on FOLDER/native; once FOLDER/recording exists, the
// next SECONDS of what it plays are recorded and written to OUT.raw (16-bit
// mono samples at 48 kHz), and the recorder ends with its server. Status 1
// when the server would not start or the recording failed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/test_sound_server.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sound_recorder FOLDER SECONDS OUT.raw\n");
    return 2;
  }
  const std::string folder = argv[1];
  const double seconds = std::strtod(argv[2], nullptr);
  dialclock::testing::TestSoundServer server(folder, dialclock::testing::TestSoundServer::Sink::null);
  if (!server.running()) {
    std::fprintf(stderr, "sound_recorder: the sound server did not start\n");
    return 1;
  }
  dialclock::testing::ServerRecording recording(server.address());
  if (!recording.recording()) {
    std::fprintf(stderr, "sound_recorder: cannot record\n");
    return 1;
  }
  std::ofstream(folder + "/recording").put('\n');
  const auto samples = recording.samples(seconds);
  std::ofstream out(argv[3], std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(samples[0])));
  return samples.empty() || !out ? 1 : 0;
}
