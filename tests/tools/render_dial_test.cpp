// dialclock-render finds and reads its dial picture as the clock does: the
// same lookup in the current directory, the same limits on pipes and
// devices, and the same failure for whatever stands at the name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"
#include "support/test_files.hpp"
#include "system/dial_file.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;
using support::Bytes;

const std::string renderTool = DIALCLOCK_RENDER_TOOL;
const std::string ourDial = DIALCLOCK_DIAL_PICTURE;

using support::readBytes;

using support::readText;

// The clock's own host for the dial file: the real lookup by bare name in
// the current directory, or the real file at a path, whose system error is
// kept when it cannot be opened.
class RealFileHost final : public ScriptedHost {
 public:
  explicit RealFileHost(std::string path)
      : ScriptedHost(LocalMoment::at(2026, 12, 22, 10, 0, 0)), path_(std::move(path)) {}
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    if (path_.empty()) return openDialFile(bareName, error);
    std::unique_ptr<InputFile> file = openFileAt(path_, error);
    if (!file) openErrno = errno;
    return file;
  }
  int openErrno = 0;

 private:
  std::string path_;
};

struct Outcome {
  int status = -1;  // -1: ended by a signal
  std::string out, err;
};

class RenderDial : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dialclock-render-dial-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
    fs::create_directory(root_ / "capture");
    // An unprivileged user must reach the work folder and write the screen there.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(dir_, fs::perms::all);
    // A copy of the tool the unprivileged user can reach, wherever the
    // build lies (a clone in a private folder, say).
    fs::copy_file(renderTool, root_ / "dialclock-render");
    fs::permissions(root_ / "dialclock-render", fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs body in a child in the work folder, without a controlling
  // terminal, as an unprivileged user when asked and the test is root; its
  // status and what it wrote. A child that hangs is ended after 60 s.
  Outcome inChild(bool unprivileged, const std::function<int()>& body) const {
    const fs::path out = root_ / "capture" / "stdout";
    const fs::path err = root_ / "capture" / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
      ::setsid();
      ::alarm(60);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      // The lookup's data folders are the test's own, and empty.
      ::setenv("XDG_DATA_HOME", (root_ / "data-home").c_str(), 1);
      ::setenv("XDG_DATA_DIRS", (root_ / "data-dirs").c_str(), 1);
      if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      ::_exit(body());
    }
    Outcome r;
    int raw = 0;
    if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) return r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readText(out);
    r.err = readText(err);
    return r;
  }

  // The clock's loader on the real file system: its failure code and line,
  // or 0 when the picture loads.
  Outcome clockLoads(const std::string& path, bool unprivileged) const {
    return inChild(unprivileged, [&] {
      RealFileHost host(path);
      auto program = std::make_unique<ClockProgram>();
      setMode(program->screen, 1);
      try {
        loadDialPicture(*program, host);
      } catch (const Failure& failure) {
        std::string line = std::string(failureLine(failure).view()) + "\n";
        // A file named that cannot be opened is named, with the reason.
        if (host.openErrno != 0)
          line += "dialclock-render: " + path + ": " + std::strerror(host.openErrno) + "\n";
        if (::write(2, line.data(), line.size()) < 0) return 126;
        return static_cast<int>(failure.code());
      }
      return 0;
    });
  }

  // The render tool with the dial at path (empty: looked up), saving the
  // screen as out (by default screen.bin in the work folder).
  Outcome render(const std::string& path, bool unprivileged, const fs::path& out = {}) const {
    const std::string tool = unprivileged ? (root_ / "dialclock-render").string() : renderTool;
    std::vector<std::string> args{tool, "--at", "2026-12-22 10:00:00", "--out",
                                  (out.empty() ? dir_ / "screen.bin" : out).string()};
    if (!path.empty()) args.insert(args.end(), {"--dial", path});
    return inChild(unprivileged, [&] {
      std::vector<char*> argv;
      argv.reserve(args.size() + 1);
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      return 127;
    });
  }

  // The render tool ends as the clock's loader does, found by the lookup
  // (path empty) or named with --dial, and with one of the codes.
  void expectAsTheClock(const std::string& path, const std::vector<int>& codes, bool unprivileged = false) {
    SCOPED_TRACE(path.empty() ? "looked up" : "--dial " + path);
    const Outcome clock = clockLoads(path, unprivileged);
    EXPECT_NE(std::find(codes.begin(), codes.end(), clock.status), codes.end())
        << "the clock gives " << clock.status << ": " << clock.err;
    const Outcome rendered = render(path, unprivileged);
    EXPECT_EQ(rendered.status, clock.status) << rendered.err;
    if (path.empty() && clock.status == 53) {
      // One more line: where the picture was looked for.
      const std::string places = "dialclock-render: ZORLEK.4BL is in none of: the current directory, " +
                                 (root_ / "data-home").string() + "/dialclock, " +
                                 (root_ / "data-dirs").string() + "/dialclock";
      EXPECT_EQ(rendered.err.rfind(clock.err + places, 0), 0U) << rendered.err;
      EXPECT_EQ(std::count(rendered.err.begin(), rendered.err.end(), '\n'), 2) << rendered.err;
    } else {
      EXPECT_EQ(rendered.err, clock.err);
    }
    if (clock.status == 0) {
      EXPECT_EQ(rendered.out, "Tuesday, December 22, 2026\n");
    }
    fs::remove(dir_ / "screen.bin");
  }

  [[nodiscard]] fs::path at(const std::string& name) const { return dir_ / name; }
  fs::path root_, dir_;
};

