// The clock runs only programs it installed: with no /proc to say where the
// running program lies (a chroot, a sandbox), programs of the same names in
// the current directory, the dial's folder, are never run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/test_files.hpp"
#include "system/own_programs.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;

constexpr int cannotHideProc = 77;

bool writeTo(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// A private mount namespace (in a user namespace of its own when not root)
// whose /proc is an empty folder; nothing reaches the machine's mounts.
bool hideProc() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!writeTo("/proc/self/setgroups", "deny") ||
        !writeTo("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeTo("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Runs body in a child process without /proc, in dir; its exit status, or
// cannotHideProc.
int withoutProc(const fs::path& dir, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (!hideProc() || chdir(dir.c_str()) != 0) _exit(cannotHideProc);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class OwnPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dialclock_own_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Programs of the helpers' names that leave a mark when run.
    for (const char* name : {"dialclock", "dialclock-window"}) {
      const fs::path path = dir_ / name;
      std::ofstream(path) << "#!/bin/sh\ntouch '" << (dir_ / "ran").string() << "'\n";
      fs::permissions(path, fs::perms::owner_all);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  [[nodiscard]] bool ranOne() const { return fs::exists(dir_ / "ran"); }
  fs::path dir_;
};

TEST_F(OwnPrograms, NoneIsTakenFromTheCurrentDirectory) {
  const int status = withoutProc(dir_, [] {
    for (const char* name : {"dialclock", "dialclock-window"}) {
      const std::string path = ownProgramPath(name);
      if (!path.empty() && path.front() != '/') return 2;
    }
    return 0;
  });
  if (status == cannotHideProc) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0) << "2: a relative path";
}

TEST_F(OwnPrograms, TheWindowIsNotTakenFromTheCurrentDirectory) {
  // The sanitizers' runtime cannot start without /proc.
  if (support::underAddressSanitizer) GTEST_SKIP() << "the sanitized clock needs /proc";
  const int status = withoutProc(dir_, [] {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("DIALCLOCK_DISPLAY", "window", 1);
    setenv("DISPLAY", ":1999", 1);
    execl(DIALCLOCK_CLOCK_PROGRAM, "dialclock", static_cast<char*>(nullptr));
    return 4;
  });
  if (status == cannotHideProc) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_FALSE(ranOne()) << "a dialclock-window in the current directory was run";
  EXPECT_EQ(status, 1) << "without its window program the clock refuses the window";
}

}  // namespace
}  // namespace dialclock
