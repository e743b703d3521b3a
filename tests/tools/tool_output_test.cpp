// What the tools write and how: outputs that are devices, pipes or links,
// the temporary file, the mode, failed writes, lost standard output and
// running out of memory. Every tool runs as the built program, as a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dial_picture.hpp"
#include "png_file.hpp"
#include "support/test_files.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;
using support::Bytes;

using support::readBytes;
using support::writeBytes;

// Runs the built tools in child processes and checks their exit status, their messages and the
// files they leave behind. Inputs, outputs and captured streams lie in separate places under one
// temporary root, so a listing of the output folder shows what a tool left there and nothing of
// the test's own. Most tests loop over the table of writers: they first take reference bytes from
// a run into a plain file, then repeat the command under a harder condition and compare. Output
// names recur from one round to the next, so each round has to clear what it made before the next
// begins.
const std::string dialTool = DIALCLOCK_DIAL_TOOL;
const std::string renderTool = DIALCLOCK_RENDER_TOOL;
const std::string makeDialTool = DIALCLOCK_MAKE_DIAL_TOOL;
const std::string ourDial = DIALCLOCK_DIAL_PICTURE;

// How the child runs the tool.
struct Launch {
  std::string stdoutTo;  // a file to open as standard output; empty: captured
  // RLIM_INFINITY means that no limit is set at all, so the child keeps whatever the test process
  // has.
  rlim_t addressSpace = RLIM_INFINITY;
  // Set in the child on every run, so file modes do not depend on the umask the tests were started
  // with.
  mode_t umask = 022;
  // Runs last before the exec, after the redirection and the limits. The exec keeps the process
  // number, so getpid() in here already gives the number the tool will have.
  std::function<void()> beforeExec;  // in the child
};

struct Outcome {
  int status = -1;  // -1 when ended by a signal
  std::string out, err;
  // The child's peak resident memory as wait4 reports it, which is in KiB on Linux.
  long maxRssKiB = 0;
};

// One way of writing an output file: a tool, its verb, and the name's ending.
struct Writer {
  const char* name;
  const char* suffix;
  // Builds the whole argument list for a given output path. The tool's own path must come first,
  // because run() executes element 0 and program() takes the name for messages from it.
  std::function<std::vector<std::string>(const std::string& out)> command;
};

class ToolOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the string must be writable, and it holds the real
    // folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "dialclock-output-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
    fs::create_directory(root_ / "in");
    std::string why;
    RgbImage image{dial::pictureWidth, dial::pictureHeight, {}};
    // Pixels 0, 7, 14 and so on get palette colour 2 and the rest colour 0. Pixel 5 is therefore a
    // plain background pixel until it is replaced below.
    for (int i = 0; i < dial::pictureWidth * dial::pictureHeight; ++i) {
      image.pixels.push_back(dial::paletteColour(i % 7 == 0 ? 2 : 0));
    }
    image.pixels[5] = Rgb{0x10, 0xB0, 0x10};  // one pixel to move, for a line on standard output
    ASSERT_TRUE(writePng(input("in.png").string(), image, why)) << why;
  }
  void TearDown() override { fs::remove_all(root_); }

  [[nodiscard]] fs::path input(const std::string& name) const { return root_ / "in" / name; }
  [[nodiscard]] fs::path output(const std::string& name) const { return work_ / name; }

  [[nodiscard]] std::vector<Writer> writers() const {
    const std::string png = input("in.png").string();
    // Shared by two entries that differ in nothing but the suffix, so the ending of the output
    // name is all that tells the two runs apart.
    const auto render = [](const std::string& out) {
      return std::vector<std::string>{renderTool, "--at", "1985-03-05 10:14:30", "--dial", ourDial,
                                      "--out",    out};
    };
    return {
        {"to-png", ".png",
         [](const std::string& out) {
           return std::vector<std::string>{dialTool, "to-png", ourDial, out};
         }},
        {"from-png", ".4BL",
         [png](const std::string& out) {
           return std::vector<std::string>{dialTool, "from-png", png, out};
         }},
        {"render png", ".png", render},
        {"render bin", ".bin", render},
        {"make-dial", ".4BL",
         [](const std::string& out) {
           return std::vector<std::string>{makeDialTool, out};
         }},
    };
  }

  // What the writer puts in a new regular file.
  Bytes reference(const Writer& w) {
    // Lies beside the output folder and not in it, so that names() is not disturbed. The suffix is
    // kept because the render tool gets no other sign of the wanted form.
    const fs::path path = root_ / (std::string("reference") + w.suffix);
    const Outcome r = run(w.command(path.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes bytes = readBytes(path);
    // Removed so that the next call with the same suffix again writes a new file and does not
    // replace an old one.
    fs::remove(path);
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  Outcome run(const std::vector<std::string>& command, const Launch& how = {}) const {
    const std::string out = (root_ / "stdout").string();
    const std::string err = (root_ / "stderr").string();
    // execv wants writable char pointers, so the arguments are copied. The copy and the pointer
    // list are made before the fork, which leaves the child little to do.
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A file given by the caller is opened without O_CREAT, so a missing one ends the child with
      // 126 and does not leave a stray regular file in place of a device.
      const int o = how.stdoutTo.empty() ? ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                         : ::open(how.stdoutTo.c_str(), O_WRONLY);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Status 126 means that the child could not be set up and 127 that the tool could not be
      // started. Both differ from the 0 and 1 that the tests expect of the tools.
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
      ::umask(how.umask);
      if (how.addressSpace != RLIM_INFINITY) {
        // Soft and hard limit are set alike, so an unprivileged tool cannot raise its own limit
        // again. The limit survives the exec.
        const rlimit limit{how.addressSpace, how.addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
      }
      if (how.beforeExec) how.beforeExec();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Outcome r;
    int raw = 0;
    rusage usage{};
    // If the fork or the wait fails, the outcome keeps its status of -1, which no test here
    // accepts.
    if (pid < 0 || ::wait4(pid, &raw, 0, &usage) != pid) return r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.maxRssKiB = usage.ru_maxrss;
    r.out = support::readText(out);
    r.err = support::readText(err);
    // Captures go after each run. When standard output was sent elsewhere there is no such file,
    // and fs::remove then just returns false.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The names in the output folder.
  [[nodiscard]] std::vector<std::string> names() const { return support::namesIn(work_); }

  // A node of the memory device (minor 3 null, 7 full) that can be opened,
  // or false with nothing made: not allowed, or a folder without devices.
  [[nodiscard]] bool makeDevice(const fs::path& path, unsigned minor) const {
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0) return false;
    // Making the node is not enough: on a file system mounted without devices mknod can succeed
    // while the open fails. The node is opened once to find out, and removed if that fails.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) {
      fs::remove(path);
      return false;
    }
    ::close(fd);
    return true;
  }

  // Holds everything a test makes, and is removed whole at the end.
  fs::path root_;
  // The tools' outputs go here and nothing else does, since tests compare its complete listing.
  fs::path work_;
};

// Uses lstat, so a symbolic link is reported as a link and not as what it points to. A missing
// file gives 0, which equals none of the types compared here.
mode_t fileType(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The mask also keeps the set-user, set-group and sticky bits, so one of these set by mistake
// would show up in a comparison.
mode_t permissions(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The "x" is a dummy output name, as nothing but the tool's path is taken from the command. The
// result is the prefix the tools put before their error messages.
std::string program(const Writer& w) {
  const std::string tool = w.command("x")[0];
  return fs::path(tool).filename().string();
}

TEST_F(ToolOutput, PipesAndDevicesAreWrittenInPlace) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const Bytes expected = reference(w);

    // A pipe gets the bytes and stays a pipe; they fit in its buffer, so the
    // reader can take them after the tool has ended.
    const fs::path pipe = output(std::string("pipe") + w.suffix);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reading end must be open before the tool starts, or the tool would block when it opens
    // the pipe for writing. O_NONBLOCK lets this open return at once although there is no writer
    // yet. Keeping it open also preserves the bytes after the tool has ended.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome piped = run(w.command(pipe.string()));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(fileType(pipe), S_IFIFO);
    // One byte more than expected, so that output that is too long shows as a difference and is
    // not cut to the right length.
    Bytes got(expected.size() + 1);
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    // A failed or empty read becomes an empty result, which cannot match because the reference is
    // checked to have bytes.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_TRUE(got == expected) << got.size() << " bytes through the pipe";
    fs::remove(pipe);

    // A null device takes them and stays one; a full one is a failure that
    // says so, and stays one too.
    const fs::path null = output(std::string("null") + w.suffix);
    const fs::path full = output(std::string("full") + w.suffix);
    const bool devices = makeDevice(null, 3) && makeDevice(full, 7);
    // The second node is not tried when the first fails, but the first may exist when the second
    // fails, so it is cleared here before the fallback.
    if (!devices) fs::remove(null);
    if (devices) {
      const Outcome toNull = run(w.command(null.string()));
      EXPECT_EQ(toNull.status, 0) << toNull.err;
      EXPECT_EQ(fileType(null), S_IFCHR);
      const Outcome toFull = run(w.command(full.string()));
      EXPECT_EQ(toFull.status, 1);
      EXPECT_EQ(toFull.err, program(w) + ": cannot write " + full.string() + ": No space left on device\n");
      EXPECT_EQ(fileType(full), S_IFCHR);
      // The exact listing also shows that no temporary file was left beside the devices, even
      // after the failed write.
      EXPECT_EQ(names(), (std::vector<std::string>{full.filename().string(), null.filename().string()}));
      fs::remove(null);
      fs::remove(full);
    } else if (fs::exists("/dev/full")) {
      // Without the right to make a device node: a link to the machine's own.
      fs::create_symlink("/dev/full", full);
      const Outcome toFull = run(w.command(full.string()));
      EXPECT_EQ(toFull.status, 1);
      EXPECT_EQ(toFull.err, program(w) + ": cannot write " + full.string() + ": No space left on device\n");
      // The link itself must outlast the failed write, not be removed or replaced by a file.
      EXPECT_EQ(fileType(full), S_IFLNK);
      fs::remove(full);
    }
  }
}

TEST_F(ToolOutput, ALinkIsFollowedAndKept) {
  fs::create_directory(output("sub"));
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const Bytes expected = reference(w);
    for (const bool targetExists : {true, false}) {
      SCOPED_TRACE(targetExists ? "to a file" : "to no file yet");
      // Relative on purpose: it has to be resolved from the folder of the link. The child's
      // current directory is another one, so resolving it from there would miss the target.
      const std::string target = std::string("sub/target") + w.suffix;
      const fs::path link = output(std::string("link") + w.suffix);
      if (targetExists) writeBytes(work_ / target, {'o', 'l', 'd'});
      fs::create_symlink(target, link);
      const Outcome r = run(w.command(link.string()));
      EXPECT_EQ(r.status, 0) << r.err;
      // Fatal, because read_symlink on the next line throws when the link has become a regular
      // file.
      ASSERT_EQ(fileType(link), S_IFLNK);
      EXPECT_EQ(fs::read_symlink(link), target);
      EXPECT_TRUE(readBytes(work_ / target) == expected);
      // Both folders are listed: this one for leftovers beside the link, and "sub" below for
      // leftovers beside the target.
      EXPECT_EQ(names(), (std::vector<std::string>{link.filename().string(), "sub"}));
      std::vector<std::string> inSub;
      for (const auto& e : fs::directory_iterator(output("sub")))
        inSub.push_back(e.path().filename().string());
      EXPECT_EQ(inSub, std::vector<std::string>{fs::path(target).filename().string()});
      fs::remove(link);
      fs::remove(work_ / target);
    }
  }
}

TEST_F(ToolOutput, ALinkTheKernelWouldNotFollowIsRefused) {
  // A link planted by another user in a shared folder with the sticky bit,
  // followed by the superuser: the kernel refuses it where it protects such
  // links.
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link takes the superuser";
  if (support::readText("/proc/sys/fs/protected_symlinks") != "1\n") {
    GTEST_SKIP() << "the kernel does not protect links in shared folders here (fs.protected_symlinks)";
  }
  const fs::path shared = output("shared");
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path victim = input("victim");
  const Bytes kept{'k', 'e', 'p', 't'};
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    writeBytes(victim, kept);
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const fs::path link = shared / (std::string("planted") + w.suffix);
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const Outcome r = run(w.command(link.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, program(w) + ": cannot write " + link.string() + ": Permission denied\n");
    EXPECT_TRUE(readBytes(victim) == kept);
    EXPECT_EQ(permissions(victim), 0600);
    EXPECT_EQ(support::namesIn(shared), std::vector<std::string>{link.filename().string()});
    fs::remove(link);
  }
}

TEST_F(ToolOutput, AnInheritedPipeIsWrittenThroughTheDescriptorFolder) {
  // "/dev/stdout" and "/dev/fd/N" lead to the pipe a shell hands over (the
  // render tool tells the format by the name's ending).
  for (const Writer& w : writers()) {
    if (std::string_view(w.name).starts_with("render")) continue;
    SCOPED_TRACE(w.name);
    const Bytes expected = reference(w);
    for (const char* out : {"/dev/fd/7", "/proc/self/fd/7", "/dev/stdout"}) {
      SCOPED_TRACE(out);
      if (!fs::exists(out)) continue;
      std::array<int, 2> pipe{};
      ASSERT_EQ(::pipe(pipe.data()), 0);
      const bool standardOutput = std::string_view(out) == "/dev/stdout";
      Launch how;
      how.beforeExec = [&] {
        if (::dup2(pipe[1], standardOutput ? 1 : 7) < 0) ::_exit(125);
      };
      const Outcome r = run(w.command(out), how);
      ::close(pipe[1]);
      Bytes got(expected.size() + 4096);
      std::size_t n = 0;
      for (ssize_t part = 0; n < got.size(); n += static_cast<std::size_t>(part)) {
        part = ::read(pipe[0], got.data() + n, got.size() - n);
        if (part <= 0) break;
      }
      ::close(pipe[0]);
      EXPECT_EQ(r.status, 0) << r.err;
      // Anything the tool says on its standard output follows the file.
      ASSERT_GE(n, expected.size());
      if (!standardOutput) {
        EXPECT_EQ(n, expected.size());
      }
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
      EXPECT_TRUE(names().empty());
    }
  }
}

TEST_F(ToolOutput, AnInheritedFileIsWrittenThroughItsDescriptorWhereItStands) {
  // "{ echo header; TOOL ... /dev/stdout; } > bundle", "TOOL ... /dev/fd/7
  // 7>> log" and the like: the file the descriptor is open on gets the
  // output from the descriptor's offset (its end, for one that appends)
  // and stays the same file; one open only for reading is refused.
  struct Case {
    const char* out;
    int fd;
    int flags;
  };
  const Case cases[] = {
      {"/dev/stdout", 1, O_WRONLY},
      {"/dev/stderr", 2, O_WRONLY | O_APPEND},
      {"/dev/fd/7", 7, O_WRONLY | O_APPEND},
      {"/proc/self/fd/7", 7, O_RDWR},
      {"/dev/fd/7", 7, O_RDONLY},
  };
  const fs::path file = root_ / "bundle";
  const Bytes before{'h', 'e', 'a', 'd', 'e', 'r', '\n'};
  for (const Writer& w : writers()) {
    if (std::string_view(w.name).starts_with("render")) continue;
    SCOPED_TRACE(w.name);
    Bytes expected = before;
    const Bytes output = reference(w);
    expected.insert(expected.end(), output.begin(), output.end());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.out << " open with " << std::hex << c.flags);
      if (!fs::exists(c.out)) continue;
      writeBytes(file, before);
      struct stat was {};
      ASSERT_EQ(::stat(file.c_str(), &was), 0);
      Launch how;
      how.beforeExec = [&] {
        const int fd = ::open(file.c_str(), c.flags);
        if (fd < 0 || ::lseek(fd, 0, SEEK_END) < 0 || ::dup2(fd, c.fd) < 0) ::_exit(125);
      };
      const Outcome r = run(w.command(c.out), how);
      struct stat now {};
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, was.st_ino);
      const Bytes got = readBytes(file);
      if (c.flags == O_RDONLY) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, program(w) + ": cannot write " + c.out + ": Bad file descriptor\n");
        EXPECT_TRUE(got == before);
      } else {
        EXPECT_EQ(r.status, 0) << r.err;
        // Anything the tool says on its standard output follows the file.
        ASSERT_GE(got.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
        if (c.fd != 1) {
          EXPECT_EQ(got.size(), expected.size());
        }
      }
      EXPECT_TRUE(names().empty());
    }
  }
}

