// Files written whole: the tools' outputs and the window's dumps.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>

namespace dialclock {

// An output file, opened as the kernel resolves its path (with the
// protections it gives to links in shared folders; what it refuses is a
// failure):
//  - /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N
//    naming a descriptor of the program that is open on a regular file is
//    written through that descriptor, in place, from its offset;
//  - an existing file that is not a regular file (a device, a pipe) is
//    written in place, never replaced; a pipe with no reader is waited for
//    as long as a slow dial file (2 s), then refused;
//  - a regular file the kernel lets the program open for writing, or
//    nothing yet, gets a new file of an unpredictable name in the folder of
//    the file the path leads to (a link stays), that is renamed into place
//    only when complete. It is private (0600) until then, when it takes the
//    owner and mode of the file it replaces as far as the user's rights go;
//    a new one gets 0666 less the umask. While it exists, SIGINT, SIGTERM
//    and SIGHUP that would end the program remove it first.
// A file size limit reached is a failed write ("File too large"), as any
// other. Every failure gives a reason naming the path; no temporary file is
// left, nor the empty file a link to no file yet made.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const std::string& path, std::string& why);
  bool write(std::span<const std::uint8_t> bytes, std::string& why);
  // Closes the file and puts it in place.
  bool commit(std::string& why);

 private:
  // What the new file takes from the one it replaces.
  struct Replaced {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
  };
  bool fail(int error, std::string& why);
  bool startReplacing(int folder, std::string name, const Replaced* replaced, std::string& why);
  bool replaceOpened(int fd, std::string& why);
  bool replaceIfWritable(const struct stat& found, std::string& why);
  // Notes the file fd is open on as made empty by us, if it is.
  void noteMadeEmpty(int fd);
  void discard();

  std::string path_;
  int fd_ = -1;            // what is written: the file itself, or the new one
  int folder_ = -1;        // the new file's folder, while there is one
  std::string base_;       // the name it takes there
  std::string temporary_;  // its own name there until then
  bool replacing_ = false;
  Replaced replaced_;
  bool madeEmpty_ = false;  // the file base_ names was made empty by open, and goes again
  std::uint64_t madeDevice_ = 0;
  std::uint64_t madeInode_ = 0;
};

// Writes bytes as the file at path, as OutputFile does. False with a reason
// naming path on failure.
bool writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& why);

// Writes all of bytes to fd, going on after interruptions; 0 or the errno
// of the failure.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace dialclock
