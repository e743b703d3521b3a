// The tools' output: files named by the user, standard output, and the
// outcome of a tool's run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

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

// Runs a tool's main, its std::cout going to standard output through a
// buffer that keeps the reason of a failed write. Out of memory or any other
// exception ends the tool with one line on standard error and status 1, and
// so does standard output that could not be written.
int runTool(std::string_view program, const std::function<int()>& main);

}  // namespace dialclock
