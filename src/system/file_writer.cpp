#include "system/file_writer.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace dialclock {

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// The folder part of path with its final slash; "" for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What path names once the symbolic links it ends in are followed, and what
// is there (exists false for nothing). 0 or the errno of the failure.
int followLinks(const std::string& path, std::string& resolved, struct stat& info, bool& exists) {
  resolved = path;
  for (int hops = 0;; ++hops) {
    if (::lstat(resolved.c_str(), &info) != 0) {
      if (errno != ENOENT) return errno;
      exists = false;
      return 0;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return 0;
    }
    if (hops == 40) return ELOOP;
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    if (target.starts_with('/')) {
      resolved = target;
    } else {
      resolved = folderOf(resolved);
      resolved += target;
    }
  }
}

// Eight letters and digits no one can guess ahead.
std::string unpredictableSuffix() {
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
    // Entropy not yet available: the clock and the process, which O_EXCL
    // makes safe all the same.
    static std::uint64_t counter = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t mixed =
        now ^ (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15U);
    for (unsigned char& byte : random) {
      byte = static_cast<unsigned char>(mixed);
      mixed = (mixed >> 8) | (mixed << 56);
      mixed *= 0xBF58476D1CE4E5B9U;
    }
  }
  std::string suffix;
  for (const unsigned char byte : random) suffix += letters[byte % letters.size()];
  return suffix;
}

// Closes fd; 0 or the errno of a failure that may have lost data.
int closeChecked(int fd) {
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// A file under a temporary name, removed unless it has been renamed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Creates a new file of an unpredictable name beside target, never
  // following a link; 0 or the errno of the failure.
  int create(const std::string& target, mode_t mode) {
    const std::string folder = folderOf(target);
    // Room in a name of 255 bytes for the dots and the suffix.
    const std::string base = target.substr(folder.size(), 200);
    for (int attempt = 0;; ++attempt) {
      std::string name = folder;
      name += '.';
      name += base;
      name += '.';
      name += unpredictableSuffix();
      const int fd =
          ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
      if (fd >= 0) {
        fd_ = fd;
        name_ = std::move(name);
        return 0;
      }
      if ((errno != EEXIST && errno != EINTR) || attempt == 100) return errno;
    }
  }

  [[nodiscard]] int fd() const { return fd_; }

  int close() {
    const int error = closeChecked(fd_);
    fd_ = -1;
    return error;
  }

  int renameTo(const std::string& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// A new file renamed over target; replaced describes the file it replaces,
// if any.
bool replaceFile(const std::string& path, const std::string& target, const struct stat* replaced,
                 std::span<const std::uint8_t> bytes, std::string& why) {
  TemporaryFile file;
  // A new file is made with 0666 for the umask (and any default access
  // list of the folder) to take from; one that replaces another is private
  // until it has the mode of that one.
  if (const int error = file.create(target, replaced != nullptr ? 0600 : 0666); error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  if (const int error = writeAll(file.fd(), bytes); error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  if (replaced != nullptr) {
    // Owner first: a change of owner clears the set-id bits. Only the
    // permission bits are kept, and both are as far as the user's rights go.
    if (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(file.fd(), replaced->st_uid, replaced->st_gid);
    }
    [[maybe_unused]] const int ignored = ::fchmod(file.fd(), replaced->st_mode & 0777);
  }
  if (const int error = file.close(); error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  if (const int error = file.renameTo(target); error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  return true;
}

}  // namespace

bool writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& why) {
  std::string target;
  struct stat info {};
  bool exists = false;
  if (const int error = followLinks(path, target, info, exists); error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  if (!exists || S_ISREG(info.st_mode))
    return replaceFile(path, target, exists ? &info : nullptr, bytes, why);

  // A device, a pipe or a socket: written in place, as it is. A folder
  // refuses to open for writing.
  int fd = -1;
  do {
    fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = cannotWrite(path, errno);
    return false;
  }
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A regular file took its place meanwhile: replace it as any other.
    ::close(fd);
    return replaceFile(path, target, &info, bytes, why);
  }
  int error = writeAll(fd, bytes);
  const int closeError = closeChecked(fd);
  if (error == 0) error = closeError;
  if (error != 0) {
    why = cannotWrite(path, error);
    return false;
  }
  return true;
}

}  // namespace dialclock
