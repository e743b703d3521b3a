// The native protocol as the tone needs it. Every packet is a frame: five
// big-endian 32-bit words (the length of what follows, the channel, two
// words of offset and the flags), then either a command on the control
// channel, as a list of tagged values, or samples on a stream's channel.
// The steps: authenticate (with the process's credentials, which a server
// of the same user takes, and the user's cookie where there is one), name
// the client, create a playback stream, send the samples and ask for the
// stream to be drained; the drain's answer comes once they have played out.
// Closing the connection ends the stream at once, which is how a tone is
// cut short.
#include "sound/sound_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace dialclock {
namespace {

using Clock = ServerLimits::Clock;

// The commands of the native protocol the tone uses.
constexpr std::uint32_t commandError = 0;
constexpr std::uint32_t commandReply = 2;
constexpr std::uint32_t commandCreatePlaybackStream = 3;
constexpr std::uint32_t commandAuth = 8;
constexpr std::uint32_t commandSetClientName = 9;
constexpr std::uint32_t commandDrainPlaybackStream = 12;
constexpr std::uint32_t controlChannel = 0xFFFFFFFF;
constexpr std::uint32_t noIndex = 0xFFFFFFFF;
// The version spoken; an older server is spoken to in its own, down to the
// one that brought the property lists.
constexpr std::uint32_t ourVersion = 32;
constexpr std::uint32_t oldestVersion = 13;
constexpr std::size_t cookieLength = 256;
constexpr std::size_t frameHeaderLength = 20;
constexpr std::uint32_t largestAnswer = 1U << 20;  // the server's answers are far smaller
constexpr std::uint32_t normalVolume = 0x10000;
// 16-bit samples in the machine's own byte order.
constexpr std::uint8_t sampleFormat = std::endian::native == std::endian::little ? 3 : 4;

enum class Step { ok, refused, late, cut };

ServerPlay toPlay(Step step) {
  switch (step) {
    case Step::ok: return ServerPlay::played;
    case Step::refused: return ServerPlay::refused;
    case Step::late: return ServerPlay::late;
    case Step::cut: return ServerPlay::cut;
  }
  return ServerPlay::refused;
}

void putWord(std::vector<unsigned char>& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(word >> shift));
}

std::uint32_t wordAt(const unsigned char* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
}

