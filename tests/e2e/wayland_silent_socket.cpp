// A display socket that takes connections and never answers, as a hung
// compositor's does:
//   wayland_silent_socket PATH
// Listens on the Unix socket PATH (connections are taken by the system and
// never read), writes "ready", and ends at the end of its standard input,
// removing the socket. 1 with one line on why when it cannot listen, 2 when
// called wrongly.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wayland_silent_socket PATH\n");
    return 2;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fprintf(stderr, "wayland_silent_socket: the path is too long\n");
    return 1;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0) {
    std::fprintf(stderr, "wayland_silent_socket: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // Until the input ends: nothing is accepted or read.
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) > 0 || errno == EINTR) {
  }
  unlink(argv[1]);
  close(fd);
  return 0;
}
