// The output file while it is being written: what the signals that end a
// program leave of it (each case runs in a child, which the signal ends),
// what the temporary file shows meanwhile, and the files it may not replace.
#include "system/file_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_files.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;

class FileWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-writer-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Opens the output (out.png, or what is named) and writes part of it in a
  // child, which then gets sig (with its disposition as given) and, if it
  // lives on, completes the file. The child's wait status.
  int signalledWhileWriting(int sig, void (*disposition)(int), const std::string& name = "out.png") const {
    const std::string out = (folder_ / name).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(sig, disposition);
      OutputFile file;
      std::string why;
      const std::vector<std::uint8_t> part(100, 7);
      if (!file.open(out, why) || !file.write(part, why)) ::_exit(125);
      ::kill(::getpid(), sig);
      ::_exit(file.write(part, why) && file.commit(why) ? 0 : 124);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return status;
  }

  fs::path folder_;
};

// What a child that runs as an ordinary user (nobody, when the test is
// root) makes of body: the text it gives, or "child failed".
std::string asOrdinaryUser(const std::function<std::string()>& body) {
  std::array<int, 2> channel{};
  if (::pipe(channel.data()) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(126);
    }
    const std::string said = body();
    ::_exit(::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 125);
  }
  ::close(channel[1]);
  std::string said;
  std::array<char, 256> part{};
  for (ssize_t n = 0; (n = ::read(channel[0], part.data(), part.size())) > 0;)
    said.append(part.data(), static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed";
  }
  return said;
}

mode_t permissions(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(FileWriter, AnEndingSignalRemovesTheTemporaryFile) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "through a link to no file yet" : "a new file");
    // The empty file the link leads to, made by opening it, goes too.
    if (throughLink) fs::create_symlink("target.png", folder_ / "link.png");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(sig);
      const int status = signalledWhileWriting(sig, SIG_DFL, throughLink ? "link.png" : "out.png");
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(support::namesIn(folder_),
                throughLink ? std::vector<std::string>{"link.png"} : std::vector<std::string>{});
    }
    fs::remove(folder_ / "link.png");
  }
}

TEST_F(FileWriter, TheTemporaryFileIsPrivateUntilItTakesTheReplacedOnesOwnerAndMode) {
  const fs::path out = folder_ / "out.png";
  const bool root = ::geteuid() == 0;
  for (const mode_t mode : {0644U, 0666U, 0750U}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    support::writeBytes(out, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(out.c_str(), mode), 0);
    if (root) {
      ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    OutputFile file;
    std::string why;
    ASSERT_TRUE(file.open(out.string(), why)) << why;
    ASSERT_TRUE(file.write(std::vector<std::uint8_t>(10, 7), why)) << why;
    const std::vector<std::string> names = support::namesIn(folder_);
    ASSERT_EQ(names.size(), 2U);
    struct stat temporary {};
    ASSERT_EQ(::stat((folder_ / names[0]).c_str(), &temporary), 0);
    EXPECT_EQ(temporary.st_mode & 07777, 0600U) << std::oct << temporary.st_mode;
    EXPECT_EQ(temporary.st_uid, ::geteuid());
    ASSERT_TRUE(file.commit(why)) << why;
    struct stat done {};
    ASSERT_EQ(::stat(out.c_str(), &done), 0);
    EXPECT_EQ(done.st_mode & 07777, mode);
    EXPECT_EQ(done.st_size, 10);
    if (root) {
      EXPECT_EQ(done.st_uid, 65534U);
      EXPECT_EQ(done.st_gid, 65534U);
    }
  }
}

TEST_F(FileWriter, AFileTheKernelWouldNotOpenForWritingIsNotReplaced) {
  // As an ordinary user, in a folder of that user's: a file of its own
  // that it may not write is refused, as a shell's "> file" refuses it.
  const fs::path mine = folder_ / "mine";
  fs::create_directory(mine);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(folder_.c_str(), 0711), 0);
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  }
  struct Case {
    mode_t mode;
    std::string said;
  };
  const fs::path out = mine / "out.png";
  const Case cases[] = {
      {0444, "cannot write " + out.string() + ": Permission denied|old"},
      {0400, "cannot write " + out.string() + ": Permission denied|old"},
      {0644, "written|new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode);
    const std::string said = asOrdinaryUser([&] {
      support::writeBytes(out, {'o', 'l', 'd'});
      if (::chmod(out.c_str(), c.mode) != 0) return std::string("no chmod");
      std::string why;
      const bool written = writeOutputFile(out.string(), std::vector<std::uint8_t>{'n', 'e', 'w'}, why);
      ::chmod(out.c_str(), 0600);
      return (written ? std::string("written") : why) + "|" + support::readText(out);
    });
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(permissions(out), 0600);
    EXPECT_EQ(support::namesIn(mine), std::vector<std::string>{"out.png"});
    fs::remove(out);
  }
}

TEST_F(FileWriter, AnotherUsersFileInASharedFolderIsReplacedWhereTheKernelLetsItBeWritten) {
  // The superuser writing over a file another user put in a shared folder
  // with the sticky bit: refused where the kernel protects such files
  // (fs.protected_regular), else replaced and left with that user's owner
  // and mode, as writing it in place would.
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's file takes the superuser";
  const fs::path shared = folder_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path out = shared / "out.png";
  support::writeBytes(out, {'o', 'l', 'd'});
  ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  std::string why;
  const bool written = writeOutputFile(out.string(), std::vector<std::uint8_t>{'n', 'e', 'w'}, why);
  const std::string protection = support::readText("/proc/sys/fs/protected_regular");
  if (!protection.empty() && protection != "0\n") {
    EXPECT_FALSE(written);
    EXPECT_EQ(why, "cannot write " + out.string() + ": Permission denied");
    EXPECT_EQ(support::readText(out), "old");
  } else {
    EXPECT_TRUE(written) << why;
    EXPECT_EQ(support::readText(out), "new");
  }
  struct stat after {};
  ASSERT_EQ(::stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534U);
  EXPECT_EQ(after.st_gid, 65534U);
  EXPECT_EQ(after.st_mode & 07777, 0640U);
  EXPECT_EQ(support::namesIn(shared), std::vector<std::string>{"out.png"});
}

TEST_F(FileWriter, ASignalTheProgramIgnoresLetsTheFileBeCompleted) {
  const int status = signalledWhileWriting(SIGHUP, SIG_IGN);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(support::namesIn(folder_), std::vector<std::string>{"out.png"});
  EXPECT_EQ(fs::file_size(folder_ / "out.png"), 200U);
}

TEST_F(FileWriter, AFileSizeLimitIsAFailedWriteThatLeavesNothing) {
  const std::string out = (folder_ / "out.png").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    std::string why;
    const std::vector<std::uint8_t> bytes(200, 7);
    if (writeOutputFile(out, bytes, why)) ::_exit(124);
    ::_exit(why == "cannot write " + out + ": File too large" ? 0 : 123);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(support::namesIn(folder_).empty());
}

}  // namespace
}  // namespace dialclock
