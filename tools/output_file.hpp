// The tools' output: files named by the user (written as
// system/file_writer.hpp writes them), standard output, and the outcome of
// a tool's run.
#pragma once

#include <functional>
#include <string_view>

#include "system/file_writer.hpp"

namespace dialclock {

// Runs a tool's main, its std::cout going to standard output through a
// buffer that keeps the reason of a failed write. Out of memory or any other
// exception ends the tool with one line on standard error and status 1, and
// so does standard output that could not be written.
int runTool(std::string_view program, const std::function<int()>& main);

}  // namespace dialclock
