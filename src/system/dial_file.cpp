// The dial file on the real machine.
//
// How the dial file's system errors map onto the loader's outcomes:
//   NotFound        ENOENT, ENOTDIR, ENAMETOOLONG, a case-blind lookup
//                   that finds no entry or more than one, and in the places
//                   of the lookup a folder that cannot be searched (EACCES or
//                   ELOOP before the entry itself);
//   NotReady        EAGAIN, EBUSY, ENXIO, ENODEV, ENOMEDIUM, ETIMEDOUT, and a
//                   pipe or device that has not delivered it all within the
//                   limit from its opening;
//   WriteProtected  EROFS;
//   MediaError      EIO, EISDIR, EACCES, EPERM, a directory or other entry
//                   that is neither a file, a pipe nor a character device,
//                   and every other error.
#include "system/dial_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "system/configuration.hpp"
#include "system/real_time.hpp"
#include "system/wait_set.hpp"

namespace dialclock {

namespace {

FileError errorFor(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return FileError::NotFound;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ETIMEDOUT: return FileError::NotReady;
    case EROFS: return FileError::WriteProtected;
    default: return FileError::MediaError;
  }
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

// The one entry of the folder whose name matches ignoring case (not the
// exact name itself); empty when there is none or more than one.
std::string caseBlindMatch(const std::string& folder, std::string_view bareName) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  int matches = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != bareName && sameIgnoringCase(name, bareName)) {
      if (++matches == 1) found = name;
    }
  }
  closedir(dir);
  return matches == 1 ? found : std::string{};
}

class PosixInputFile final : public InputFile {
 public:
  // A bounded file (a pipe or device) must deliver everything by untilMs on
  // the steady clock.
  PosixInputFile(int fd, bool bounded, std::int64_t untilMs, ReadWatch watch)
      : fd_(fd), bounded_(bounded), untilMs_(untilMs), watch_(std::move(watch)) {}
  ~PosixInputFile() override { close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  [[nodiscard]] std::optional<Identity> identity() const override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return std::nullopt;
    return fileIdentity(info);
  }

  // Small reads are served from a block read ahead, so that the loader's
  // 128-byte blocks do not each cost a system call.
  Read read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return {};
    if (next_ == filled_) {
      const Read r = readFromSystem(ahead_);
      if (r.error != FileError::None || r.count == 0) return r;
      next_ = 0;
      filled_ = r.count;
    }
    const std::size_t n = std::min(buffer.size(), filled_ - next_);
    std::memcpy(buffer.data(), ahead_.data() + next_, n);
    next_ += n;
    return {n, FileError::None};
  }

 private:
  Read readFromSystem(std::span<std::uint8_t> buffer) {
    for (;;) {
      if (bounded_) {
        const std::int64_t left = untilMs_ - steadyMs();
        if (left <= 0) return {0, FileError::NotReady};
        std::array<pollfd, 1> file{{{fd_, POLLIN, 0}}};
        Readiness ready;
        try {
          ready = sleepOn(file, watch_.onReady ? watch_.fd : -1, -1,
                          static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        } catch (const std::system_error& e) {
          return {0, errorFor(e.code().value())};
        }
        if (ready.signals != 0) watch_.onReady();  // throws to end the read
        // Nothing to read yet: the time has passed (said above), or a
        // signal's handler cut the sleep short.
        if (file[0].revents == 0) continue;
      }
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0) return {static_cast<std::size_t>(n), FileError::None};
      if (errno == EINTR) continue;
      if (bounded_ && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return {0, errorFor(errno)};
    }
  }

  int fd_;
  bool bounded_;
  std::int64_t untilMs_;
  ReadWatch watch_;
  std::array<std::uint8_t, 8192> ahead_{};
  std::size_t next_ = 0, filled_ = 0;
};

}  // namespace

