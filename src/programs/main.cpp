// The clock program on the real machine. It opens a window in a graphical
// session and draws in the terminal otherwise; --window or --terminal (or
// DIALCLOCK_DISPLAY=window or DIALCLOCK_DISPLAY=terminal) makes the choice
// instead. Its options are read in programs/clock_options.cpp.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "output_file.hpp"
#include "programs/clock_options.hpp"
#include "programs/command_line.hpp"
#include "system/own_programs.hpp"
#include "terminal/terminal_display.hpp"

namespace {

int refuse(const std::string& line) {
  std::fprintf(stderr, "dialclock: %s\n", line.c_str());
  return 1;
}

// How long the window program's probe may take to load and end.
constexpr int probeLimitMs = 5000;

// Whether the child ended within limitMs (its status then in status); it is
// looked at every few milliseconds meanwhile.
bool childEnded(pid_t pid, int limitMs, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Whether the window program can be loaded at all. The dynamic loader ends a
// program whose libraries it cannot load (one missing or broken, a memory
// limit) before any of its code runs, so the window program could not hand
// back to the terminal. It is therefore first run on its own with --probe,
// which ends as soon as it is loaded, with nothing shown and its output
// dropped (the loader's complaint too); only then does this process become
// it. That loads it twice at the start, some milliseconds, but the clock
// stays one process while it runs, with its one wake-up a minute: a parent
// waiting on the window would be a second process for all its run.
bool windowProgramLoads(const std::string& path) {
  // The probe's end is waited for even when this program was started with
  // children's ends ignored.
  struct sigaction child {};
  struct sigaction before {};
  child.sa_handler = SIG_DFL;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, &before);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  char probe[] = "--probe";
  char name[] = "dialclock-window";
  char* const args[] = {name, probe, nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  bool ended = false;
  if (started) {
    ended = childEnded(pid, probeLimitMs, status);
    if (!ended) {
      // Hung while loading: ended, and counted as a program that cannot be
      // loaded.
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  sigaction(SIGCHLD, &before, nullptr);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The window is drawn by dialclock-window, installed with this program: the
// window system's libraries load only there, and this process, which draws
// in the terminal, stays small. Returns only when it cannot start; once
// started, it comes back to the terminal by itself when no window opens and
// the plan it is handed says so. It is given the clock's own arguments.
std::string startWindow(int argc, char** argv, const dialclock::DisplayPlan& plan) {
  const std::string path = dialclock::ownProgramPath("dialclock-window");
  if (path.empty()) return "dialclock-window is not installed";
  if (!windowProgramLoads(path)) return path + " cannot be loaded";
  return dialclock::becomeOwnProgram(
      "dialclock-window", dialclock::handedArguments(argc, argv, {"--plan=" + dialclock::planText(plan)}));
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const std::optional<dialclock::ClockOptions> options = dialclock::parseClockOptions(argc, argv, why);
  if (!options) return dialclock::usageError("dialclock", why);
  if (options->help || options->version) {
    // As the tools: a standard output that cannot take it is a failure.
    return dialclock::runTool("dialclock", [&] {
      std::cout << (options->help ? dialclock::clockUsage : "dialclock " DIALCLOCK_VERSION "\n");
      return 0;
    });
  }

  const dialclock::Configuration configuration = dialclock::readConfiguration();
  // The display is chosen here once; the window program is handed the
  // plan, and hands back the terminal with why the window did not open.
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const std::optional<dialclock::DisplayPlan> handed = dialclock::planOfText(options->plan);
  const dialclock::DisplayPlan plan =
      handed ? *handed : dialclock::chooseDisplay(options->display, configuration, terminal);
  if (plan.first == dialclock::DisplayPlan::First::Neither) return refuse(plan.refusal);

  std::string whyNot;
  std::unique_ptr<dialclock::Host> host;
  try {
    std::string noWindow = options->noWindow;
    if (plan.first == dialclock::DisplayPlan::First::Window) {
      noWindow = startWindow(argc, argv, plan);
      if (!plan.terminalAfterWindow) return refuse("cannot open a window: " + noWindow);
    }
    if (!noWindow.empty()) std::fprintf(stderr, "%s\n", dialclock::terminalAfterWindowLine(noWindow).c_str());
    host = dialclock::makeTerminalHost(configuration, whyNot);
  } catch (const std::exception& e) {
    return refuse(std::string("stopped: ") + e.what());
  }
  if (!host) return refuse(whyNot);
  return dialclock::runClockOn(std::move(host), *options, configuration);
}