// A command's tagged values.
class Tags {
 public:
  Tags(std::uint32_t command, std::uint32_t tag) { word(command).word(tag); }
  Tags& byte(std::uint8_t value) {
    bytes_.push_back('B');
    bytes_.push_back(value);
    return *this;
  }
  Tags& word(std::uint32_t value) {
    bytes_.push_back('L');
    putWord(bytes_, value);
    return *this;
  }
  Tags& text(std::string_view value) {
    bytes_.push_back('t');
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
    return *this;
  }
  Tags& noText() {
    bytes_.push_back('N');
    return *this;
  }
  Tags& flag(bool value) {
    bytes_.push_back(value ? '1' : '0');
    return *this;
  }
  Tags& blob(std::span<const unsigned char> value) {
    bytes_.push_back('x');
    putWord(bytes_, static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  Tags& monoSamples(std::uint32_t rate) {
    bytes_.insert(bytes_.end(), {'a', sampleFormat, 1});
    putWord(bytes_, rate);
    bytes_.insert(bytes_.end(), {'m', 1, 0});  // one channel, in the middle
    return *this;
  }
  Tags& monoVolume(std::uint32_t volume) {
    bytes_.insert(bytes_.end(), {'v', 1});
    putWord(bytes_, volume);
    return *this;
  }
  // Text properties, each value with its terminating zero.
  Tags& properties(std::initializer_list<std::pair<std::string_view, std::string_view>> list) {
    bytes_.push_back('P');
    for (const auto& [key, value] : list) {
      text(key);
      word(static_cast<std::uint32_t>(value.size() + 1));
      std::vector<unsigned char> withEnd(value.begin(), value.end());
      withEnd.push_back(0);
      blob(withEnd);
    }
    return noText();
  }
  [[nodiscard]] const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Reads the 32-bit values of an answer, in order.
class Answer {
 public:
  explicit Answer(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  bool word(std::uint32_t& value) {
    if (at_ + 5 > bytes_.size() || bytes_[at_] != 'L') return false;
    value = wordAt(&bytes_[at_ + 1]);
    at_ += 5;
    return true;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

void appendFrame(std::vector<unsigned char>& out, std::uint32_t channel,
                 std::span<const unsigned char> payload) {
  putWord(out, static_cast<std::uint32_t>(payload.size()));
  putWord(out, channel);
  putWord(out, 0);  // offset, high and low: the samples follow those sent before
  putWord(out, 0);
  putWord(out, 0);  // flags
  out.insert(out.end(), payload.begin(), payload.end());
}

// The user's cookie, or zeros where there is none (a server of the same
// user takes the credentials instead).
std::array<unsigned char, cookieLength> readCookie() {
  std::array<unsigned char, cookieLength> cookie{};
  std::vector<std::string> places;
  if (const char* named = std::getenv("PULSE_COOKIE"); named != nullptr && *named != '\0')
    places.emplace_back(named);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config != nullptr && *config == '/') {
    places.push_back(std::string(config) + "/pulse/cookie");
  } else if (home != nullptr && *home == '/') {
    places.push_back(std::string(home) + "/.config/pulse/cookie");
  }
  if (home != nullptr && *home == '/') places.push_back(std::string(home) + "/.pulse-cookie");
  for (const std::string& place : places) {
    const int fd = ::open(place.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = read(fd, cookie.data(), cookie.size());
    close(fd);
    if (n == static_cast<ssize_t>(cookie.size())) break;
    cookie.fill(0);
  }
  return cookie;
}

class Connection {
 public:
  explicit Connection(int wake) : wake_(wake) {}
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Step open(const std::string& path, Clock::time_point until) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return Step::refused;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Step::refused;
    int result = -1;
    do {
      result = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return Step::ok;
    if (errno != EAGAIN && errno != EINPROGRESS) return Step::refused;
    // A server whose backlog is full: connected once it takes the call.
    if (const Step waited = await(POLLOUT, until); waited != Step::ok) return waited;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return Step::refused;
    return Step::ok;
  }

  // Sends all of `bytes`, the first of them with the process's credentials
  // when asked.
  Step send(std::span<const unsigned char> bytes, Clock::time_point until, bool withCredentials = false) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = -1;
      if (withCredentials && sent == 0) {
        n = sendWithCredentials(bytes);
      } else {
        n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      }
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Step::refused;
      if (const Step waited = await(POLLOUT, until); waited != Step::ok) return waited;
    }
    return Step::ok;
  }

  // Waits for the answer to the command of `tag`: ok for a reply, whose
  // values are then in `values`; refused for an error. Whatever else the
  // server says meanwhile (that it wants more samples, that the stream
  // started) is passed over.
  Step answer(std::uint32_t tag, Clock::time_point until, std::vector<unsigned char>& values) {
    for (;;) {
      std::array<unsigned char, frameHeaderLength> header{};
      if (const Step got = receive(header.data(), header.size(), until); got != Step::ok) return got;
      const std::uint32_t length = wordAt(header.data());
      const std::uint32_t channel = wordAt(header.data() + 4);
      if (length > largestAnswer) return Step::refused;
      std::vector<unsigned char> payload(length);
      if (const Step got = receive(payload.data(), payload.size(), until); got != Step::ok) return got;
      if (channel != controlChannel) continue;
      Answer answer(payload);
      std::uint32_t command = 0;
      std::uint32_t answered = 0;
      if (!answer.word(command) || !answer.word(answered)) return Step::refused;
      if (answered != tag || (command != commandReply && command != commandError)) continue;
      if (command == commandError) return Step::refused;
      values.assign(payload.begin() + 10, payload.end());
      return Step::ok;
    }
  }

 private:
  ssize_t sendWithCredentials(std::span<const unsigned char> bytes) {
    iovec part{const_cast<unsigned char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) std::array<unsigned char, CMSG_SPACE(sizeof(ucred))> control{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* credentials = CMSG_FIRSTHDR(&message);
    credentials->cmsg_level = SOL_SOCKET;
    credentials->cmsg_type = SCM_CREDENTIALS;
    credentials->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred own{getpid(), getuid(), getgid()};
    std::memcpy(CMSG_DATA(credentials), &own, sizeof own);
    return sendmsg(fd_, &message, MSG_NOSIGNAL);
  }

  Step receive(unsigned char* into, std::size_t length, Clock::time_point until) {
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = recv(fd_, into + got, length - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0) return Step::refused;  // the server closed the connection
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Step::refused;
      if (const Step waited = await(POLLIN, until); waited != Step::ok) return waited;
    }
    return Step::ok;
  }

  // Until the socket is ready for `events`, the wake descriptor is readable
  // or `until` has come.
  Step await(short events, Clock::time_point until) {
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{fd_, events, 0}, pollfd{wake_, POLLIN, 0}};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return Step::late;
      const int ready = poll(fds.data(), wake_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Step::refused;
      if (wake_ >= 0 && fds[1].revents != 0) return Step::cut;
      if (fds[0].revents != 0) return Step::ok;  // ready, or an error the next call tells
    }
  }

  int fd_ = -1;
  int wake_;
};

std::vector<unsigned char> createStream(std::uint32_t version, std::uint32_t rate, std::uint32_t bytes) {
  Tags t(commandCreatePlaybackStream, 2);
  t.monoSamples(rate)
      .word(noIndex)  // the default sink
      .noText()
      .word(noIndex)  // the longest queue: the server's choice
      .flag(false)    // not corked
      .word(bytes)    // the queue the server keeps filled: the whole tone
      .word(noIndex)  // when playing begins: the server's choice (the drain begins it anyway)
      .word(noIndex)  // the least it asks for: the server's choice
      .word(0)        // in no group of synchronised streams
      .monoVolume(normalVolume);
  // No remapping, remixing, fixed format, rate or channels, moving nor
  // variable rate.
  for (int i = 0; i < 7; ++i) t.flag(false);
  t.flag(false).flag(false);  // not muted; the latency as given
  t.properties({{"media.name", "tone"}, {"media.role", "event"}});
  if (version >= 14) t.flag(false).flag(false);              // the volume not set; no early requests
  if (version >= 15) t.flag(false).flag(false).flag(false);  // mute not set; suspend as usual
  if (version >= 17) t.flag(false);                          // no relative volume
  if (version >= 18) t.flag(false);                          // no passthrough
  if (version >= 21) t.byte(0);                              // no formats beside the sample format
  return t.bytes();
}

}  // namespace

std::vector<std::string> soundServerSockets() {
  std::vector<std::string> sockets;
  if (const char* named = std::getenv("PULSE_SERVER"); named != nullptr && *named != '\0') {
    // A list of servers; the unix sockets among them ("unix:/path" or a
    // bare absolute path, either after an optional "{machine}").
    std::string_view list(named);
    while (!list.empty()) {
      const std::size_t start = list.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      list.remove_prefix(start);
      std::string_view entry = list.substr(0, list.find_first_of(" \t"));
      list.remove_prefix(entry.size());
      if (entry.starts_with('{')) {
        const std::size_t close = entry.find('}');
        entry = close == std::string_view::npos ? std::string_view{} : entry.substr(close + 1);
      }
      if (entry.starts_with("unix:")) entry.remove_prefix(5);
      if (entry.starts_with('/')) sockets.emplace_back(entry);
    }
    return sockets;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    sockets.push_back(std::string(runtime) + "/pulse/native");
  }
  sockets.emplace_back("/var/run/pulse/native");
  return sockets;
}

ServerPlay playOnServer(const std::string& socketPath, std::span<const std::int16_t> samples, int rate,
                        const ServerLimits& limits, const std::function<bool()>& mayBegin) {
  try {
    Connection server(limits.wake);
    if (const Step opened = server.open(socketPath, limits.beginBy); opened != Step::ok)
      return toPlay(opened);

    const std::array<unsigned char, cookieLength> cookie = readCookie();
    std::vector<unsigned char> out;
    appendFrame(out, controlChannel, Tags(commandAuth, 0).word(ourVersion).blob(cookie).bytes());
    if (const Step sent = server.send(out, limits.beginBy, true); sent != Step::ok) return toPlay(sent);
    std::vector<unsigned char> values;
    if (const Step got = server.answer(0, limits.beginBy, values); got != Step::ok) return toPlay(got);
    std::uint32_t serverVersion = 0;
    if (!Answer(values).word(serverVersion)) return ServerPlay::refused;
    // The high bits tell what shared memory the server offers; none is used.
    const std::uint32_t version = std::min(ourVersion, serverVersion & 0xFFFF);
    if (version < oldestVersion) return ServerPlay::refused;

    const auto bytes = static_cast<std::uint32_t>(samples.size_bytes());
    out.clear();
    appendFrame(out, controlChannel,
                Tags(commandSetClientName, 1).properties({{"application.name", "dialclock"}}).bytes());
    appendFrame(out, controlChannel, createStream(version, static_cast<std::uint32_t>(rate), bytes));
    if (const Step sent = server.send(out, limits.beginBy); sent != Step::ok) return toPlay(sent);
    if (const Step got = server.answer(2, limits.beginBy, values); got != Step::ok) return toPlay(got);
    std::uint32_t channel = 0;
    if (!Answer(values).word(channel)) return ServerPlay::refused;

    if (Clock::now() > limits.beginBy) return ServerPlay::late;
    if (!mayBegin()) return ServerPlay::cut;
    out.clear();
    appendFrame(out, channel, {reinterpret_cast<const unsigned char*>(samples.data()), bytes});
    appendFrame(out, controlChannel, Tags(commandDrainPlaybackStream, 3).word(channel).bytes());
    if (const Step sent = server.send(out, limits.endBy); sent != Step::ok) return toPlay(sent);
    return toPlay(server.answer(3, limits.endBy, values));
  } catch (...) {
    // No memory for a packet: no tone.
    return ServerPlay::refused;
  }
}

}  // namespace dialclock
