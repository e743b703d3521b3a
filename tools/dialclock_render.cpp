// dialclock-render: runs the clock program on a scripted host and saves what
// the screen shows at a chosen moment.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/clock.hpp"
#include "arguments.hpp"
#include "host/scripted_host.hpp"
#include "output_file.hpp"
#include "png_file.hpp"
#include "programs/command_line.hpp"
#include "system/dial_file.hpp"

namespace {

constexpr std::string_view usage =
    R"(Usage: dialclock-render --at "YYYY-MM-DD HH:MM:SS[.cc]" [--dial FILE] [--passes N]
                        [--scale N] --out FILE

Runs the clock program on a simulated machine whose clock reads the given local
date and time at start, and saves the screen as it stands when the program next
waits.

  --at MOMENT    the local date and time the clock reads at start (hundredths
                 default to 00)
  --dial FILE    the dial picture to load in place of ZORLEK.4BL, which is
                 looked for as the clock looks for it: in the current
                 directory (the exact name, else the one name that matches it
                 ignoring case), then in the same folders as the clock;
                 either is read as the clock reads it, a pipe or device
                 within 2 s
  --passes N     run N passes of the minute cycle (default 1), the clock moving
                 on to the next change of minute before each pass after the first
  --scale N      enlarge each pixel N times in a PNG (1 to 16, default 1)
  --out FILE     FILE.png: the picture in the screen's colours;
                 FILE.bin: the 16,384 bytes of screen memory
  -h, --help     show this text
  --version      show the version

Prints the date line as last written. When the program fails, the screen is
saved as it stands, the failure line goes to standard error and the exit status
is the failure's code. Exit status: 0 saved, 1 the output or standard output
cannot be written, 2 bad usage, 53 to 72 the clock's failure.
)";

// The simulated machine with the real dial file: looked for by its bare name
// in the clock's places as the clock looks for it, or the file at the path
// given, opened and read within the clock's limits.
class RenderHost final : public dialclock::ScriptedHost {
 public:
  RenderHost(dialclock::LocalMoment start, std::string dialPath)
      : ScriptedHost(start), dialPath_(std::move(dialPath)) {}

  std::unique_ptr<dialclock::InputFile> openFile(std::string_view bareName,
                                                 dialclock::FileError& error) override {
    std::unique_ptr<dialclock::InputFile> file;
    if (!dialPath_.empty()) {
      file = dialclock::openFileAt(dialPath_, error);
      // errno must be read straight after the failed open, before another call can change it; the
      // line is kept in dialLine and printed once the screen has been saved.
      if (!file) dialLine = dialclock::fileRefusalLine("dialclock-render", dialPath_, errno);
    } else {
      file = dialclock::openDialFile(bareName, error);
      // Only a picture found nowhere gets this line, which tells where it was looked for. Other
      // errors reach the clock through error alone.
      if (!file && error == dialclock::FileError::NotFound)
        dialLine = dialclock::dialNotFoundLine("dialclock-render", bareName);
    }
    // Remembers which file was really opened, not its name, so run can later recognise it as the
    // output file even under another name or in another folder.
    if (file) loadedDial = file->identity();
    return file;
  }

  // Where a dial picture that no place had was looked for, or why the one
  // named cannot be opened; else empty.
  std::string dialLine;
  // The dial picture file the clock opened.
  std::optional<dialclock::InputFile::Identity> loadedDial;

 private:
  std::string dialPath_;
};

int badArguments(const std::string& why) {
  return dialclock::usageError("dialclock-render", why);
}

