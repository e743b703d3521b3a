// The output file while it is being written: what the signals that end a
// program leave of it. Each case runs in a child, which the signal ends.
#include "system/file_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

  // Opens the output and writes part of it in a child, which then gets sig
  // (with its disposition as given) and, if it lives on, completes the file.
  // The child's wait status.
  int signalledWhileWriting(int sig, void (*disposition)(int)) const {
    const std::string out = (folder_ / "out.png").string();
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

TEST_F(FileWriter, AnEndingSignalRemovesTheTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    const int status = signalledWhileWriting(sig, SIG_DFL);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(support::namesIn(folder_).empty());
  }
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
