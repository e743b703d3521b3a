// Where the clock is drawn, chosen in one place from the option, the
// environment and standard output; the window's geometry; and the host as
// the options have it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/scripted_host.hpp"
#include "programs/clock_options.hpp"
#include "system/dial_file.hpp"

namespace dialclock {
namespace {

using First = DisplayPlan::First;

// The option outranks the variable, and the variable outranks what is there. A bad variable is
// refused only when the option leaves the choice open: "tty" is refused under Either and ignored
// under Terminal. Asking for a window plans one even without a desktop, while asking for the
// terminal needs standard output to be one.
TEST(DisplayChoice, TheOptionThenTheVariableThenWhatThereIs) {
  const struct {
    DisplayChoice option;
    std::string variable;
    bool desktop;
    bool terminal;
    First first;
    // True in the first row alone, where nothing was asked for and both a desktop and a terminal
    // are there. A window asked for by option or variable has no terminal to fall back on.
    bool terminalAfterWindow;
    std::string refusal;
  } cases[] = {
      {DisplayChoice::Either, "", true, true, First::Window, true, ""},
      {DisplayChoice::Either, "", true, false, First::Window, false, ""},
      {DisplayChoice::Either, "", false, true, First::Terminal, false, ""},
      {DisplayChoice::Either, "", false, false, First::Neither, false,
       "no display: neither a graphical session (DISPLAY, WAYLAND_DISPLAY) nor a terminal on standard "
       "output"},
      {DisplayChoice::Either, "window", false, true, First::Window, false, ""},
      {DisplayChoice::Either, "terminal", true, true, First::Terminal, false, ""},
      {DisplayChoice::Either, "terminal", true, false, First::Neither, false,
       "DIALCLOCK_DISPLAY=terminal, but standard output is not a terminal"},
      {DisplayChoice::Terminal, "window", true, false, First::Neither, false,
       "--terminal, but standard output is not a terminal"},
      {DisplayChoice::Window, "terminal", false, true, First::Window, false, ""},
      {DisplayChoice::Terminal, "tty", true, true, First::Terminal, false, ""},
      {DisplayChoice::Either, "tty", true, true, First::Neither, false,
       "DIALCLOCK_DISPLAY must be \"window\" or \"terminal\", not \"tty\""},
  };
  for (const auto& c : cases) {
    Configuration configuration;
    configuration.displayChoice = c.variable;
    configuration.window.wayland = c.desktop;
    const DisplayPlan plan = chooseDisplay(c.option, configuration, c.terminal);
    const std::string given = "option " + std::to_string(static_cast<int>(c.option)) +
                              ", DIALCLOCK_DISPLAY=" + c.variable + ", desktop " + std::to_string(c.desktop) +
                              ", terminal " + std::to_string(c.terminal);
    EXPECT_EQ(plan.first, c.first) << given;
    EXPECT_EQ(plan.terminalAfterWindow, c.terminalAfterWindow) << given;
    EXPECT_EQ(plan.refusal, c.refusal) << given;
  }
}

// A host whose time ahead is its own, as across a change of the zone's
// offset.
class AheadHost final : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  TimeOfDay timeOfDayAhead(std::int32_t /*hundredths*/) override { return TimeOfDay{3, 0, 0, 30}; }
};

// The last two flags record a minus sign on the offsets, because the number alone cannot: "-0"
// gives 0 with the flag set, which differs from "+0". An offset without a size, as in "+30-40",
// leaves width and height 0, and a size without an offset leaves the third field false. The width
// rows put the ends of the range at 1 and 32767, refusing 0 and 32768.
TEST(ClockOptions, GeometryAsXProgramsTakeIt) {
  struct Case {
    const char* text;
    std::optional<WindowGeometry> expected;
  };
  const std::vector<Case> cases = {
      {"640x480", WindowGeometry{640, 480, false, 0, 0, false, false}},
      {"200X150+10+20", WindowGeometry{200, 150, true, 10, 20, false, false}},
      {"800x600-0-5", WindowGeometry{800, 600, true, 0, 5, true, true}},
      {"+30-40", WindowGeometry{0, 0, true, 30, 40, false, true}},
      {"32767x1", WindowGeometry{32767, 1, false, 0, 0, false, false}},
      {"", std::nullopt},
      {"640", std::nullopt},
      {"640x", std::nullopt},
      {"0x480", std::nullopt},
      {"32768x10", std::nullopt},
      {"640x480+10", std::nullopt},
      {"640x480+10+20+", std::nullopt},
      {"-640x480", std::nullopt},
      {"640 x 480", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseGeometry(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ClockOptions, GeometryIsAnOptionWithAValue) {
  std::string why;
  // The value is the next word here and follows an equals sign in the bad case below; both
  // spellings reach the geometry parser.
  const std::array args{"dialclock", "--geometry", "300x200+1+2"};
  const std::optional<ClockOptions> options =
      parseClockOptions(static_cast<int>(args.size()), args.data(), why);
  ASSERT_TRUE(options.has_value()) << why;
  EXPECT_EQ(options->geometry, (WindowGeometry{300, 200, true, 1, 2, false, false}));
  const std::array bad{"dialclock", "--geometry=big"};
  EXPECT_FALSE(parseClockOptions(static_cast<int>(bad.size()), bad.data(), why).has_value());
  EXPECT_EQ(why, "--geometry takes WIDTHxHEIGHT+X+Y, not 'big'");
}

// dialclock chooses the display once and hands the plan to the window
// program, which hands the terminal back with why it had no window.
TEST(DisplayPlan, HandedOnAsItWasChosen) {
  // Reading a text and writing it back must give the same text, since the plan crosses to another
  // program as a word on its command line.
  for (const char* text : {"window", "window-or-terminal", "terminal"}) {
    const std::optional<DisplayPlan> plan = planOfText(text);
    ASSERT_TRUE(plan) << text;
    EXPECT_EQ(planText(*plan), text);
  }
  EXPECT_FALSE(planOfText("either"));
  EXPECT_FALSE(planOfText(""));
  const DisplayPlan chosen = chooseDisplay(DisplayChoice::Window, Configuration{}, true);
  EXPECT_EQ(planText(chosen), "window");

  const std::array<const char*, 5> argv{"/usr/bin/dialclock", "--quiet", "--plan=window-or-terminal",
                                        "--no-window=gone", "--dial=my dial.4bl"};
  // The program's path is cut to its last part, the old --plan and --no-window are dropped, the
  // rest keeps its order, and the new words go at the end. Dropping the old plan matters because
  // the command line refuses an option given twice. The dial name with a space stays one argument.
  EXPECT_EQ(handedArguments(static_cast<int>(argv.size()), argv.data(), {"--plan=terminal"}),
            (std::vector<std::string>{"dialclock", "--quiet", "--dial=my dial.4bl", "--plan=terminal"}));

  std::string why;
  const std::array<const char*, 2> handed{"dialclock", "--plan=window-or-terminal"};
  const std::optional<ClockOptions> options = parseClockOptions(2, handed.data(), why);
  ASSERT_TRUE(options) << why;
  EXPECT_EQ(options->plan, "window-or-terminal");
  const std::array<const char*, 2> wrong{"dialclock", "--plan=anywhere"};
  EXPECT_FALSE(parseClockOptions(2, wrong.data(), why));
  EXPECT_NE(why.find("--plan"), std::string::npos);
}

// The host stands at 01:59:59, and adding 50 hundredths to that cannot give 03:00:00.30, so the
// expected value has to come from AheadHost. A wrapper that worked out the time by itself would
// fail here.
TEST(OptionsHost, TheTimeAheadIsTheWrappedHosts) {
  AheadHost host(LocalMoment::at(2026, 3, 29, 1, 59, 59));
  const ClockOptions options;
  const std::vector<std::string> folders;
  OptionsHost withOptions(host, options, "dialclock", folders);
  EXPECT_EQ(withOptions.timeOfDayAhead(50), (TimeOfDay{3, 0, 0, 30}));
}

// A host whose dial file is the real one, looked for in the current
// directory only.
class RealFileHost final : public ScriptedHost {
 public:
  using ScriptedHost::ScriptedHost;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    return openDialFile(bareName, error, {}, {});
  }
};

TEST(OptionsHost, ADialFileThatCannotBeOpenedIsNamedWithTheReason) {
  namespace fs = std::filesystem;
  // The current directory belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const fs::path previous = fs::current_path();
  // The process id keeps two runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("dialclock_options_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Makes the test directory too, as the parent of a directory that bears a dial file's name.
  fs::create_directories(dir / "folder.4bl");
  fs::current_path(dir);
  // The temporary stream closes at the end of the statement, so the file is in place before a case
  // uses it as if it were a directory.
  std::ofstream("plain") << "x";
  const struct {
    std::string dial;
    // Coarser than the line: a missing file and a path through a plain file are both NotFound, yet
    // the line tells them apart.
    FileError error;
    std::string line;
  } cases[] = {
      {"mydial.4bl", FileError::NotFound, "dialclock: mydial.4bl: No such file or directory"},
      {"folder.4bl", FileError::MediaError, "dialclock: folder.4bl: Is a directory"},
      {"plain/dial.4bl", FileError::NotFound, "dialclock: plain/dial.4bl: Not a directory"},
      {(dir / "none.4bl").string(), FileError::NotFound,
       "dialclock: " + (dir / "none.4bl").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    RealFileHost host(LocalMoment::at(2026, 3, 29, 1, 59, 59));
    ClockOptions options;
    options.dial = c.dial;
    const std::vector<std::string> folders;
    OptionsHost withOptions(host, options, "dialclock", folders);
    FileError error = FileError::None;
    // The name asked for is not the one looked up: options.dial takes its place, and the line
    // names that file.
    EXPECT_EQ(withOptions.openFile("ZORLEK.4BL", error), nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(withOptions.dialLine(), c.line);
  }
  // A host that leaves no system reason: the nearest one to its error.
  ScriptedHost plain(LocalMoment::at(2026, 3, 29, 1, 59, 59));
  ClockOptions options;
  options.dial = "mydial.4bl";
  const std::vector<std::string> folders;
  OptionsHost withOptions(plain, options, "dialclock", folders);
  FileError error = FileError::None;
  EXPECT_EQ(withOptions.openFile("ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(withOptions.dialLine(), "dialclock: mydial.4bl: No such file or directory");
  // Leave the directory before removing it, or the process would be left standing in one that no
  // longer exists.
  fs::current_path(previous);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace dialclock