TEST_F(ToolOutput, APipeNoOneReadsIsGivenUpLikeASlowInput) {
  const fs::path pipe = output("pipe.png");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {dialTool, "to-png", ourDial, pipe.string()},
      {renderTool, "--at", "1985-03-05 10:14:30", "--dial", ourDial, "--out", pipe.string()},
  };
  Launch how;
  how.beforeExec = [] { ::alarm(10); };  // a tool that waits for ever is ended
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1]);
    const Outcome r = run(command, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fs::path(command[0]).filename().string() + ": cannot write " + pipe.string() +
                         ": no reader opened the pipe within 2 s\n");
    EXPECT_EQ(fileType(pipe), S_IFIFO);
    EXPECT_EQ(names(), std::vector<std::string>{"pipe.png"});
  }
}

TEST_F(ToolOutput, ALinkPlantedAtAGuessableTemporaryNameIsLeftAlone) {
  // Kept in the input folder so that it outlives the clearing of the output folder after each
  // writer.
  const fs::path victim = input("victim");
  const Bytes kept{'k', 'e', 'p', 't'};
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const Bytes expected = reference(w);
    const fs::path out = output(std::string("out") + w.suffix);
    writeBytes(victim, kept);
    // The names someone else could know in advance: the output's own with
    // ".tmp" or ".tmp-" and the writer's process number.
    Launch how;
    // The links have to be planted by the child, since the process number is not known before the
    // fork. If planting fails, status 125 makes the check of the status fail, so the test cannot
    // pass without the links.
    how.beforeExec = [&] {
      const std::string pid = std::to_string(::getpid());
      if (::symlink(victim.c_str(), (out.string() + ".tmp-" + pid).c_str()) != 0 ||
          ::symlink(victim.c_str(), (out.string() + ".tmp").c_str()) != 0) {
        ::_exit(125);
      }
    };
    const Outcome r = run(w.command(out.string()), how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readBytes(victim) == kept);
    // A regular file is required, so a planted link that was moved into place as the output would
    // be noticed.
    EXPECT_EQ(fileType(out), S_IFREG);
    EXPECT_TRUE(readBytes(out) == expected);
    // Clears the planted links along with the output, without having to work out the name that
    // holds the child's process number.
    fs::remove_all(work_);
    fs::create_directory(work_);
  }
}

