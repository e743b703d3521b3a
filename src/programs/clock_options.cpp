/*
 * Turns argv into checked options, settles whether the clock is drawn in a window or in the
 * terminal, and runs it on a host wrapped to obey the options. The choice travels between the
 * clock's two programs as text: chooseDisplay makes a plan, planText writes it for --plan, and
 * planOfText reads it back in the program started next. Bad input comes back as nullopt or a
 * refusal text, which the caller prints. OptionsHost notes a line about the dial picture during
 * the run, and runClockOn prints it once the host is gone.
 */
#include "programs/clock_options.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "app/clock.hpp"
#include "programs/command_line.hpp"
#include "system/dial_file.hpp"

namespace dialclock {

// The options --plan and --no-window, which parseClockOptions takes as well, are left out here:
// they only pass between the clock's own programs.
const std::string_view clockUsage =
    R"(Usage: dialclock [OPTION]...
An analog clock with the date; any key ends it.

It opens a window when DISPLAY or WAYLAND_DISPLAY is set and draws in the
terminal otherwise; DIALCLOCK_DISPLAY=window or DIALCLOCK_DISPLAY=terminal
makes that choice instead. The dial picture ZORLEK.4BL is looked for in the
current directory, then in $XDG_DATA_HOME/dialclock (~/.local/share/dialclock),
in dialclock/ of each $XDG_DATA_DIRS folder (/usr/local/share, /usr/share) and
in the installation's share/dialclock.

      --dial FILE    the dial picture to load in place of ZORLEK.4BL
      --quiet        no quarter-hour tone and no bell
      --window       open a window (as DIALCLOCK_DISPLAY=window)
      --terminal     draw in the terminal (as DIALCLOCK_DISPLAY=terminal)
      --fullscreen   show the window on the whole screen
      --geometry WxH+X+Y
                     the window's first size and place (either alone too)
  -h, --help         show this text
      --version      show the version

Exit status: 0 ended by a key or by closing the window, 1 no display to draw
in, 2 bad usage, 53 to 72 a failure (its code), 130 the break report, 128 + N
ended by signal N.
)";

std::optional<ClockOptions> parseClockOptions(int argc, const char* const* argv, std::string& why) {
  static constexpr std::array<OptionSpec, 10> specs{{
      {"help", false, 'h'},
      {"version", false},
      {"dial", true},
      {"quiet", false},
      {"window", false},
      {"terminal", false},
      {"fullscreen", false},
      {"geometry", true},
      {"plan", true},
      {"no-window", true},
  }};
  const CommandLine line(argc, argv, specs);
  // The first complaint wins: each check below runs only while why is still empty, so their order
  // decides which one the user reads.
  why = line.error();
  if (why.empty() && !line.operands().empty()) why = "unexpected argument '" + line.operands().front() + "'";
  // An option not given also has an empty value, so has() must be asked too. Unrefused, "--dial="
  // would pass for no --dial at all and the usual picture would be loaded.
  if (why.empty() && line.has("dial") && line.value("dial").empty()) why = "--dial needs a file name";
  if (why.empty() && line.has("window") && line.has("terminal"))
    why = "--window and --terminal exclude each other";
  std::optional<WindowGeometry> geometry;
  if (why.empty() && line.has("geometry")) {
    geometry = parseGeometry(line.value("geometry"));
    if (!geometry) why = "--geometry takes WIDTHxHEIGHT+X+Y, not '" + line.value("geometry") + "'";
  }
  if (why.empty() && line.has("plan") && !planOfText(line.value("plan")))
    why = "--plan is the clock's own, and takes window, window-or-terminal or terminal";
  if (!why.empty()) return std::nullopt;
  ClockOptions options;
  options.geometry = geometry;
  options.plan = line.value("plan");
  options.noWindow = line.value("no-window");
  options.help = line.has("help");
  options.version = line.has("version");
  options.dial = line.value("dial");
  options.quiet = line.has("quiet");
  options.fullscreen = line.has("fullscreen");
  // At most one of the two was given, as checked above. With neither, display stays Either and
  // chooseDisplay turns to DIALCLOCK_DISPLAY.
  if (line.has("window")) options.display = DisplayChoice::Window;
  if (line.has("terminal")) options.display = DisplayChoice::Terminal;
  return options;
}

