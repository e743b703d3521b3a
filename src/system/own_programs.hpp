// The clock's own programs (dialclock, dialclock-window): where they are,
// and becoming one of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dialclock {

// The folder of the running program, without the last '/'; empty without
// /proc.
std::string ownProgramFolder();
// The absolute path of one of the clock's own programs (dialclock,
// dialclock-window), as installed beside the running one or
// at the place fixed when it was built; empty when there is none. Never a
// name looked up in the current directory or the search path.
std::string ownProgramPath(std::string_view name);
// Becomes that program (execv) with these arguments; returns only when it
// cannot, with the reason.
std::string becomeOwnProgram(std::string_view name, const std::vector<std::string>& arguments);

}  // namespace dialclock
