#include "output_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

namespace dialclock {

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

// 0 or the errno of the failure.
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

namespace {

// std::cout's buffer: written to standard output when full, on flush and at
// the end, remembering the reason of the first write that failed (what is
// written after it is dropped).
class StandardOutput final : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() == 0 ? 0 : -1; }

 private:
  int drain() {
    if (error_ == 0) {
      const auto* start = reinterpret_cast<const std::uint8_t*>(pbase());
      error_ = writeAll(STDOUT_FILENO, {start, static_cast<std::size_t>(pptr() - pbase())});
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_;
  }

  std::array<char, 8192> buffer_{};
  int error_ = 0;
};

// Puts the buffer under std::cout for as long as it lives.
class CoutThrough {
 public:
  explicit CoutThrough(StandardOutput& buffer) : previous_(std::cout.rdbuf(&buffer)) {}
  CoutThrough(const CoutThrough&) = delete;
  CoutThrough& operator=(const CoutThrough&) = delete;
  ~CoutThrough() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
  }

 private:
  std::streambuf* previous_;
};

int failedRun(std::string_view program, const char* why) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), why);
  return 1;
}

}  // namespace

int runTool(std::string_view program, const std::function<int()>& main) {
  StandardOutput out;
  int status = 0;
  {
    const CoutThrough through(out);
    try {
      status = main();
    } catch (const std::bad_alloc&) {
      return failedRun(program, "out of memory");
    } catch (const std::exception& e) {
      return failedRun(program, e.what());
    } catch (...) {
      return failedRun(program, "unexpected failure");
    }
  }
  // Anything written through stdio as well.
  int error = out.error();
  errno = 0;
  if (error == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    const std::string why = std::string("cannot write standard output: ") + std::strerror(error);
    return failedRun(program, why.c_str());
  }
  return status;
}

}  // namespace dialclock
