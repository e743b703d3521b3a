// The socket is the program's own, connected without blocking; the X
// library then writes its greeting on a copy of it and reads the server's
// answer on a thread of its own. Should no answer come in time, the socket
// is shut down under it, which ends its read, and the thread is joined.
#include "window/x11_connection.hpp"

#include <X11/Xauth.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace dialclock::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor of the program's own, closed at the end.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A stream socket connected to the address before the deadline; none
// otherwise.
Socket connectBefore(const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  Socket s(socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd() < 0) return Socket{};
  if (::connect(s.fd(), address, length) == 0) return s;
  if (errno != EINPROGRESS && errno != EAGAIN) return Socket{};
  pollfd p{s.fd(), POLLOUT, 0};
  int ready = 0;
  while ((ready = poll(&p, 1, msLeft(deadline))) < 0 && errno == EINTR) {
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (ready != 1 || getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    return Socket{};
  return s;
}

Socket connectLocal(const std::string& path, bool abstract, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a 0 byte
  if (path.size() + offset >= sizeof address.sun_path) return Socket{};
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  return connectBefore(reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// The X authority file's families of network addresses (those of the core
// protocol's host lists).
constexpr unsigned short familyInternet = 0;
constexpr unsigned short familyInternet6 = 6;

// Where the authorisation for a connection is filed: the family and address
// of the X authority file.
struct AuthAddress {
  unsigned short family = FamilyLocal;
  std::vector<char> address;
};

AuthAddress localAuthAddress() {
  std::array<char, 256> host{};
  if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return {FamilyLocal, std::vector<char>(host.data(), host.data() + std::strlen(host.data()))};
}

AuthAddress authAddressOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr);
    if (bytes[0] == 127) return localAuthAddress();  // a local tunnel's, as ssh files it
    return {familyInternet, std::vector<char>(bytes, bytes + 4)};
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return localAuthAddress();
    const auto* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      if (bytes[12] == 127) return localAuthAddress();
      return {familyInternet, std::vector<char>(bytes + 12, bytes + 16)};
    }
    return {familyInternet6, std::vector<char>(bytes, bytes + 16)};
  }
  return localAuthAddress();
}

struct Reached {
  Socket socket;
  AuthAddress auth;
  bool local = false;
};

// The display's socket: a local one for a local display (its abstract
// name, then its file), or TCP.
Reached reach(const std::string& host, int display, Clock::time_point deadline) {
  Reached r;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    r.socket = connectLocal(path, true, deadline);
    if (r.socket.fd() < 0) r.socket = connectLocal(path, false, deadline);
    r.auth = localAuthAddress();
    r.local = true;
    return r;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + display);
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return r;
  for (const addrinfo* a = found; a != nullptr && r.socket.fd() < 0; a = a->ai_next) {
    r.socket = connectBefore(a->ai_addr, a->ai_addrlen, deadline);
    if (r.socket.fd() >= 0) r.auth = authAddressOf(a->ai_addr);
  }
  freeaddrinfo(found);
  return r;
}

struct AuthDeleter {
  void operator()(Xauth* a) const { XauDisposeAuth(a); }
};

}  // namespace

Opened connect(const char* name, int limitMs, std::string& whyNot) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  Opened opened;
  char* parsedHost = nullptr;
  int display = 0;
  if (xcb_parse_display(name, &parsedHost, &display, &opened.screen) == 0) {
    whyNot = "no X display named";
    return opened;
  }
  const std::string host = parsedHost;
  std::free(parsedHost);  // NOLINT(cppcoreguidelines-no-malloc): the X library's
  Reached reached = reach(host, display, deadline);
  if (reached.socket.fd() < 0) {
    whyNot = "cannot reach the X display";
    return opened;
  }
  opened.local = reached.local;

  const std::string number = std::to_string(display);
  std::array<char, 19> cookieName{"MIT-MAGIC-COOKIE-1"};
  std::array<char*, 1> names{cookieName.data()};
  std::array<int, 1> nameLengths{18};
  const std::unique_ptr<Xauth, AuthDeleter> cookie(
      XauGetBestAuthByAddr(reached.auth.family, static_cast<unsigned short>(reached.auth.address.size()),
                           reached.auth.address.data(), static_cast<unsigned short>(number.size()),
                           number.data(), 1, names.data(), nameLengths.data()));
  xcb_auth_info_t auth{};
  if (cookie != nullptr) auth = {cookie->name_length, cookie->name, cookie->data_length, cookie->data};

  // The X library owns the copy and closes it; shutting down the original
  // ends its wait for the answer.
  const int copy = fcntl(reached.socket.fd(), F_DUPFD_CLOEXEC, 3);
  if (copy < 0) {
    whyNot = std::string("cannot connect: ") + std::strerror(errno);
    return opened;
  }
  std::mutex mutex;
  std::condition_variable answered;
  xcb_connection_t* connection = nullptr;
  bool done = false;
  std::thread greeting([&] {
    xcb_connection_t* c = xcb_connect_to_fd(copy, cookie != nullptr ? &auth : nullptr);
    const std::lock_guard lock(mutex);
    connection = c;
    done = true;
    answered.notify_one();
  });
  bool inTime = false;
  {
    std::unique_lock lock(mutex);
    inTime = answered.wait_until(lock, deadline, [&done] { return done; });
  }
  if (!inTime) shutdown(reached.socket.fd(), SHUT_RDWR);
  greeting.join();
  opened.connection.reset(connection);
  if (!inTime) {
    opened.connection.reset();
    whyNot = "the X display did not answer within " + std::to_string(limitMs) + " ms";
  } else if (xcb_connection_has_error(opened.connection.get()) != 0) {
    opened.connection.reset();
    whyNot = "the X display refused the connection";
  }
  return opened;
}

}  // namespace dialclock::x11
