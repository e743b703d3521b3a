// Where the clock is drawn, chosen in one place from the option, the
// environment and standard output.
#include <gtest/gtest.h>

#include <string>

#include "programs/clock_options.hpp"

namespace dialclock {
namespace {

using First = DisplayPlan::First;

// Feeds chooseDisplay one row at a time and compares the three parts of the plan: what to draw on
// first, whether a terminal may follow a window, and the message when there is nothing to draw on.
// The rows run from an open choice, through the variable, to options that override it.
TEST(DisplayChoice, TheOptionThenTheVariableThenWhatThereIs) {
  const struct {
    DisplayChoice option;
    // A word such as "tty" is refused only when the option leaves the choice open; with --terminal
    // the same word passes unremarked.
    std::string variable;
    bool desktop;
    // Handed to chooseDisplay as an argument, so the result does not depend on where the test's
    // own output goes.
    bool terminal;
    First first;
    bool terminalAfterWindow;
    // The rows that expect First::Neither are the ones with a message, and it names whichever of
    // option or variable asked for the terminal.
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
    // The rows share the checks below, so the inputs are spelled out to tell which one failed; the
    // option appears as its number.
    const std::string given = "option " + std::to_string(static_cast<int>(c.option)) +
                              ", DIALCLOCK_DISPLAY=" + c.variable + ", desktop " + std::to_string(c.desktop) +
                              ", terminal " + std::to_string(c.terminal);
    EXPECT_EQ(plan.first, c.first) << given;
    EXPECT_EQ(plan.terminalAfterWindow, c.terminalAfterWindow) << given;
    EXPECT_EQ(plan.refusal, c.refusal) << given;
  }
}

}  // namespace
}  // namespace dialclock