// Opens without waiting: a pipe with no writer or a device that is not there
// must not hold the program.
std::unique_ptr<InputFile> openFileAt(const std::string& name, FileError& error, const ReadWatch& watch,
                                      int limitMs) {
  const std::int64_t untilMs = steadyMs() + limitMs;
  int fd = -1;
  do {
    fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errorFor(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int code = errno;
    error = errorFor(code);
    close(fd);
    errno = code;
    return nullptr;
  }
  bool bounded = false;
  if (S_ISREG(info.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  } else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
    bounded = true;
  } else {
    error = FileError::MediaError;  // a directory or block device
    close(fd);
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
    return nullptr;
  }
  error = FileError::None;
  return std::make_unique<PosixInputFile>(fd, bounded, untilMs, watch);
}

namespace {

// An entry of a place of the lookup. A folder on the way that cannot be
// searched (no permission, a loop of links) does not have it: only an entry
// that is there (lstat sees it) and cannot be opened is the error it gives.
std::unique_ptr<InputFile> openEntry(const std::string& path, FileError& error, const ReadWatch& watch) {
  std::unique_ptr<InputFile> file = openFileAt(path, error, watch);
  if (file || error == FileError::NotFound) return file;
  const int code = errno;
  struct stat entry {};
  if ((code == EACCES || code == ELOOP) && lstat(path.c_str(), &entry) != 0) error = FileError::NotFound;
  errno = code;
  return file;
}

// The exact name in the folder, else its one case-blind match there.
std::unique_ptr<InputFile> openInFolder(const std::string& folder, std::string_view bareName,
                                        FileError& error, const ReadWatch& watch) {
  const std::string prefix = folder == "." ? std::string() : folder + "/";
  std::unique_ptr<InputFile> file = openEntry(prefix + std::string(bareName), error, watch);
  if (file || error != FileError::NotFound) return file;
  const std::string other = caseBlindMatch(folder, bareName);
  if (other.empty()) {
    error = FileError::NotFound;
    errno = ENOENT;
    return nullptr;
  }
  return openEntry(prefix + other, error, watch);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string parentOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string lastPartOf(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

}  // namespace

std::string installedDialFolder() {
  return DIALCLOCK_INSTALL_DATADIR;
}

char foldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::unique_ptr<InputFile> openDialFile(std::string_view bareName, FileError& error, const ReadWatch& watch,
                                        const std::vector<std::string>& folders) {
  if (bareName.find('/') != std::string_view::npos) return openFileAt(std::string(bareName), error, watch);
  std::unique_ptr<InputFile> file = openInFolder(".", bareName, error, watch);
  if (file || error != FileError::NotFound) return file;
  for (const std::string& folder : folders) {
    file = openInFolder(folder, bareName, error, watch);
    if (file || error != FileError::NotFound) return file;
  }
  error = FileError::NotFound;
  return nullptr;
}

std::vector<std::string> dialFolders(const DialFolderSources& sources) {
  std::vector<std::string> folders;
  // What is in folders already, so that a long list is taken in linear time.
  std::unordered_set<std::string> taken;
  const auto keep = [&](std::string path) {
    if (taken.insert(path).second) folders.push_back(std::move(path));
  };
  const auto add = [&](const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return;
    std::string path = withoutTrailingSlashes(folder);
    if (path == "/") path.clear();
    path += "/dialclock";
    keep(std::move(path));
  };
  const auto absolute = [](const std::string& path) { return !path.empty() && path.front() == '/'; };
  if (absolute(sources.dataHome)) {
    add(sources.dataHome);
  } else if (absolute(sources.home)) {
    add(withoutTrailingSlashes(sources.home) + "/.local/share");
  }
  const std::string dataDirs = sources.dataDirs.empty() ? "/usr/local/share:/usr/share" : sources.dataDirs;
  for (std::size_t from = 0; from <= dataDirs.size();) {
    const std::size_t colon = std::min(dataDirs.find(':', from), dataDirs.size());
    add(dataDirs.substr(from, colon - from));
    from = colon + 1;
  }
  // The installation's own: PREFIX/bin or PREFIX/libexec/dialclock.
  const std::string program = withoutTrailingSlashes(sources.programFolder);
  if (absolute(program) && lastPartOf(program) == "bin") {
    add(parentOf(program) + "/share");
  } else if (absolute(program) && lastPartOf(program) == "dialclock" &&
             lastPartOf(parentOf(program)) == "libexec") {
    add(parentOf(parentOf(program)) + "/share");
  }
  if (absolute(sources.installedFolder)) {
    keep(withoutTrailingSlashes(sources.installedFolder));
  }
  return folders;
}

std::vector<std::string> dialFolders() {
  return readConfiguration().dialFolders;
}

std::string dialNotFoundLine(std::string_view program, std::string_view bareName,
                             const std::vector<std::string>& folders) {
  std::string line(program);
  line += ": ";
  line += bareName;
  line += " is in none of: the current directory";
  for (const std::string& folder : folders) line += ", " + folder;
  return line;
}

InputFile::Identity fileIdentity(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

int systemErrorFor(FileError error) {
  switch (error) {
    case FileError::None: return 0;
    case FileError::NotFound: return ENOENT;
    case FileError::NotReady: return EAGAIN;
    case FileError::WriteProtected: return EROFS;
    case FileError::MediaError: break;
  }
  return EIO;
}

std::string fileRefusalLine(std::string_view program, std::string_view path, int code) {
  std::string line(program);
  line += ": ";
  line += path;
  line += ": ";
  line += std::strerror(code);
  return line;
}

}  // namespace dialclock
