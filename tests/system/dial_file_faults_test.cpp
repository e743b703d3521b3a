// The dial file as a hostile machine can present it, through the real file
// lookup and the clock's own loader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "system/dial_file.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;

// Counts what the loader takes from a file.
class CountingFile final : public InputFile {
 public:
  explicit CountingFile(std::unique_ptr<InputFile> inner) : inner_(std::move(inner)) {}
  Read read(std::span<std::uint8_t> buffer) override {
    const Read r = inner_->read(buffer);
    bytes += r.count;
    return r;
  }
  std::size_t bytes = 0;

 private:
  std::unique_ptr<InputFile> inner_;
};

class DialFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("dialclock_faults_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // Loads ZORLEK.4BL from the current directory as the clock does; the
  // failure code, or 0 when it loads.
  static int load(std::size_t* bytesRead = nullptr) { return loadFrom(dialFolders(), bytesRead); }
  // The same with these places after the current directory.
  static int loadFrom(const std::vector<std::string>& folders, std::size_t* bytesRead = nullptr) {
    FileError error = FileError::None;
    std::unique_ptr<InputFile> file = openDialFile(dialPictureName, error, {}, folders);
    if (!file) return error == FileError::NotFound ? 53 : error == FileError::NotReady ? 71 : 72;
    CountingFile counting(std::move(file));
    GraphicsScreen screen;
    setMode(screen, 1);
    int status = 0;
    try {
      loadMemoryImage(screen, counting);
    } catch (const Failure& f) {
      status = static_cast<int>(f.code());
    }
    if (bytesRead != nullptr) *bytesRead = counting.bytes;
    return status;
  }

  fs::path previous_, dir_;
};

TEST_F(DialFaults, ALinkToSomethingHugeIsReadOnlyAsFarAsItsHeaderSays) {
  // A sparse file of 8 GiB that starts with a whole-screen header.
  const std::string huge = (dir_ / "huge.bin").string();
  {
    std::ofstream out(huge, std::ios::binary);
    const auto header = memoryImageHeader(screenMemorySegment, 0, pixelStoreSize);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
  }
  ASSERT_EQ(::truncate(huge.c_str(), 8LL << 30), 0);
  fs::create_symlink(huge, "ZORLEK.4BL");
  std::size_t bytesRead = 0;
  EXPECT_EQ(load(&bytesRead), 0);
  // The header and 16,384 data bytes, in whole 128-byte blocks.
  EXPECT_EQ(bytesRead, 16512u);
}

TEST_F(DialFaults, ALinkToAnEndlessDeviceIsRefusedAtItsFirstByte) {
  fs::create_symlink("/dev/zero", "ZORLEK.4BL");
  std::size_t bytesRead = 0;
  EXPECT_EQ(load(&bytesRead), 54);
  EXPECT_LE(bytesRead, 128u);
}

TEST_F(DialFaults, AFileWithoutReadPermissionIsADriveFault) {
  {
    std::ofstream out("ZORLEK.4BL", std::ios::binary);
    out << std::string(7 + 16384, '\0');
  }
  fs::permissions("ZORLEK.4BL", fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(load(), 72);
    return;
  }
  // Root reads anything: look as an unprivileged user does.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(load());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 72);
}

TEST_F(DialFaults, ADirectoryIsADriveFault) {
  fs::create_directory("ZORLEK.4BL");
  EXPECT_EQ(load(), 72);
}

TEST_F(DialFaults, AFolderThatCannotBeSearchedDoesNotHaveTheFile) {
  const auto picture = [](const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    const auto header = memoryImageHeader(screenMemorySegment, 0, pixelStoreSize);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out << std::string(pixelStoreSize, '\0');
  };
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::create_directories(dir_ / "good");
  picture(dir_ / "good" / "ZORLEK.4BL");
  // Locked and listed only: no one but root may search them, and the
  // listed one shows its entry under another case.
  fs::create_directories(dir_ / "locked");
  picture(dir_ / "locked" / "ZORLEK.4BL");
  fs::create_directories(dir_ / "listed");
  picture(dir_ / "listed" / "zorlek.4bl");
  std::ofstream(dir_ / "plain") << "x";
  fs::create_symlink(dir_ / "loop", dir_ / "loop");
  // A file that is there and cannot be read is a failure, not a miss.
  fs::create_directories(dir_ / "unreadable");
  picture(dir_ / "unreadable" / "ZORLEK.4BL");
  fs::permissions(dir_ / "unreadable" / "ZORLEK.4BL", fs::perms::none);
  fs::permissions(dir_ / "locked", fs::perms::none);
  fs::permissions(dir_ / "listed", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const struct {
    const char* first;
    int status;
  } cases[] = {
      {"locked", 0}, {"listed", 0}, {"plain/dialclock", 0}, {"loop/dialclock", 0}, {"unreadable", 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::vector<std::string> folders{(dir_ / c.first).string(), (dir_ / "good").string()};
    if (::geteuid() != 0) {
      EXPECT_EQ(loadFrom(folders), c.status);
      continue;
    }
    // Root searches anything: look as an unprivileged user does.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(loadFrom(folders));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
  fs::permissions(dir_ / "locked", open);
  fs::permissions(dir_ / "listed", open);
}

}  // namespace
}  // namespace dialclock
