// dialclock-window: the clock in a desktop window. The dialclock binary
// hands over to it when it chooses the window; when no window can be opened
// and the choice was not forced, it hands back to the terminal. With --probe
// it ends at once (status 0): dialclock runs it so first, to learn that it
// can be loaded.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/clock.hpp"
#include "host/system_services.hpp"
#include "host/window_host.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--probe") return 0;
  int status = 0;
  try {
    std::string whyNot;
    const char* chosen = std::getenv("DIALCLOCK_DISPLAY");
    const bool forced = chosen != nullptr && std::string_view(chosen) == "window";
    const bool mayFallBack = !forced && isatty(STDOUT_FILENO) == 1;
    // When the terminal may take over, the window system's complaints while
    // it looks for a desktop would stay above the clock: they are dropped.
    const int savedError = mayFallBack ? dup(STDERR_FILENO) : -1;
    if (savedError >= 0) {
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
      }
    }
    std::unique_ptr<dialclock::Host> host = dialclock::makeWindowHost(whyNot);
    if (savedError >= 0) {
      dup2(savedError, STDERR_FILENO);
      close(savedError);
    }
    // Without a desktop the window system may fall back to a driver that
    // shows nothing; unless that driver was asked for, it is no window.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (host && (asked == nullptr || *asked == '\0')) {
      const char* driver = SDL_GetCurrentVideoDriver();
      const std::string_view name = driver == nullptr ? std::string_view{} : std::string_view(driver);
      if (name != "x11" && name != "wayland") {
        whyNot = "no desktop to show it on";
        host.reset();
      }
    }
    if (!host) {
      if (mayFallBack) {
        setenv("DIALCLOCK_DISPLAY", "terminal", 1);
        const std::string clock = dialclock::ownProgramPath("dialclock");
        if (!clock.empty()) execl(clock.c_str(), "dialclock", static_cast<char*>(nullptr));
      }
      std::fprintf(stderr, "dialclock: cannot open a window: %s\n", whyNot.c_str());
      return 1;
    }
    status = dialclock::runClock(*host);
  } catch (const dialclock::HostExit& exit) {
    status = exit.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dialclock: stopped: %s\n", e.what());
    return 1;
  }
  return status;
}
