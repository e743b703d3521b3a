// Where the clock's own programs are, and becoming one of them.
#include "system/own_programs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dialclock {

std::string ownProgramFolder() {
  std::array<char, PATH_MAX> self{};
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0 || self[0] != '/') return {};
  std::string path(self.data(), static_cast<std::size_t>(n));
  path.erase(path.rfind('/'));
  return path;
}

std::string ownProgramPath(std::string_view name) {
  const auto runnable = [](const std::string& path) {
    struct stat info {};
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
  };
  // Beside the running program (the build tree), or in the layout it was
  // installed with, wherever that was moved to.
  if (const std::string dir = ownProgramFolder(); !dir.empty()) {
    for (const char* place : {"/", "/../libexec/dialclock/", "/../../bin/"}) {
      std::string path = dir + place;
      path += name;
      if (runnable(path)) return path;
    }
  }
  // Where the installation puts them.
  for (const char* place : {DIALCLOCK_INSTALL_LIBEXECDIR "/", DIALCLOCK_INSTALL_BINDIR "/"}) {
    std::string path = place;
    path += name;
    if (runnable(path)) return path;
  }
  return {};
}

std::string becomeOwnProgram(std::string_view name, const std::vector<std::string>& arguments) {
  const std::string path = ownProgramPath(name);
  if (path.empty()) return std::string(name) + " is not installed";
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  return path + ": " + std::strerror(errno);
}

}  // namespace dialclock
