#include "system/file_writer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "system/dial_file.hpp"
#include "system/real_time.hpp"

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

// Failures of our own, beside the errno values.
constexpr int changedMeanwhile = -1;  // the file was moved or replaced while it was opened
constexpr int noReader = -2;          // a pipe no one opened for reading in time

std::string cannotWrite(const std::string& path, int error) {
  std::string why = "cannot write " + path + ": ";
  if (error == changedMeanwhile) return why + "it was moved or replaced while it was opened";
  if (error == noReader) return why + "no reader opened the pipe within 2 s";
  return why + std::strerror(error);
}

// The folder part of path with its final slash; "" for a bare name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder part of path opened as a place to name files in; -1 with errno.
int openFolder(const std::string& folder) {
  return ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The same for a folder named by a path that has no link in it (one the
// kernel resolved): a link found on the way now is a failure (ELOOP), where
// the kernel can tell; as openFolder where it cannot.
int openFolderWithoutLinks(const std::string& folder) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.empty() ? "." : folder.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
  return openFolder(folder);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// An empty file that open made (through a link to no file yet, say) and
// that goes again if the output is not completed: the file system's device
// and inode of it.
struct MadeEmpty {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Whether name in folder is still the empty file made, a regular file of
// the same device and inode that is empty; safe in a signal handler.
bool stillTheEmptyOneMade(int folder, const char* name, const MadeEmpty& made) {
  struct stat there {};
  return ::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
         there.st_size == 0 && static_cast<std::uint64_t>(there.st_dev) == made.device &&
         static_cast<std::uint64_t>(there.st_ino) == made.inode;
}

// The temporary file that SIGINT, SIGTERM and SIGHUP remove before they end
// the program: its folder and its name there, and the empty file made for
// it to replace, if any; set and cleared with those signals held.
constexpr std::array<int, 3> endingSignals{SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t pendingFolder = -1;
char pendingName[NAME_MAX + 1];      // NOLINT(cppcoreguidelines-avoid-c-arrays): read by a signal handler
char pendingMadeName[NAME_MAX + 1];  // NOLINT(cppcoreguidelines-avoid-c-arrays): the same; empty for none
MadeEmpty pendingMade;
std::array<bool, endingSignals.size()> handlerSet{};

extern "C" void removePendingThenEnd(int sig) {
  if (pendingFolder >= 0) {
    ::unlinkat(pendingFolder, pendingName, 0);
    if (pendingMadeName[0] != '\0' && stillTheEmptyOneMade(pendingFolder, pendingMadeName, pendingMade)) {
      ::unlinkat(pendingFolder, pendingMadeName, 0);
    }
  }
  raise(sig);  // the handler was reset on entry: the default action follows
}

// Holds the ending signals back for as long as it lives.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : endingSignals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_{};
};

// With the ending signals held: they remove name in folder first where they
// would end the program at once, and madeName there if it is still the
// empty file made; one the program handles or ignores is left to it. False
// when another file is pending already.
bool removeOnEndingSignals(int folder, const std::string& name, const std::string& madeName,
                           const MadeEmpty& made) {
  if (pendingFolder >= 0 || name.size() > NAME_MAX || madeName.size() > NAME_MAX) return false;
  std::memcpy(pendingName, name.c_str(), name.size() + 1);
  std::memcpy(pendingMadeName, madeName.c_str(), madeName.size() + 1);
  pendingMade = made;
  pendingFolder = folder;
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    struct sigaction current {};
    handlerSet[i] = sigaction(endingSignals[i], nullptr, &current) == 0 &&
                    (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (!handlerSet[i]) continue;
    struct sigaction removing {};
    removing.sa_handler = removePendingThenEnd;
    removing.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&removing.sa_mask);
    sigaction(endingSignals[i], &removing, nullptr);
  }
  return true;
}

// With the ending signals held: back to their default.
void keepOnEndingSignals() {
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    if (!handlerSet[i]) continue;
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(endingSignals[i], &defaultAction, nullptr);
    handlerSet[i] = false;
  }
  pendingFolder = -1;
  pendingMadeName[0] = '\0';
}

// While it lives, a file size limit that a write reaches is a failure of
// that write (EFBIG), where SIGXFSZ would otherwise end the program and
// leave the temporary file; a handler of the program's own, or SIGXFSZ
// ignored already, is left as it is.
class SizeLimitAsFailure {
 public:
  SizeLimitAsFailure() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
      return;
    }
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    set_ = sigaction(SIGXFSZ, &ignoring, &previous_) == 0;
  }
  SizeLimitAsFailure(const SizeLimitAsFailure&) = delete;
  SizeLimitAsFailure& operator=(const SizeLimitAsFailure&) = delete;
  ~SizeLimitAsFailure() {
    if (set_) sigaction(SIGXFSZ, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool set_ = false;
};

void pause10ms() {
  const timespec step{0, 10'000'000};
  nanosleep(&step, nullptr);
}

// The file that place (opened as a place to name, of the given kind) is
// opened for writing, without changing it: through the process's own
// descriptor folder where there is one, else by path again, which must then
// lead to the same file. A pipe no one reads yet is waited for within the
// slow dial's limit. -1 with the error.
int reopenForWriting(int place, const struct stat& kind, const std::string& path, int& error) {
  const std::string ownLink = "/proc/self/fd/" + std::to_string(place);
  bool throughOwnLink = true;
  const std::int64_t untilMs = steadyMs() + dialReadLimitMs;
  for (;;) {
    const int fd =
        ::open(throughOwnLink ? ownLink.c_str() : path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat opened {};
      if (::fstat(fd, &opened) == 0 && sameFile(opened, kind)) return fd;
      ::close(fd);
      error = changedMeanwhile;
      return -1;
    }
    error = errno;
    if (error == EINTR) continue;
    if (throughOwnLink && error == ENOENT) {
      throughOwnLink = false;  // no /proc
      continue;
    }
    if (error == ENXIO && S_ISFIFO(kind.st_mode)) {
      if (steadyMs() >= untilMs) {
        error = noReader;
        return -1;
      }
      pause10ms();
      continue;
    }
    return -1;
  }
}

// A name by which a file can be found, and whether it has no link in it.
struct FoundName {
  std::string path;
  bool withoutLinks = false;
};

// Where the file fd names can be found by name: what the kernel says it
// resolved, else the path as given, else the path with its links followed.
std::vector<FoundName> namesOf(int fd, const std::string& path) {
  std::vector<FoundName> names;
  const std::string ownLink = "/proc/self/fd/" + std::to_string(fd);
  std::string resolved(PATH_MAX, '\0');
  const ssize_t n = ::readlink(ownLink.c_str(), resolved.data(), resolved.size());
  if (n > 0 && static_cast<std::size_t>(n) < resolved.size() && resolved[0] == '/') {
    resolved.resize(static_cast<std::size_t>(n));
    names.push_back({std::move(resolved), true});
  }
  names.push_back({path, false});
  if (char* followed = ::realpath(path.c_str(), nullptr); followed != nullptr) {
    names.push_back({followed, true});
    std::free(followed);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own
  }
  return names;
}

// The descriptor of this process that path names as one of its own:
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N or
// /proc/thread-self/fd/N, while that descriptor is open; else -1.
int ownDescriptorNamed(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, int>, 3> standard{
      {{"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}}};
  int fd = -1;
  for (const auto& [name, number] : standard) {
    if (path == name) fd = number;
  }
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (fd >= 0 || !path.starts_with(folder)) continue;
    const std::string_view digits = path.substr(folder.size());
    // The numbers as the kernel names them: no sign, no leading zero.
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || digits[0] < '0' || digits[0] > '9') {
      return -1;
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size()) return -1;
  }
  return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
}

bool OutputFile::fail(int error, std::string& why) {
  why = cannotWrite(path_, error);
  discard();
  return false;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty() || madeEmpty_) {
    const EndingSignalsHeld held;
    if (!temporary_.empty()) {
      ::unlinkat(folder_, temporary_.c_str(), 0);
      if (pendingFolder == folder_) keepOnEndingSignals();
      temporary_.clear();
    }
    // The file made empty by open (a link led to it): gone again if it is
    // still the empty one.
    if (madeEmpty_ && folder_ >= 0 &&
        stillTheEmptyOneMade(folder_, base_.c_str(), {madeDevice_, madeInode_})) {
      ::unlinkat(folder_, base_.c_str(), 0);
    }
    madeEmpty_ = false;
  }
  if (folder_ >= 0) ::close(folder_);
  folder_ = -1;
  base_.clear();
  replacing_ = false;
}

void OutputFile::noteMadeEmpty(int fd) {
  struct stat made {};
  if (::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode) || made.st_size != 0) return;
  madeEmpty_ = true;
  madeDevice_ = made.st_dev;
  madeInode_ = made.st_ino;
}

