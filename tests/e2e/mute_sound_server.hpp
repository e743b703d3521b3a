// A sound server that takes connections and never answers: a listening unix
// socket nobody reads. A client's connect succeeds and its first request
// waits for a reply that never comes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace dialclock::testing {

class MuteSoundServer {
 public:
  explicit MuteSoundServer(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0) {
      stop();
    }
  }
  ~MuteSoundServer() { stop(); }
  MuteSoundServer(const MuteSoundServer&) = delete;
  MuteSoundServer& operator=(const MuteSoundServer&) = delete;

  [[nodiscard]] bool listening() const { return fd_ >= 0; }
  [[nodiscard]] int fd() const { return fd_; }

  // True once a client has connected (within the time given).
  [[nodiscard]] bool reached(std::chrono::milliseconds within) const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(within.count())) == 1;
  }

  // Goes away: the connections it never took are reset.
  void stop() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace dialclock::testing