TEST_F(ToolOutput, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask) {
  struct Case {
    mode_t existing;  // 0: no file yet
    mode_t umask;
    mode_t expected;
  };
  // A new file gets 0666 without the umask's bits: 022 leaves 0644 and 077 leaves 0600. With an
  // existing file the umask must not count: 0640 under 077 stays 0640, where a new file would have
  // 0600.
  const Case cases[] = {
      {0600, 022, 0600}, {0640, 077, 0640}, {0755, 022, 0755}, {0, 022, 0644}, {0, 077, 0600}, {0, 0, 0666},
  };
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "existing " << std::oct << c.existing << ", umask " << c.umask);
      const fs::path out = output(std::string("out") + w.suffix);
      if (c.existing != 0) {
        writeBytes(out, {'o', 'l', 'd'});
        // chmod is not subject to the umask, so the file has exactly the mode of the case,
        // whatever mode it was created with.
        ASSERT_EQ(::chmod(out.c_str(), c.existing), 0);
      }
      Launch how;
      how.umask = c.umask;
      const Outcome r = run(w.command(out.string()), how);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(permissions(out), c.expected) << std::oct << permissions(out);
      EXPECT_EQ(names(), std::vector<std::string>{out.filename().string()});
      fs::remove(out);
    }
  }
}

