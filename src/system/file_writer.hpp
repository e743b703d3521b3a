// Files written whole: the tools' outputs and the window's dumps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dialclock {

// Writes bytes as the file at path:
//  - a symbolic link is followed, and what it names is written; the link
//    stays;
//  - an existing file that is not a regular file (a device, a pipe) is
//    written in place, never replaced;
//  - anything else goes to a new file of an unpredictable name in the same
//    folder, renamed into place only when complete. It takes the mode of the
//    file it replaces, or 0666 less the umask.
// False with a reason naming path on failure; no temporary file is left.
bool writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& why);

// Writes all of bytes to fd, going on after interruptions; 0 or the errno
// of the failure.
int writeAll(int fd, std::span<const std::uint8_t> bytes);

}  // namespace dialclock
