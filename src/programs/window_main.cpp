// dialclock-window: the clock in a desktop window. The dialclock binary
// hands over to it when it chooses the window, with the clock's own options
// as they were given and the plan it chose (--plan); when no window can be
// opened, for whatever reason, and the plan lets the terminal follow, it
// hands back to dialclock for the terminal, saying why (--no-window). With
// --probe it ends at once (status 0): dialclock runs it so first, to learn
// that it can be loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "output_file.hpp"
#include "programs/clock_options.hpp"
#include "programs/command_line.hpp"
#include "system/configuration.hpp"
#include "system/own_programs.hpp"
#include "window/quiet_error_output.hpp"
#include "window/window_host.hpp"

namespace {

// The window, or nullptr with the reason in whyNot. The window system's
// libraries say on the standard error what they find wrong with the desktop
// (one without its runtime folder, say); the clock says itself whether the
// window opened, so they are not heard while it opens.
std::unique_ptr<dialclock::Host> openWindow(const dialclock::Configuration& configuration,
                                            std::string& whyNot) {
  std::unique_ptr<dialclock::Host> host;
  {
    const dialclock::QuietErrorOutput quiet;
    try {
      host = dialclock::makeWindowHost(configuration, whyNot);
    } catch (const std::exception& e) {
      whyNot = e.what();
    }
  }
  if (!host && whyNot.empty()) whyNot = "it did not open";
  // One line.
  std::replace(whyNot.begin(), whyNot.end(), '\n', ' ');
  return host;
}

// A standard descriptor the program was started without is opened on
// /dev/null, so that no descriptor the program opens itself takes its number
// and is then written to, or turned away, as standard error.
void openMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one.
    [[maybe_unused]] const int opened = open("/dev/null", O_RDWR);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--probe") return 0;
  openMissingStandardDescriptors();
  std::string why;
  const std::optional<dialclock::ClockOptions> options = dialclock::parseClockOptions(argc, argv, why);
  if (!options) return dialclock::usageError("dialclock", why);
  if (options->help || options->version) {
    return dialclock::runTool("dialclock", [&] {
      std::cout << (options->help ? dialclock::clockUsage : "dialclock " DIALCLOCK_VERSION "\n");
      return 0;
    });
  }
  dialclock::Configuration configuration = dialclock::readConfiguration();
  configuration.window.fullscreen = options->fullscreen;
  configuration.window.geometry = options->geometry;
  // dialclock chose the window and hands its plan on: whether the terminal
  // may follow. Started without one, it is the window alone.
  const std::optional<dialclock::DisplayPlan> plan = dialclock::planOfText(options->plan);
  const bool mayFallBack = plan && plan->terminalAfterWindow;
  std::string whyNot;
  std::unique_ptr<dialclock::Host> host = openWindow(configuration, whyNot);
  if (!host) {
    if (mayFallBack) {
      // The same options, in the terminal, with why there is no window.
      const std::string failed = dialclock::becomeOwnProgram(
          "dialclock", dialclock::handedArguments(argc, argv, {"--plan=terminal", "--no-window=" + whyNot}));
      whyNot += "; " + failed;
    }
    std::fprintf(stderr, "dialclock: cannot open a window: %s\n", whyNot.c_str());
    return 1;
  }
  return dialclock::runClockOn(std::move(host), *options, configuration);
}