void copyOurDial(const fs::path& to) {
  fs::copy_file(ourDial, to);
}

void writeBad(const fs::path& to) {
  std::ofstream(to, std::ios::binary) << std::string(7 + 16384, '\0');  // marker 0
}

TEST_F(RenderDial, FindsTheDialByTheClocksLookup) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;
    int code;
  };
  const Case cases[] = {
      {"only another case of the name", [](const fs::path& dir) { copyOurDial(dir / "zorlek.4bl"); }, 0},
      {"the exact name wins over a variant",
       [](const fs::path& dir) {
         copyOurDial(dir / "ZORLEK.4BL");
         writeBad(dir / "zorlek.4bl");
       },
       0},
      {"the exact name wins even when it is refused",
       [](const fs::path& dir) {
         writeBad(dir / "ZORLEK.4BL");
         copyOurDial(dir / "zorlek.4bl");
       },
       54},
      {"two variants and no exact name",
       [](const fs::path& dir) {
         copyOurDial(dir / "zorlek.4bl");
         copyOurDial(dir / "Zorlek.4BL");
       },
       53},
      {"no file at all", [](const fs::path&) {}, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(dir_);
    expectAsTheClock("", {c.code});
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
}

TEST_F(RenderDial, WhatStandsAtTheNameEndsItAsItEndsTheClock) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<int> codes;
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"our dial", copyOurDial, {0}},
      {"a named pipe that no one writes",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       {71}},
      {"a loop of symbolic links",
       [](const fs::path& p) {
         fs::create_symlink(p.filename().string() + ".other", p);
         fs::create_symlink(p.filename(), p.string() + ".other");
       },
       {72}},
      {"a file it may not read",
       [](const fs::path& p) {
         copyOurDial(p);
         fs::permissions(p, fs::perms::none);
       },
       {72},
       true},
      {"a socket",
       [](const fs::path& p) {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, p.c_str());
         ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(s);
       },
       {71}},
      // The child has no controlling terminal.
      {"the controlling terminal", [](const fs::path& p) { fs::create_symlink("/dev/tty", p); }, {71}},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, {72}},
      {"an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, {54}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(at("ZORLEK.4BL"));
    expectAsTheClock("", c.codes, c.unprivileged);
    expectAsTheClock(at("ZORLEK.4BL").string(), c.codes, c.unprivileged);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::all);
  }
}

TEST_F(RenderDial, ABlockDeviceEndsItAsItEndsTheClock) {
  // The first loop device: the clock cannot open it (71) or refuses what it
  // is (72).
  if (::mknod(at("ZORLEK.4BL").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
    GTEST_SKIP() << "making a device node needs root";
  }
  expectAsTheClock("", {71, 72});
  expectAsTheClock(at("ZORLEK.4BL").string(), {71, 72});
}

TEST_F(RenderDial, TheOutputNeverOverwritesTheDialItLoaded) {
  // The dial found by the lookup under another case of its name or in a
  // data folder, and an output that leads to it through a link.
  struct Case {
    const char* name;
    fs::path dial;
    bool hardLink;
  };
  const Case cases[] = {
      {"another case of the name, a hard link", at("zorlek.4bl"), true},
      {"a data folder, a symbolic link", root_ / "data-home" / "dialclock" / "ZORLEK.4BL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.dial.parent_path());
    copyOurDial(c.dial);
    const fs::path out = at("screen.png");
    if (c.hardLink) {
      fs::create_hard_link(c.dial, out);
    } else {
      fs::create_symlink(c.dial, out);
    }
    const Outcome r = render("", false, out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dialclock-render: --out must not overwrite the dial picture\n");
    EXPECT_TRUE(readBytes(c.dial) == readBytes(ourDial));
    // The name still leads to the dial itself: a hard link not replaced by
    // a new file, a symbolic link kept.
    EXPECT_TRUE(fs::equivalent(out, c.dial));
    EXPECT_EQ(fs::is_symlink(out), !c.hardLink);
    EXPECT_EQ(fs::hard_link_count(c.dial), c.hardLink ? 2U : 1U);
    fs::remove(out);
    fs::remove(c.dial);
  }
}

}  // namespace
}  // namespace dialclock