bool OutputFile::open(const std::string& path, std::string& why) {
  discard();
  path_ = path;
  if (const int own = ownDescriptorNamed(path); own >= 0) {
    struct stat info {};
    if (::fstat(own, &info) == 0 && S_ISREG(info.st_mode)) {
      // A regular file the program was handed as one of its descriptors:
      // written through that descriptor, in place, from where it stands (at
      // the end for one opened to append), as a shell's ">&N" would.
      const int flags = ::fcntl(own, F_GETFL);
      if (flags < 0 || (flags & O_PATH) != 0 || (flags & O_ACCMODE) == O_RDONLY) return fail(EBADF, why);
      fd_ = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
      return fd_ >= 0 || fail(errno, why);
    }
  }
  // Until the empty file a link leads to is pending removal with the
  // temporary one, the ending signals wait.
  std::optional<EndingSignalsHeld> held;
  // The kernel follows the links, refusing those it protects.
  int place = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (place < 0 && errno == ENOENT) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
      if (errno != ENOENT) return fail(errno, why);
      // Nothing there: a new file beside it.
      const std::string folder = folderOf(path);
      const int fd = openFolder(folder);
      if (fd < 0) return fail(errno, why);
      return startReplacing(fd, path.substr(folder.size()), nullptr, why);
    }
    if (S_ISLNK(entry.st_mode)) {
      // A link to no file yet: the kernel makes the file it leads to, for
      // the complete one to replace.
      held.emplace();
      place = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
      if (place >= 0) noteMadeEmpty(place);
      if (!madeEmpty_) held.reset();
    } else {
      errno = ENOENT;
    }
  }
  if (place < 0) return fail(errno, why);
  return replaceOpened(place, why);
}