TEST_F(ToolOutput, AFailedWriteNamesTheFileAndWhyAndLeavesNothing) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path folder = output(std::string("folder") + w.suffix);  // a folder named like an output
    fs::create_directory(folder);
    // The first path has no parent folder and the second is itself a folder. The listing after
    // each run must still hold the folder alone, so the tools may not create missing parents
    // either.
    const std::pair<fs::path, std::string> cases[] = {
        {output(std::string("no/such/out") + w.suffix), "No such file or directory"},
        {folder, "Is a directory"},
    };
    for (const auto& [out, why] : cases) {
      SCOPED_TRACE(out.string());
      const Outcome r = run(w.command(out.string()));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, program(w) + ": cannot write " + out.string() + ": " + why + "\n");
      EXPECT_EQ(names(), std::vector<std::string>{folder.filename().string()});
      EXPECT_TRUE(fs::is_empty(folder));
    }
    fs::remove(folder);
  }
}

TEST_F(ToolOutput, LostStandardOutputIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string out = output("out").string();
  const std::vector<std::vector<std::string>> commands = {
      {dialTool, "--help"},
      {dialTool, "to-png", "--help"},
      {dialTool, "check", ourDial},
      {dialTool, "from-png", input("in.png").string(), out + ".4BL"},  // says what it moved
      {renderTool, "--help"},
      {renderTool, "--at", "1985-03-05 10:14:30", "--dial", ourDial, "--out", out + ".bin"},  // the date line
  };
  // /dev/full can be opened but fails each write with ENOSPC. Since output may be buffered, the
  // error can surface as late as the final flush, and it still has to reach the exit status.
  Launch how;
  how.stdoutTo = "/dev/full";
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1]);
    const Outcome r = run(command, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fs::path(command[0]).filename().string() +
                         ": cannot write standard output: No space left on device\n");
  }
}