namespace {

// A number of decimal digits from the text's start, taken from it; nullopt
// when there is none or it is larger than 32767.
std::optional<int> takeNumber(std::string_view& text) {
  int value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    // Checked after each digit, so value can't overflow however long the number is: "32768" is
    // refused at its last digit, "99999999999" at its fifth. The text is cut only on success.
    if (value > 32767) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

// An offset, +N or -N, from the text's start; false when there is none.
bool takeOffset(std::string_view& text, int& value, bool& fromEnd) {
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  // The sign goes into fromEnd alone and value is never negative, which keeps "-0" (flush with the
  // far edge) apart from "+0".
  fromEnd = text.front() == '-';
  text.remove_prefix(1);
  const std::optional<int> n = takeNumber(text);
  if (!n) return false;
  value = *n;
  return true;
}

}  // namespace

// Each helper cuts what it has read off the front of text, so the steps must follow the written
// order. "300x200-5+10" gives width 300, height 200, x 5 from the right and y 10 from the top.
std::optional<WindowGeometry> parseGeometry(std::string_view text) {
  WindowGeometry g;
  if (!text.empty() && text.front() != '+' && text.front() != '-') {
    const std::optional<int> width = takeNumber(text);
    if (!width || text.empty() || (text.front() != 'x' && text.front() != 'X')) return std::nullopt;
    text.remove_prefix(1);
    const std::optional<int> height = takeNumber(text);
    if (!height || *width == 0 || *height == 0) return std::nullopt;
    g.width = *width;
    g.height = *height;
  }
  if (!text.empty()) {
    // Both offsets are needed and nothing may follow them: "+5" fails at the missing y, "+5+6z" at
    // the leftover "z".
    if (!takeOffset(text, g.x, g.fromRight) || !takeOffset(text, g.y, g.fromBottom) || !text.empty())
      return std::nullopt;
    g.placed = true;
  }
  // Only an empty text gets here with neither part read; a size that was read is never 0.
  if (g.width == 0 && !g.placed) return std::nullopt;
  return g;
}

DisplayPlan chooseDisplay(DisplayChoice option, const Configuration& configuration, bool terminalOnOutput) {
  std::string choice = configuration.displayChoice;
  std::string chosenBy = "DIALCLOCK_DISPLAY=" + choice;
  // An option replaces the variable's value before that is checked, so a bad DIALCLOCK_DISPLAY is
  // refused only when neither --window nor --terminal is given. The refusals quote chosenBy to
  // name the source of the choice.
  if (option != DisplayChoice::Either) {
    choice = option == DisplayChoice::Window ? "window" : "terminal";
    chosenBy = "--" + choice;
  }
  DisplayPlan plan;
  if (!choice.empty() && choice != "window" && choice != "terminal") {
    plan.refusal = "DIALCLOCK_DISPLAY must be \"window\" or \"terminal\", not \"" + choice + "\"";
    return plan;
  }
  const bool desktop = configuration.window.x11 || configuration.window.wayland;
  // Applies only when nothing was chosen. A window asked for by name is planned even without a
  // graphical session, and opening it then decides.
  if (choice.empty() && !desktop && !terminalOnOutput) {
    plan.refusal =
        "no display: neither a graphical session (DISPLAY, WAYLAND_DISPLAY) nor a terminal on standard "
        "output";
    return plan;
  }
  if (choice == "terminal" && !terminalOnOutput) {
    plan.refusal = chosenBy + ", but standard output is not a terminal";
    return plan;
  }
  if (choice == "window" || (choice.empty() && desktop)) {
    plan.first = DisplayPlan::First::Window;
    plan.terminalAfterWindow = choice.empty() && terminalOnOutput;
  } else {
    // Standard output is a terminal here, since both ways to this branch were refused above
    // otherwise.
    plan.first = DisplayPlan::First::Terminal;
  }
  return plan;
}

// The words must match those in planOfText, or the program handed the plan rejects it as bad
// usage. Neither gives an empty text, which planOfText doesn't accept.
std::string planText(const DisplayPlan& plan) {
  switch (plan.first) {
    case DisplayPlan::First::Window: return plan.terminalAfterWindow ? "window-or-terminal" : "window";
    case DisplayPlan::First::Terminal: return "terminal";
    case DisplayPlan::First::Neither: break;
  }
  return {};
}

std::optional<DisplayPlan> planOfText(std::string_view text) {
  DisplayPlan plan;
  if (text == "window" || text == "window-or-terminal") {
    plan.first = DisplayPlan::First::Window;
    plan.terminalAfterWindow = text != "window";
  } else if (text == "terminal") {
    plan.first = DisplayPlan::First::Terminal;
  } else {
    return std::nullopt;
  }
  return plan;
}

std::vector<std::string> handedArguments(int argc, const char* const* argv,
                                         const std::vector<std::string>& extra) {
  std::vector<std::string> arguments{"dialclock"};
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The caller passes fresh values of these in extra; keeping the old ones would give an option
    // twice, a usage error.
    if (argument.starts_with("--plan=") || argument.starts_with("--no-window=")) continue;
    arguments.emplace_back(argument);
  }
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

std::string terminalAfterWindowLine(std::string_view whyNot) {
  std::string line = "dialclock: cannot open a window: ";
  line += whyNot;
  line += "; the clock is drawn in the terminal";
  return line;
}

std::unique_ptr<InputFile> OptionsHost::openFile(std::string_view bareName, FileError& error) {
  if (!options_.dial.empty()) {
    // As a path (never looked for elsewhere), through the host, which
    // keeps its signals heard while a slow file is read.
    const bool path = options_.dial.find('/') != std::string::npos;
    // Cleared so that a failure that sets no errno isn't explained by an older one; the reason is
    // then derived from error instead.
    errno = 0;
    std::unique_ptr<InputFile> file = inner().openFile(path ? options_.dial : "./" + options_.dial, error);
    if (!file)
      dialLine_ = fileRefusalLine(program_, options_.dial, errno != 0 ? errno : systemErrorFor(error));
    return file;
  }
  std::unique_ptr<InputFile> file = inner().openFile(bareName, error);
  // Other failures leave no line here, since the line only lists the folders searched in vain.
  if (!file && error == FileError::NotFound) dialLine_ = dialNotFoundLine(program_, bareName, dialFolders_);
  return file;
}

int runClockOn(std::unique_ptr<Host> host, const ClockOptions& options, const Configuration& configuration) {
  int status = 0;
  std::string lost;
  // Holds the host by reference, so nothing may be called through it to the host after
  // host.reset().
  OptionsHost withOptions(*host, options, "dialclock", configuration.dialFolders);
  try {
    status = runClock(withOptions);
  } catch (const HostExit& exit) {
    status = exit.status;
    lost = exit.line;
  } catch (const std::exception& e) {
    host.reset();
    std::fprintf(stderr, "dialclock: stopped: %s\n", e.what());
    return 1;
  }
  const std::string dialLine = withOptions.dialLine();
  host.reset();
  if (!lost.empty()) std::fprintf(stderr, "dialclock: %s\n", lost.c_str());
  // Printed without a prefix, as the line was already built with the program's name.
  if (!dialLine.empty()) std::fprintf(stderr, "%s\n", dialLine.c_str());
  return status;
}

}  // namespace dialclock