// The length test comes first because s.size() - suffix.size() is unsigned and would wrap for a
// shorter s, making substr throw. A name equal to the suffix, such as ".png", counts as a match.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Checks all arguments first, then runs the clock until the chosen wait, saves the screen, and
// prints the messages last. Nothing is simulated or written before the whole command line has been
// accepted.
int run(int argc, char** argv) {
  using namespace dialclock;
  std::optional<LocalMoment> at;
  std::string dial;  // empty: ZORLEK.4BL looked up as the clock looks it up
  std::string out;
  int passes = 1;
  int scale = 1;

  static constexpr std::array<OptionSpec, 7> specs{{
      {"help", false, 'h'},
      {"version", false},
      {"at", true},
      {"dial", true},
      {"passes", true},
      {"scale", true},
      {"out", true},
  }};
  const CommandLine args(argc, argv, specs);
  if (!args.error().empty()) return badArguments(args.error());
  // Comes before the help and version tests, so a stray operand is bad usage even next to --help.
  if (!args.operands().empty()) return badArguments("unexpected argument '" + args.operands().front() + "'");
  if (args.has("help")) {
    std::cout << usage;
    return 0;
  }
  if (args.has("version")) {
    std::cout << "dialclock-render " DIALCLOCK_VERSION "\n";
    return 0;
  }
  if (args.has("at")) {
    const std::string value = args.value("at");
    at = LocalMoment::parse(value);
    // Two messages for two mistakes: impossibleMoment gives a reason when it has one to give, and
    // an empty reason leads to the reminder of the expected form.
    if (!at) {
      const std::string why = impossibleMoment(value);
      if (!why.empty()) return badArguments("--at: " + why);
      return badArguments("--at wants \"YYYY-MM-DD HH:MM:SS[.cc]\", not '" + value + "'");
    }
  }
  if (args.has("dial")) {
    dial = args.value("dial");
    // An empty name must be refused here, because an empty dial later means that the clock's own
    // lookup is to be used.
    if (dial.empty()) return badArguments("--dial needs a file name");
  }
  if (args.has("passes")) {
    const auto n = parseCount(args.value("passes"), 1, 1'000'000);
    if (!n) return badArguments("--passes wants a whole number from 1 to 1000000");
    passes = *n;
  }
  if (args.has("scale")) {
    const auto n = parseCount(args.value("scale"), 1, 16);
    if (!n) return badArguments("--scale wants a whole number from 1 to 16");
    scale = *n;
  }
  // Required options are tested only now, after the values of those given, so a bad --scale is
  // reported ahead of a missing --at.
  out = args.value("out");
  if (!at) return badArguments("--at is required");
  if (out.empty()) return badArguments("--out is required");
  const bool png = endsWith(out, ".png");
  if (!png && !endsWith(out, ".bin")) return badArguments("--out must name a .png or a .bin file");
  // Catches the plain case before the clock runs: the output against the file named by --dial, or
  // against the default name in the current directory. A picture found elsewhere is not known yet
  // and is tested after the run.
  if (sameFile(out, dial.empty() ? std::string(dialPictureName) : dial))
    return badArguments("--out must not overwrite the dial picture");

  RenderHost host(*at, dial);
  host.stopAtWait(passes);
  // Declared outside the try block, so the screen and the date line can still be read after Stop
  // has unwound runClock.
  static ClockProgram program;
  int status = 0;
  try {
    status = runClock(program, host);
  } catch (const ScriptedHost::Stop&) {
    status = 0;
  }

  // Wherever the lookup found the picture, and under whichever name.
  struct stat outInfo {};
  // Compares file identities, so a picture found under a name in other letter case or in another
  // folder is recognised too. If stat fails there is no such output file to compare, and if no
  // picture was opened loadedDial is empty; both let the write go ahead.
  if (host.loadedDial && ::stat(out.c_str(), &outInfo) == 0 && *host.loadedDial == fileIdentity(outInfo)) {
    return badArguments("--out must not overwrite the dial picture");
  }

  std::string why;
  bool written = false;
  if (png) {
    written = writePng(out, screenImage(program.screen, scale), why);
  } else {
    // A .bin gets the screen memory as it stands, without the header of a picture file, and the
    // scale has no effect on it.
    written = writeOutputFile(out, program.screen.pixelStore, why);
  }
  // A failed write returns 1 at once, in place of the clock's own status, and the date line and
  // the clock's error lines are then not printed.
  if (!written) {
    std::cerr << "dialclock-render: " << why << '\n';
    return 1;
  }
  if (program.calendar.dateLine.size() != 0) std::cout << program.calendar.dateLine.view() << '\n';
  // The clock's own lines come first and the host's line about the dial picture after them, since
  // that one adds the detail of where or why.
  for (const std::string& line : host.errorLines) std::cerr << line << '\n';
  if (!host.dialLine.empty()) std::cerr << host.dialLine << '\n';
  // Not 0 when the clock failed, although the screen was saved: a caller can get both an output
  // file and the failure's code.
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return dialclock::runTool("dialclock-render", [&] { return run(argc, argv); });
}
