// The dial file on the real machine: the places it is looked for in, its
// opening and reading within a time limit, and the lines that say why a
// file cannot be used.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace dialclock {

// How long a pipe or device may take to deliver the whole dial file.
inline constexpr int dialReadLimitMs = 2000;

// What a slow read watches besides its file: a descriptor (the ending
// signals, say) whose readiness calls onReady, which throws to end the read
// or returns to go on.
struct ReadWatch {
  int fd = -1;
  std::function<void()> onReady;
};

// Where dialFolders() come from: the variables (unset and empty alike) and
// the folder of the running program.
struct DialFolderSources {
  std::string dataHome;  // XDG_DATA_HOME
  std::string home;      // HOME
  std::string dataDirs;  // XDG_DATA_DIRS
  std::string programFolder;
  std::string installedFolder;  // the one fixed when the clock was built
};
// The folders the dial file is looked for in after the current directory,
// each once, in order: $XDG_DATA_HOME/dialclock (by default
// $HOME/.local/share/dialclock), each $XDG_DATA_DIRS entry's dialclock (by
// default /usr/local/share and /usr/share), the installation's
// share/dialclock (from a program in bin/ or libexec/dialclock/), and the
// installed folder. Relative folders do not count.
std::vector<std::string> dialFolders(const DialFolderSources& sources);
std::vector<std::string> dialFolders();
// c in capitals, for the letters a to z; any other character as it is.
char foldCase(char c);
// The dial's folder fixed when the clock was built.
std::string installedDialFolder();

// Opens the dial file. A bare name is looked for in the current directory,
// then in each of dialFolders() in turn: in each place the entry of exactly
// that name, else the one entry that matches it ignoring case. A folder
// that cannot be searched has none. The first place that has one ends the
// search, also when it cannot be read; the error is NotFound when no place
// has one. A name with a '/' is opened as that path alone. On failure errno
// says why, as openFileAt leaves it.
std::unique_ptr<InputFile> openDialFile(std::string_view bareName, FileError& error,
                                        const ReadWatch& watch = {},
                                        const std::vector<std::string>& folders = dialFolders());

// The line for a bare name that no place has: "PROGRAM: NAME is in none of:
// the current directory, ...", naming the folders.
std::string dialNotFoundLine(std::string_view program, std::string_view bareName,
                             const std::vector<std::string>& folders = dialFolders());

// Opens a file by its path as the dial file is opened: a pipe or device is
// read within limitMs from the opening, all its reads together, a directory
// or other entry is a media error. On failure errno says why (EISDIR for a
// directory, ENOTSUP for another entry that is no file).
std::unique_ptr<InputFile> openFileAt(const std::string& path, FileError& error, const ReadWatch& watch = {},
                                      int limitMs = dialReadLimitMs);

// The device and inode of the file stat described, as InputFile::identity
// gives them.
InputFile::Identity fileIdentity(const struct stat& info);

// The system's error code nearest to a file error, for a host that gives
// no errno of its own: 0 for None.
int systemErrorFor(FileError error);
// The line for a file that cannot be used: "PROGRAM: PATH: " and the
// system's text for the error code, as "No such file or directory".
std::string fileRefusalLine(std::string_view program, std::string_view path, int code);

}  // namespace dialclock
