// A sound server that takes connections and never answers, for the checks of
// programs run beside it.
//
//   dialclock_mute_sound_server SOCKET
//
// Listens on the unix socket SOCKET and writes "connected" on standard
// output for each client it takes; it holds every connection open without
// a word until it is ended.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "e2e/mute_sound_server.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialclock_mute_sound_server SOCKET\n");
    return 2;
  }
  dialclock::testing::MuteSoundServer server(argv[1]);
  if (!server.listening()) {
    std::perror("dialclock_mute_sound_server");
    return 1;
  }
  std::vector<int> held;
  for (;;) {
    const int client = accept4(server.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    held.push_back(client);
    std::printf("connected\n");
    std::fflush(stdout);
  }
}