bool OutputFile::replaceOpened(int place, std::string& why) {
  struct stat info {};
  if (::fstat(place, &info) != 0) {
    const int error = errno;
    ::close(place);
    return fail(error, why);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(place);
    return fail(EISDIR, why);
  }
  if (!S_ISREG(info.st_mode)) {
    // A device, a pipe or a socket: written in place, as it is.
    int error = 0;
    fd_ = reopenForWriting(place, info, path_, error);
    ::close(place);
    if (fd_ < 0) return fail(error, why);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  // A regular file: replaced in the folder that holds it, found by a name
  // that still leads to it.
  for (const FoundName& name : namesOf(place, path_)) {
    const std::string folder = folderOf(name.path);
    const int fd = name.withoutLinks ? openFolderWithoutLinks(folder) : openFolder(folder);
    if (fd < 0) continue;
    struct stat there {};
    std::string base = name.path.substr(folder.size());
    if (!base.empty() && ::fstatat(fd, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(there, info)) {
      ::close(place);
      folder_ = fd;
      base_ = std::move(base);
      return replaceIfWritable(info, why);
    }
    ::close(fd);
  }
  ::close(place);
  return fail(changedMeanwhile, why);
}

bool OutputFile::replaceIfWritable(const struct stat& found, std::string& why) {
  // Replaced only where the kernel would let the file be written: opened
  // for writing as a shell's redirection opens it, creating it if it has
  // gone (so that the kernel's rules for files of others in shared folders
  // apply), but without following a link or changing it.
  const int fd = ::openat(folder_, base_.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno == ELOOP ? changedMeanwhile : errno, why);
  struct stat opened {};
  const bool same = ::fstat(fd, &opened) == 0 && sameFile(opened, found);
  if (!same && opened.st_uid == ::geteuid()) noteMadeEmpty(fd);  // made now, it goes again
  ::close(fd);
  if (!same) return fail(changedMeanwhile, why);
  const Replaced replaced{found.st_mode, found.st_uid, found.st_gid};
  return startReplacing(folder_, base_, &replaced, why);
}

bool OutputFile::startReplacing(int folder, std::string name, const Replaced* replaced, std::string& why) {
  folder_ = folder;
  base_ = std::move(name);
  replacing_ = replaced != nullptr;
  if (replacing_) replaced_ = *replaced;
  // A new file is made with 0666 for the umask (and any default access
  // list of the folder) to take from; one that replaces another is private
  // until it is complete and has the owner and the mode of that one. Room
  // in a name of 255 bytes for the dots and the suffix.
  const std::string stem = "." + base_.substr(0, 200) + ".";
  const EndingSignalsHeld held;
  for (int attempt = 0;; ++attempt) {
    std::string temporary = stem + unpredictableSuffix();
    const int fd =
        ::openat(folder_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                 replacing_ ? 0600 : 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(temporary);
      removeOnEndingSignals(folder_, temporary_, madeEmpty_ ? base_ : std::string(),
                            {madeDevice_, madeInode_});
      return true;
    }
    if ((errno != EEXIST && errno != EINTR) || attempt == 100) return fail(errno, why);
  }
}

bool OutputFile::write(std::span<const std::uint8_t> bytes, std::string& why) {
  if (fd_ < 0) return fail(EBADF, why);
  const SizeLimitAsFailure sizeLimit;
  const int error = writeAll(fd_, bytes);
  return error == 0 || fail(error, why);
}

bool OutputFile::commit(std::string& why) {
  if (fd_ < 0) return fail(EBADF, why);
  if (replacing_) {
    // Owner first: a change of owner clears the set-id bits. Only the
    // permission bits are kept, and both are as far as the user's rights go.
    if (replaced_.owner != ::geteuid() || replaced_.group != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, replaced_.owner, replaced_.group);
    }
    [[maybe_unused]] const int ignored = ::fchmod(fd_, replaced_.mode & 0777);
  }
  const int error = closeChecked(fd_);
  fd_ = -1;
  if (error != 0) return fail(error, why);
  if (!temporary_.empty()) {
    const EndingSignalsHeld held;
    if (::renameat(folder_, temporary_.c_str(), folder_, base_.c_str()) != 0) return fail(errno, why);
    if (pendingFolder == folder_) keepOnEndingSignals();
    temporary_.clear();
  }
  madeEmpty_ = false;
  discard();
  return true;
}

bool writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& why) {
  OutputFile file;
  return file.open(path, why) && file.write(bytes, why) && file.commit(why);
}

}  // namespace dialclock
