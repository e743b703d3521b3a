// The real machine's clock, waking and dial file lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "system/dial_file.hpp"
#include "system/real_time.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;

// Runs each test in an empty directory of its own, with the data folders
// of the lookup inside it.
class DialFileTest : public ::testing::Test {
 protected:
  // The lookup depends on the process's current directory and environment, so both are saved here
  // before they are changed. Tests work in dir_/run. The folders home, first and second beside it
  // do not exist until writeData makes them.
  void SetUp() override {
    previous_ = fs::current_path();
    // The process id and test name keep tests running at the same time in folders of their own;
    // the remove_all below clears what an interrupted run may have left.
    dir_ = fs::temp_directory_path() / ("dialclock_files_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
    fs::current_path(dir_ / "run");
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv may invalidate getenv's pointer. nullopt
      // records a variable that was unset, so that TearDown unsets it again instead of setting it
      // to an empty text.
      savedVariables_.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }
    setenv("XDG_DATA_HOME", (dir_ / "home").c_str(), 1);
    // The middle entry is deliberately not an absolute path: the lookup has to skip it, which the
    // test of the not-found line checks.
    setenv("XDG_DATA_DIRS", (dir_ / "first").string().append(":relative:").append(dir_ / "second").c_str(),
           1);
  }
  void TearDown() override {
    for (const auto& [name, value] : savedVariables_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // The process must leave dir_ before it is removed. Otherwise the next SetUp would ask for the
    // current path while standing in a deleted folder, and fs::current_path would throw.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  // A file in the data folder of the lookup under dir_/place.
  void writeData(const std::string& place, const std::string& name, const std::string& content) const {
    fs::create_directories(dir_ / place / "dialclock");
    writeFile((dir_ / place / "dialclock" / name).string(), content);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables_;
  // A bare name lands in the current directory, dir_/run, which is the first place searched. An
  // existing file of that name is overwritten.
  static void writeFile(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  // Reads to the end, which is a count of 0 without an error. The seven-byte buffer makes longer
  // contents take several reads: the 14 bytes of "exact contents" need at least two before the one
  // that finds the end. An error fails the test and also ends the loop, so it cannot spin.
  static std::string readAll(InputFile& file) {
    std::string all;
    std::array<std::uint8_t, 7> buffer{};
    for (;;) {
      const InputFile::Read r = file.read(buffer);
      EXPECT_EQ(r.error, FileError::None);
      if (r.count == 0 || r.error != FileError::None) return all;
      all.append(reinterpret_cast<const char*>(buffer.data()), r.count);
    }
  }
  fs::path previous_, dir_;
};

TEST_F(DialFileTest, ExactNameIsRead) {
  writeFile("ZORLEK.4BL", "exact contents");
  // Starts as an error so that the check below proves a successful open sets it to None.
  FileError error = FileError::MediaError;
  auto file = openDialFile("ZORLEK.4BL", error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, FileError::None);
  EXPECT_EQ(readAll(*file), "exact contents");
}

TEST_F(DialFileTest, OneEntryMatchingIgnoringCaseIsUsed) {
  writeFile("zorlek.4bl", "lower");
  FileError error = FileError::None;
  auto file = openDialFile("ZORLEK.4BL", error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(*file), "lower");
}

TEST_F(DialFileTest, TheExactNameWinsOverOthersIgnoringCase) {
  // Both entries match when case is ignored, which alone would be ambiguous; the exact name
  // settles it. The two are separate files only on a file system that tells case apart.
  writeFile("Zorlek.4bl", "other");
  writeFile("ZORLEK.4BL", "exact");
  FileError error = FileError::None;
  auto file = openDialFile("ZORLEK.4BL", error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(*file), "exact");
}

TEST_F(DialFileTest, MissingOrAmbiguousIsNotFound) {
  FileError error = FileError::None;
  EXPECT_EQ(openDialFile("ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotFound);
  writeFile("zorlek.4bl", "a");
  writeFile("Zorlek.4bl", "b");
  // Reset before each call, so that a NotFound left by the call before cannot satisfy the next
  // check.
  error = FileError::None;
  EXPECT_EQ(openDialFile("ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotFound);
  // Only bare names are looked up ignoring case.
  fs::create_directories("sub");
  writeFile("sub/zorlek.4bl", "c");
  error = FileError::None;
  EXPECT_EQ(openDialFile("sub/ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotFound);
}

TEST_F(DialFileTest, ThePlacesAreSearchedInTurnAndTheFirstThatHasItWins) {
  // Folds the outcome into one text, either the file's content or "error" with the code's number,
  // so that each step below is a single comparison.
  const auto opened = [] {
    FileError error = FileError::None;
    auto file = openDialFile("ZORLEK.4BL", error);
    if (!file) return "error " + std::to_string(static_cast<int>(error));
    return readAll(*file);
  };
  // The places are filled from the last searched to the first, so each new file has to win over
  // those already there.
  writeData("second", "ZORLEK.4BL", "second");
  EXPECT_EQ(opened(), "second");
  // The order of places counts before exactness: a match in another case in an earlier folder
  // beats the exact name in a later one.
  writeData("first", "zorlek.4bl", "first, another case");
  EXPECT_EQ(opened(), "first, another case");
  writeData("home", "ZORLEK.4BL", "home");
  EXPECT_EQ(opened(), "home");
  writeFile("zorlek.4bl", "current directory");
  EXPECT_EQ(opened(), "current directory");
  // A place with two case variants and no exact name has none; one whose
  // entry cannot be read ends the search with its error.
  writeFile("Zorlek.4bl", "current directory");
  EXPECT_EQ(opened(), "home");
  fs::remove(dir_ / "home" / "dialclock" / "ZORLEK.4BL");
  // A folder now has the file's name. The places first and second still hold readable files, so
  // getting the error shows that the search stopped here.
  fs::create_directories(dir_ / "home" / "dialclock" / "ZORLEK.4BL");
  EXPECT_EQ(opened(), "error " + std::to_string(static_cast<int>(FileError::MediaError)));
  // The later places take bare names only.
  FileError error = FileError::None;
  // The current directory holds only the two case variants, and the slash rules out matching them.
  // Had the later places been asked, the folder in home would have given MediaError instead of
  // NotFound.
  EXPECT_EQ(openDialFile("./ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotFound);
}

TEST_F(DialFileTest, TheLineForAMissingFileNamesEveryPlace) {
  const std::string line = dialNotFoundLine("dialclock", "ZORLEK.4BL");
  // rfind with position 0 can only match at the start, so a result of 0 means that the line begins
  // with this text. The closing comma shows that more places follow the variables' folders.
  EXPECT_EQ(line.rfind("dialclock: ZORLEK.4BL is in none of: the current directory, " +
                           (dir_ / "home").string() + "/dialclock, " + (dir_ / "first").string() +
                           "/dialclock, " + (dir_ / "second").string() + "/dialclock, ",
                       0),
            0U)
      << line;
  EXPECT_EQ(line.find("relative"), std::string::npos) << line;
  EXPECT_NE(line.find(DIALCLOCK_INSTALLED_DATA), std::string::npos) << line;
}

TEST(DialFolders, FollowTheVariablesAndTheInstallation) {
  struct Case {
    const char* name;
    DialFolderSources sources;
    std::vector<std::string> folders;
  };
  const std::string fixed = "/opt/dc/share/dialclock";
  // The expected order is the user's folder, the list's entries in turn, the share folder
  // belonging to the program's place, then the fixed one. A program in /usr/libexec/dialclock
  // gives /usr/share/dialclock, and one in /opt/dc/bin gives the fixed folder again, which is
  // listed once. Trailing slashes are dropped before folders are compared, so /usr/share and
  // /usr/share/ count as one.
  const Case cases[] = {
      {"defaults, the clock in PREFIX/bin",
       {"", "/home/u", "", "/opt/dc/bin", fixed},
       {"/home/u/.local/share/dialclock", "/usr/local/share/dialclock", "/usr/share/dialclock", fixed}},
      {"the variables, a helper in PREFIX/libexec/dialclock",
       {"/data/home/", "/home/u", "/a:/b/", "/usr/libexec/dialclock", fixed},
       {"/data/home/dialclock", "/a/dialclock", "/b/dialclock", "/usr/share/dialclock", fixed}},
      {"relative and empty entries do not count",
       {"data", "/home/u", "here::/a:rel/x", "/somewhere/bin", ""},
       {"/home/u/.local/share/dialclock", "/a/dialclock", "/somewhere/share/dialclock"}},
      {"no home, a build tree, no /proc", {"", "", "/a", "/src/build/src/programs", ""}, {"/a/dialclock"}},
      {"a program in /bin", {"", "", "/usr/share", "/bin", ""}, {"/usr/share/dialclock", "/share/dialclock"}},
      {"each folder once",
       {"/usr/share", "", "/usr/share:/usr/share/", "/usr/bin", "/usr/share/dialclock"},
       {"/usr/share/dialclock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dialFolders(c.sources), c.folders);
  }
}

TEST(DialFolders, AHugeListKeepsTheFirstOfEachInOrder) {
  // The fixed folder equals the one made from the first entry, so it must not turn up a second
  // time at the end.
  DialFolderSources sources{"", "", "", "", "/d/0/dialclock"};
  std::vector<std::string> expected;
  constexpr int entries = 20'000;
  for (int i = 0; i < entries; ++i) {
    const std::string folder = "/d/" + std::to_string(i);
    // Each folder goes in twice, the second time with a slash: for 3 this adds "/d/3:/d/3/:" but
    // only one expected folder, /d/3/dialclock. That makes 40,000 entries for 20,000 results.
    sources.dataDirs.append(folder).append(":").append(folder).append("/:");
    expected.push_back(folder + "/dialclock");
  }
  sources.dataDirs += "/d/7//";
  EXPECT_EQ(dialFolders(sources), expected);
}

TEST_F(DialFileTest, EntriesThatAreNoFileFail) {
  fs::create_directories("ZORLEK.4BL");
  FileError error = FileError::None;
  EXPECT_EQ(openDialFile("ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::MediaError);

  // A socket cannot be opened at all: the device is not there.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // bind creates the entry in the current directory. The short relative name fits sun_path, which
  // a full path below the temporary folder might not. Closing the socket leaves the entry behind
  // for TearDown to remove.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "SOCKET.4BL");
  ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  error = FileError::None;
  EXPECT_EQ(openDialFile("SOCKET.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotReady);
  close(s);

  // A name whose leading part is a file.
  writeFile("PLAIN", "x");
  error = FileError::None;
  EXPECT_EQ(openDialFile("PLAIN/ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotFound);
}

TEST_F(DialFileTest, PipeThatDeliversNothingIsNotReadyInsteadOfHanging) {
  ASSERT_EQ(mkfifo("ZORLEK.4BL", 0600), 0);
  FileError error = FileError::None;
  // An ordinary open of a pipe for reading waits until a writer comes. Here the open succeeds
  // without one, and the missing data is reported only by the read.
  auto file = openDialFile("ZORLEK.4BL", error);  // no writer: must not block
  ASSERT_NE(file, nullptr);
  std::array<std::uint8_t, 16> buffer{};
  EXPECT_EQ(file->read(buffer).error, FileError::NotReady);
}

TEST_F(DialFileTest, PipeWithDataIsRead) {
  ASSERT_EQ(mkfifo("ZORLEK.4BL", 0600), 0);
  FileError error = FileError::None;
  auto file = openDialFile("ZORLEK.4BL", error);
  ASSERT_NE(file, nullptr);
  {
    // Opening a pipe for writing waits for a reader, so the file has to be open first. The block
    // closes the writer before readAll starts; the five bytes stay in the pipe, and the read after
    // them finds the end.
    std::ofstream writer("ZORLEK.4BL", std::ios::binary);
    writer << "piped";
  }
  EXPECT_EQ(readAll(*file), "piped");
}

TEST_F(DialFileTest, APipeHasOneLimitForTheWholeFileNotForEachRead) {
  ASSERT_EQ(mkfifo("ZORLEK.4BL", 0600), 0);
  FileError error = FileError::None;
  // The last argument is the limit in milliseconds. At one byte every 50 ms only a handful of the
  // 40 can arrive within 300 ms, whereas a limit starting afresh at each read would let all of
  // them through.
  auto file = openFileAt("ZORLEK.4BL", error, {}, 300);
  ASSERT_NE(file, nullptr);
  // A byte every 50 ms for two seconds: each read is quick, the whole is not.
  constexpr int bytes = 40;
  std::thread writer([] {
    const int fd = open("ZORLEK.4BL", O_WRONLY);
    for (int i = 0; i < bytes && fd >= 0; ++i) {
      if (write(fd, "x", 1) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd >= 0) close(fd);
  });
  std::size_t got = 0;
  FileError last = FileError::None;
  std::array<std::uint8_t, 16> buffer{};
  for (;;) {
    const InputFile::Read r = file->read(buffer);
    got += r.count;
    last = r.error;
    if (r.count == 0 || r.error != FileError::None) break;
  }
  // The file must still be held here: once a pipe has no reader, a write raises SIGPIPE, which by
  // default would end the whole test process.
  writer.join();  // what it still sends fits in the pipe
  EXPECT_EQ(last, FileError::NotReady);
  EXPECT_LT(got, static_cast<std::size_t>(bytes));
}

TEST_F(DialFileTest, TheWatchedDescriptorEndsASlowRead) {
  ASSERT_EQ(mkfifo("ZORLEK.4BL", 0600), 0);
  std::array<int, 2> ending{};
  ASSERT_EQ(pipe(ending.data()), 0);
  // A type of the test's own, so that only the watch's callback can satisfy EXPECT_THROW.
  struct Ended {};
  int calls = 0;
  // When the descriptor becomes readable during a read, the callback is run, and what it throws
  // passes out of read to the caller.
  const ReadWatch watch{ending[0], [&] {
                          ++calls;
                          throw Ended{};
                        }};
  FileError error = FileError::None;
  // A limit far off: only the watch can end the read early.
  auto file = openFileAt("ZORLEK.4BL", error, watch, 600'000);
  ASSERT_NE(file, nullptr);
  // The byte is there before the read begins, so the test needs no second thread. The dial's own
  // pipe stays without data.
  ASSERT_EQ(write(ending[1], "s", 1), 1);
  std::array<std::uint8_t, 16> buffer{};
  EXPECT_THROW(file->read(buffer), Ended);
  EXPECT_EQ(calls, 1);
  close(ending[0]);
  close(ending[1]);
}

TEST(LocalTime, ZoneChangesAreSeenAtOnce) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved == nullptr ? "" : saved;
  setenv("TZ", "UTC0", 1);
  const TimeOfDay utc = readTimeOfDay();
  // In a POSIX zone text the offset is what must be added to local time to get UTC, so minus five
  // lies east. The test does not call tzset; the reading itself has to notice the change.
  setenv("TZ", "EAST-5", 1);  // five hours ahead
  const TimeOfDay east = readTimeOfDay();
  const std::time_t now = std::time(nullptr);
  std::tm broken{};
  gmtime_r(&now, &broken);
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", previous.c_str(), 1);
  }
  // The reads are a moment apart; an hour may turn between them.
  const int utcMinutes = utc.hours * 60 + utc.minutes, eastMinutes = east.hours * 60 + east.minutes;
  // Brings the difference into 0 to 1439 across midnight. With UTC at 22:10 and the east at 03:10,
  // 190 - 1330 is -1140, and adding 1440 gives 300. It is 301 when a minute turns between the two
  // reads.
  const int difference = ((eastMinutes - utcMinutes) % 1440 + 1440) % 1440;
  EXPECT_TRUE(difference == 300 || difference == 301) << difference;
  EXPECT_GE(utc.hundredths, 0);
  EXPECT_LT(utc.hundredths, 100);
  // The comparison time is taken after the reading, so its hour may be one further on; the
  // remainder lets 23 be followed by 0.
  EXPECT_TRUE(utc.hours == broken.tm_hour || (utc.hours + 1) % 24 == broken.tm_hour);
  const CalendarDate date = readDate();
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
}

// A clock that stands still at one instant and has no timer.
class StillClock final : public RealTimeClock {
 public:
  explicit StillClock(timespec at) : at_(at) {}
  timespec now() override { return at_; }
  int createTimer() override { return -1; }
  int setTimer(int, int, const itimerspec&) override { return -1; }
  ssize_t readTimer(int, std::uint64_t&) override { return -1; }

 private:
  timespec at_;
};

TEST(LocalTime, TimeAheadIsTheLocalTimeOfThatInstant) {
  struct Case {
    const char* zone;
    int month, day, hours, minutes, seconds, hundredths;  // UTC in 2028
    // In hundredths of a second, as are the times given to the waker below.
    std::int32_t ahead;
    TimeOfDay expected;
  };
  // The offset must be the one in force at the later instant. In the second row 00:59:59.70 UTC
  // plus 0.50 s is 01:00:00.20 UTC, when Berlin is back at one hour ahead: 02:00:00.20. Adding to
  // the local reading would give 03:00:00.20. Past midnight the hours run on to 24 instead of
  // returning to 0, so the result still sorts after the present time.
  const std::vector<Case> cases = {
      {"Europe/Berlin", 3, 26, 0, 59, 59, 50, 50, {3, 0, 0, 0}},          // into summer time
      {"Europe/Berlin", 10, 29, 0, 59, 59, 70, 50, {2, 0, 0, 20}},        // out of it
      {"Australia/Lord_Howe", 9, 30, 15, 29, 59, 50, 50, {2, 30, 0, 0}},  // half an hour on
      {"Australia/Lord_Howe", 4, 1, 14, 59, 59, 99, 50, {1, 30, 0, 49}},  // half an hour back
      {"Europe/Berlin", 6, 1, 21, 59, 59, 80, 50, {24, 0, 0, 30}},        // into the next day
      {"Europe/Berlin", 6, 1, 21, 59, 59, 80, 0, {23, 59, 59, 80}},
  };
  const char* saved = std::getenv("TZ");
  const std::string previous = saved == nullptr ? "" : saved;
  for (const Case& c : cases) {
    using namespace std::chrono;
    // sys_days counts days from 1970 in UTC, so the instant does not depend on the TZ in force
    // while it is built.
    const sys_days date{year{2028} / month{static_cast<unsigned>(c.month)} /
                        day{static_cast<unsigned>(c.day)}};
    timespec at{};
    at.tv_sec = static_cast<std::time_t>(date.time_since_epoch().count() * 86'400LL +
                                         (c.hours * 60LL + c.minutes) * 60 + c.seconds);
    at.tv_nsec = c.hundredths * 10'000'000L;
    StillClock clock(at);
    setenv("TZ", c.zone, 1);
    EXPECT_EQ(readTimeOfDayAhead(c.ahead, clock), c.expected) << c.zone << " " << c.month << "-" << c.day;
  }
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", previous.c_str(), 1);
  }
}

// Only looks at the descriptor and takes nothing from it, so a due waker stays ready until
// acknowledge is called. A timeout gives false.
bool readyWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

TEST(RealTimeWaker, WakesWhenDueAndNotBefore) {
  RealTimeWaker waker;
  waker.arm(6000);  // a minute
  EXPECT_FALSE(readyWithin(waker.fd(), 50));
  // This is 20 ms. The five seconds allowed leave room for a loaded machine, yet are far short of
  // the minute, so passing proves that the earlier setting is gone.
  waker.arm(2);  // re-arming replaces the minute
  EXPECT_TRUE(readyWithin(waker.fd(), 5000));
  waker.acknowledge();
  // Quiet after the acknowledgement: one arm gives one wake, not a repeating one.
  EXPECT_FALSE(readyWithin(waker.fd(), 50));
  waker.arm(0);  // a moment already here wakes at once
  EXPECT_TRUE(readyWithin(waker.fd(), 5000));
  waker.acknowledge();
  // A moment already past counts as due, just as zero does.
  waker.arm(-5);
  EXPECT_TRUE(readyWithin(waker.fd(), 5000));
}

}  // namespace
}  // namespace dialclock
