// The command line as the clock and the tools read it: the parser, and each
// program's answer to a table of argument vectors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/command_line.hpp"
#include "support/test_files.hpp"

namespace dialclock {
namespace {

namespace fs = std::filesystem;

// The fields are the long name, whether it takes a value, and the short letter if there is one.
// "quiet" and "quantity" both begin with "qu", so --qu is ambiguous and --qui is not; "dial" is
// alone under d, so --d is enough.
constexpr std::array<OptionSpec, 5> specs{{
    {"help", false, 'h'},
    {"dial", true},
    {"quiet", false},
    {"quantity", true},
    {"window", false},
}};

struct Parsed {
  std::string error;
  std::string dial;  // "-" when --dial was not given
  bool quiet = false, help = false;
  std::vector<std::string> operands;
};

// Puts a program name in front, because reading starts after argv[0], and copies the answers into
// strings that outlive the words and the parser.
Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "program");
  std::vector<const char*> argv;
  argv.reserve(words.size());
  for (const std::string& w : words) argv.push_back(w.c_str());
  // A copy of the pointers, compared by address afterwards: getopt_long may move operands to the
  // end of argv, and that must not show in the caller's array.
  const std::vector<const char*> before = argv;
  const CommandLine line(static_cast<int>(argv.size()), argv.data(), specs);
  EXPECT_EQ(argv, before) << "the caller's argv was reordered";
  return {line.error(), line.has("dial") ? line.value("dial") : "-", line.has("quiet"), line.has("help"),
          line.operands()};
}

// "--dial=" gives an empty value, which differs from the "-" of an absent option. After "--" the
// rest are operands, even "--dial" and a lone "-".
TEST(CommandLine, ReadsTheFormsOfGetoptLong) {
  struct Case {
    std::vector<std::string> words;
    std::string dial;
    bool quiet;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{}, "-", false, {}},
      {{"--dial=a.4bl"}, "a.4bl", false, {}},
      {{"--dial", "a.4bl", "--quiet"}, "a.4bl", true, {}},
      {{"--dial="}, "", false, {}},
      {{"--dial", "--quiet"}, "--quiet", false, {}},  // a value is taken as it stands
      {{"--d", "x", "--qui"}, "x", true, {}},         // shortened while unambiguous
      {{"one", "--quiet", "two"}, "-", true, {"one", "two"}},
      {{"--quiet", "--", "--dial", "-"}, "-", true, {"--dial", "-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Parsed p = parse(c.words);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.dial, c.dial);
    EXPECT_EQ(p.quiet, c.quiet);
    EXPECT_EQ(p.operands, c.operands);
  }
  EXPECT_TRUE(parse({"-h"}).help);
  EXPECT_TRUE(parse({"--help"}).help);
}

// The message leaves out the value, so "--colour=red" is reported as '--colour'. "-h" and "--help"
// count as one option and are named by the long form.
TEST(CommandLine, SaysWhatIsWrongInOneLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--colour"}, "unknown option '--colour'"},
      {{"--colour=red"}, "unknown option '--colour'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--qu"}, "ambiguous option '--qu'"},
      {{"--dial"}, "option '--dial' needs a value"},
      {{"--quiet=yes"}, "option '--quiet' takes no value"},
      {{"--dial", "a", "--dial=b"}, "option '--dial' given more than once"},
      {{"--quiet", "--quiet"}, "option '--quiet' given more than once"},
      {{"-h", "--help"}, "option '--help' given more than once"},
  };
  for (const auto& [words, error] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(parse(words).error, error);
  }
  // A second command line is read afresh after a failed one.
  EXPECT_EQ(parse({"--dial", "x"}).dial, "x");
}

// The built programs, each with a table of argument vectors: the status and
// the first line of standard error (empty for none), which is the only one
// for bad usage. No terminal and no display: the clock's runs end before it
// draws.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Forks, points the child's standard streams at files, runs the program and reads the files back
// once it has ended. Failures before the program starts exit with 126 or 127, which no table
// expects, so they show up as a wrong status. When standardOutput is given, "..out" is not
// written, so Outcome::out then says nothing about the run.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& environment = {}, const char* standardOutput = nullptr) {
  const fs::path out = dir / "..out";
  const fs::path err = dir / "..err";
  const pid_t pid = fork();
  if (pid == 0) {
    // Truncated because the runs of one test share a directory; otherwise a long earlier output
    // could leave its tail in a later one.
    const int o = standardOutput != nullptr ? open(standardOutput, O_WRONLY)
                                            : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = open("/dev/null", O_RDONLY);
    // _exit leaves the child at once, without flushing output buffers copied from the test process
    // or running its exit handlers.
    if (o < 0 || e < 0 || n < 0 || dup2(n, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // A new session has no controlling terminal, so the program cannot reach the tester's through
    // /dev/tty.
    setsid();
    // The alarm survives execv: by default its signal ends a program that hangs after 60 seconds,
    // which gives status -1.
    alarm(60);
    // Cleared before the case's own assignments go in, so a case can set DIALCLOCK_DISPLAY again
    // below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DIALCLOCK_DISPLAY"}) unsetenv(name);
    setenv("PULSE_SERVER", "unix:/dev/null/no-sound-server", 1);  // no sound from the tests
    setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    // putenv keeps the pointer instead of copying, which works because the caller's strings last
    // until execv.
    for (const std::string& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure. It searches no PATH, and a relative program path would be taken
    // from dir after the chdir above.
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome r;
  int raw = 0;
  if (pid < 0 || waitpid(pid, &raw, 0) != pid) return r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = support::readText(out);
  r.err = support::readText(err);
  return r;
}

struct ProgramCase {
  std::vector<std::string> args;
  int status;
  std::string firstErrorLine;
  std::vector<std::string> environment = {};
};

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "dialclock-command-line-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void expectOutcomes(const std::string& program, const std::vector<ProgramCase>& cases) const {
    for (const ProgramCase& c : cases) {
      SCOPED_TRACE(fs::path(program).filename().string() + " " + ::testing::PrintToString(c.args));
      const Outcome r = runProgram(program, c.args, dir_, c.environment);
      EXPECT_EQ(r.status, c.status) << r.err;
      // Without a newline, find gives npos and substr takes the whole text, so empty output
      // compares equal to an empty expected line.
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrorLine);
      if (c.status == 2) {
        EXPECT_EQ(r.err, c.firstErrorLine + "\n") << "bad usage is one line";
        EXPECT_EQ(r.out, "");
      }
    }
  }
  fs::path dir_;
};