TEST_F(ToolOutput, TheToolsRunOnASmallStack) {
  if (support::underAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's frames are larger";
  Launch how;
  how.beforeExec = [] {
    const rlimit limit{64U << 10, 64U << 10};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
  };
  std::vector<std::vector<std::string>> commands = {{dialTool, "check", ourDial}};
  for (const Writer& w : writers())
    commands.push_back(w.command(output(std::string("out") + w.suffix).string()));
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1]);
    const Outcome r = run(command, how);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST_F(ToolOutput, RunningOutOfMemoryIsOneLineAndStatusOne) {
  if (support::underAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
  }
  {
    // Decoded whole, this would take some 100 MB.
    std::string why;
    RgbImage big{4096, 4096, std::vector<Rgb>(std::size_t{4096} * 4096U)};
    ASSERT_TRUE(writePng(input("big.png").string(), big, why)) << why;
  }
  Launch how;
  // 40 times 2 to the power of 20 is 41,943,040 bytes, or 40 MiB.
  how.addressSpace = 40U << 20;
  // Room enough for the tools' ordinary work.
  const Outcome small = run(
      {renderTool, "--at", "1985-03-05 10:14:30", "--dial", ourDial, "--out", output("small.png").string()},
      how);
  // Fatal, because if ordinary work did not fit in the limit, the failures below would prove
  // nothing about the large cases.
  ASSERT_EQ(small.status, 0) << small.err;
  fs::remove(output("small.png"));

  struct Case {
    std::vector<std::string> command;
    std::string err;
  };
  // The first case really runs out of memory. The second has to name the wrong size instead, which
  // shows that the size is judged before the pixels are given room.
  const Case cases[] = {
      {{renderTool, "--at", "1985-03-05 10:14:30", "--dial", ourDial, "--scale", "16", "--out",
        output("big.png").string()},
       "dialclock-render: out of memory\n"},
      {{dialTool, "from-png", input("big.png").string(), output("big.4BL").string()},
       "dialclock-dial: " + input("big.png").string() + ": 4096 x 4096 pixels, not 320 x 200\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[1]);
    const Outcome r = run(c.command, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(ToolOutput, APngIsRefusedBeforeItsDeclaredSizesCostMemory) {
  // 44 bytes: the signature, a 320 x 200 header, and a text chunk said to
  // hold 2 GiB.
  const Bytes header{0x89, 'P', 'N',  'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                     0,    1,   0x40, 0,   0,    0,    200,  8,    2, 0, 0, 0,  0x16, 0x66, 0xAF, 0xFC};
  Bytes text = header;
  // The header has 33 bytes and this chunk 11: four of length, four of type and three of data. The
  // file thus ends long before the length it declares.
  const Bytes chunk{0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'a', 'b', 'c'};
  text.insert(text.end(), chunk.begin(), chunk.end());
  ASSERT_EQ(text.size(), 44U);
  writeBytes(input("text.png"), text);
  {
    std::string why;
    RgbImage big{4096, 4096, std::vector<Rgb>(std::size_t{4096} * 4096U)};
    ASSERT_TRUE(writePng(input("big.png").string(), big, why)) << why;
  }
  // Sets the yardstick for memory: a run that succeeds, with the same tool and verb as the refused
  // ones.
  const Outcome good = run({dialTool, "from-png", input("in.png").string(), output("good.4BL").string()});
  ASSERT_EQ(good.status, 0) << good.err;
  for (const char* name : {"text.png", "big.png"}) {
    SCOPED_TRACE(name);
    const Outcome r = run({dialTool, "from-png", input(name).string(), output("out.4BL").string()});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 matches at the very start or not at all, so this tests for a prefix.
    // The reason after it is left open, as it differs between the two files.
    EXPECT_EQ(r.err.rfind("dialclock-dial: " + input(name).string() + ": ", 0), 0U) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // No more memory than a good picture takes, give or take 16 MiB.
    EXPECT_LT(r.maxRssKiB, good.maxRssKiB + 16L * 1024)
        << "a good picture takes " << good.maxRssKiB << " KiB";
  }
}

// The chunk of the given type with data, its checksum made wrong on request.
void appendChunk(Bytes& png, const char* type, const Bytes& data, bool wrongChecksum = false) {
  const auto length = static_cast<std::uint32_t>(data.size());
  for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(length >> shift));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  auto crc =
      static_cast<std::uint32_t>(::crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt)));
  if (wrongChecksum) crc ^= 1U;
  for (const int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// Deflates size bytes of data (nullptr: zeros) onto a stream, ending with flush.
void deflateOnto(z_stream& stream, const std::uint8_t* data, std::size_t size, int flush, Bytes& out) {
  const Bytes zeros(data == nullptr ? std::size_t{1} << 20 : 0);
  std::size_t left = size;
  Bytes buffer(1U << 16);
  do {
    const std::size_t take = data == nullptr ? std::min(left, zeros.size()) : left;
    stream.next_in = const_cast<std::uint8_t*>(data == nullptr ? zeros.data() : data + (size - left));
    stream.avail_in = static_cast<uInt>(take);
    left -= take;
    const int mode = left == 0 ? flush : Z_NO_FLUSH;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      ASSERT_NE(::deflate(&stream, mode), Z_STREAM_ERROR);
      out.insert(out.end(), buffer.begin(), buffer.end() - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (left > 0);
}

TEST_F(ToolOutput, AnImageStreamThatGoesOnPastTheLastRowIsRefused) {
  // The input's rows, recompressed so that they can all be taken from a
  // first image chunk, and then the stream going on with 64 MiB of zeros in
  // a second, whose checksum is wrong: a reader that decompresses all of it
  // finds that, one that stops after the rows does not.
  const Bytes plain = readBytes(input("in.png"));
  Bytes idat;
  Bytes header;
  for (std::size_t at = 8; at + 12 <= plain.size();) {
    const std::uint32_t length = (std::uint32_t{plain[at]} << 24) | (std::uint32_t{plain[at + 1]} << 16) |
                                 (std::uint32_t{plain[at + 2]} << 8) | plain[at + 3];
    const std::string type(plain.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           plain.begin() + static_cast<std::ptrdiff_t>(at + 8));
    if (type == "IDAT") {
      idat.insert(idat.end(), plain.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  plain.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    } else if (type != "IEND") {
      header.insert(header.end(), plain.begin() + static_cast<std::ptrdiff_t>(at),
                    plain.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    }
    at += 12 + std::size_t{length};
  }
  Bytes rows(std::size_t{dial::pictureHeight} * (1 + 3 * dial::pictureWidth));
  uLongf rowsSize = rows.size();
  ASSERT_EQ(::uncompress(rows.data(), &rowsSize, idat.data(), idat.size()), Z_OK);
  ASSERT_EQ(rowsSize, rows.size());

  z_stream stream{};
  ASSERT_EQ(::deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
  Bytes first;
  Bytes rest;
  deflateOnto(stream, rows.data(), rows.size(), Z_FULL_FLUSH, first);
  deflateOnto(stream, nullptr, std::size_t{64} << 20, Z_FINISH, rest);
  ::deflateEnd(&stream);
  Bytes bomb(plain.begin(), plain.begin() + 8);
  bomb.insert(bomb.end(), header.begin(), header.end());
  appendChunk(bomb, "IDAT", first);
  appendChunk(bomb, "IDAT", rest, true);
  appendChunk(bomb, "IEND", {});
  writeBytes(input("bomb.png"), bomb);

  const Outcome good = run({dialTool, "from-png", input("in.png").string(), output("good.4BL").string()});
  ASSERT_EQ(good.status, 0) << good.err;
  const Outcome r = run({dialTool, "from-png", input("bomb.png").string(), output("bomb.4BL").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dialclock-dial: " + input("bomb.png").string() +
                       ": damaged PNG file: the image data go on past the last row\n");
  EXPECT_EQ(names(), std::vector<std::string>{"good.4BL"});
}

TEST_F(ToolOutput, APngOfAnotherSizeIsRefusedByItsHeaderBeforeItsImageStreamIsDecompressed) {
  // The input with its header saying 319 pixels across: its rows then go on
  // past the last row of such a picture. The header alone refuses it, as it
  // refuses a stream of any length behind a header of any other size.
  const Bytes plain = readBytes(input("in.png"));
  Bytes header(plain.begin() + 16, plain.begin() + 29);
  header[2] = 0x01;
  header[3] = 0x3F;
  Bytes narrow(plain.begin(), plain.begin() + 8);
  appendChunk(narrow, "IHDR", header);
  narrow.insert(narrow.end(), plain.begin() + 33, plain.end());
  writeBytes(input("narrow.png"), narrow);

  const Outcome r = run({dialTool, "from-png", input("narrow.png").string(), output("narrow.4BL").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dialclock-dial: " + input("narrow.png").string() + ": 319 x 200 pixels, not 320 x 200\n");
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace dialclock