// Standard output is a file here, so --terminal gets as far as the display choice and ends with 1,
// not 2. The value "no-such-display" draws no complaint because the option settles the choice
// before the variable counts.
TEST_F(Programs, TheClock) {
  expectOutcomes(
      DIALCLOCK_CLOCK_PROGRAM,
      {
          {{"--version"}, 0, ""},
          {{"-h"}, 0, ""},
          {{"--bogus"}, 2, "dialclock: unknown option '--bogus'"},
          {{"--dial"}, 2, "dialclock: option '--dial' needs a value"},
          {{"--dial="}, 2, "dialclock: --dial needs a file name"},
          {{"--quiet=yes"}, 2, "dialclock: option '--quiet' takes no value"},
          {{"--quiet", "--terminal", "--quiet"}, 2, "dialclock: option '--quiet' given more than once"},
          {{"--window", "--terminal"}, 2, "dialclock: --window and --terminal exclude each other"},
          {{"ZORLEK.4BL"}, 2, "dialclock: unexpected argument 'ZORLEK.4BL'"},
          // Well formed: each run ends on the display it was told to use.
          {{"--terminal", "--dial=my.4bl", "--quiet", "--fullscreen"},
           1,
           "dialclock: --terminal, but standard output is not a terminal"},
          {{"--terminal"},
           1,
           "dialclock: --terminal, but standard output is not a terminal",
           {"DIALCLOCK_DISPLAY=no-such-display"}},
          {{},
           1,
           "dialclock: DIALCLOCK_DISPLAY=terminal, but standard output is not a terminal",
           {"DIALCLOCK_DISPLAY=terminal"}},
      });
  // Run on its own because expectOutcomes does not look at standard output when the status is 0.
  // rfind with position 0 tests just the start of the text.
  const Outcome help = runProgram(DIALCLOCK_CLOCK_PROGRAM, {"--help"}, dir_);
  EXPECT_EQ(help.out.rfind("Usage: dialclock [OPTION]...\n", 0), 0U) << help.out;
}

TEST_F(Programs, TheClocksTextThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail for want of space. Both programs have to call themselves dialclock in
  // the message.
  for (const char* program : {DIALCLOCK_CLOCK_PROGRAM, DIALCLOCK_WINDOW_PROGRAM}) {
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program) + " " + option);
      const Outcome r = runProgram(program, {option}, dir_, {}, "/dev/full");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "dialclock: cannot write standard output: No space left on device\n");
    }
  }
}

TEST_F(Programs, TheRenderTool) {
  const std::string at = "--at=2026-12-22 10:09:30";
  const std::string out = (dir_ / "a.bin").string();
  expectOutcomes(
      DIALCLOCK_RENDER_TOOL,
      {
          {{"--version"}, 0, ""},
          {{"--out", out, at, "--dial", DIALCLOCK_DIAL_PICTURE, "--scale=2", "--passes", "2"}, 0, ""},
          {{"--bogus"}, 2, "dialclock-render: unknown option '--bogus'"},
          {{at, "--out"}, 2, "dialclock-render: option '--out' needs a value"},
          {{at, "--out", out, "--scale", "2", "--scale", "3"},
           2,
           "dialclock-render: option '--scale' given more than once"},
          {{at, "--out", out, "extra"}, 2, "dialclock-render: unexpected argument 'extra'"},
          {{"--out", out}, 2, "dialclock-render: --at is required"},
      });
}

// The verb is the first operand, not the first word, so "--scale=2" may stand before it. --scale
// is known to the parser but refused for check, while --verbose is not known at all. After "--",
// "-x" counts as a second file name, one more than check takes.
TEST_F(Programs, TheDialTool) {
  const std::string picture = DIALCLOCK_DIAL_PICTURE;
  const std::string png = (dir_ / "dial.png").string();
  expectOutcomes(
      DIALCLOCK_DIAL_TOOL,
      {
          {{"--version"}, 0, ""},
          {{"help"}, 0, ""},
          {{"--scale=2", "to-png", picture, png}, 0, ""},
          {{"to-png", picture, png, "--scale", "2", "--scale", "3"},
           2,
           "dialclock-dial: option '--scale' given more than once"},
          {{"check", "--scale", "2", picture}, 2, "dialclock-dial: option '--scale' is for to-png only"},
          {{"check", "--verbose", picture}, 2, "dialclock-dial: unknown option '--verbose'"},
          {{"check", picture, "--", "-x"}, 2, "dialclock-dial: too many file names"},
          {{}, 2, "dialclock-dial: a verb is required: to-png, from-png or check"},
      });
}

}  // namespace
}  // namespace dialclock
