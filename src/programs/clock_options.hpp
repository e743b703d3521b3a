// The clock's options, read alike by dialclock and by dialclock-window (which
// dialclock starts with the same arguments), and the host as they have it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "system/configuration.hpp"

namespace dialclock {

enum class DisplayChoice : std::uint8_t { Either, Window, Terminal };

struct ClockOptions {
  bool help = false;
  bool version = false;
  std::string dial;  // --dial FILE; empty: ZORLEK.4BL looked for in its places
  bool quiet = false;
  DisplayChoice display = DisplayChoice::Either;  // --window, --terminal
  bool fullscreen = false;
  std::optional<WindowGeometry> geometry;  // --geometry WxH+X+Y
  // The clock's own, between its two programs: the display dialclock chose,
  // which it hands to the window program (--plan=PLAN), and why the window
  // did not open, which the window program hands back with the terminal
  // (--no-window=WHY).
  std::string plan;
  std::string noWindow;
};

// A geometry as X programs take it: WxH, +X+Y (or -X-Y, from the right and
// bottom edges), or both, sizes from 1 to 32767; nullopt for anything else.
std::optional<WindowGeometry> parseGeometry(std::string_view text);

// Where the clock is drawn, as the options, the configuration and standard
// output have it: first a window or the terminal, or neither with the line
// that says why; from a window that cannot open, back to the terminal or
// not.
struct DisplayPlan {
  enum class First : std::uint8_t { Window, Terminal, Neither };
  First first = First::Neither;
  bool terminalAfterWindow = false;
  std::string refusal;  // with Neither
};
// The option chooses, else DIALCLOCK_DISPLAY; left to choose, a graphical
// session (DISPLAY, WAYLAND_DISPLAY) gets the window, the terminal on
// standard output otherwise. A window asked for by name never falls back.
DisplayPlan chooseDisplay(DisplayChoice option, const Configuration& configuration, bool terminalOnOutput);

// The plan as the internal option hands it on ("window",
// "window-or-terminal" or "terminal"), and back; nullopt for another text.
std::string planText(const DisplayPlan& plan);
std::optional<DisplayPlan> planOfText(std::string_view text);
// The clock's arguments for the other of its programs: as given (argv[0]
// named "dialclock"), less the internal options, with extra after them.
std::vector<std::string> handedArguments(int argc, const char* const* argv,
                                         const std::vector<std::string>& extra);
// The one line that says why the clock is drawn in the terminal after all.
std::string terminalAfterWindowLine(std::string_view whyNot);

// The options of argv; nullopt with the reason in why for bad usage.
std::optional<ClockOptions> parseClockOptions(int argc, const char* const* argv, std::string& why);

// What dialclock --help shows.
extern const std::string_view clockUsage;

// The host as the options have it: with --dial the file named is opened in
// place of the lookup, with --quiet there is neither tone nor bell.
// Everything else is the wrapped host's own. When the dial picture was
// looked for and no place had it, dialLine() is the line that names the
// places looked in; when the file --dial names cannot be opened, the line
// that names it and why: for standard error once the display is given back.
class OptionsHost final : public ForwardingHost {
 public:
  OptionsHost(Host& host, const ClockOptions& options, std::string_view program,
              const std::vector<std::string>& dialFolders)
      : ForwardingHost(host), options_(options), program_(program), dialFolders_(dialFolders) {}

  void startTone() override {
    if (!options_.quiet) inner().startTone();
  }
  void stopTone() override {
    if (!options_.quiet) inner().stopTone();
  }
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override;

  [[nodiscard]] const std::string& dialLine() const { return dialLine_; }

 private:
  const ClockOptions& options_;
  std::string program_;
  const std::vector<std::string>& dialFolders_;
  std::string dialLine_;
};

// Runs the clock on the host as the options have it, then ends the host,
// which gives its display back, before saying on standard error what there
// is to say: the line of a lost display and the one about the dial picture,
// or why the clock stopped. Returns the exit status.
int runClockOn(std::unique_ptr<Host> host, const ClockOptions& options, const Configuration& configuration);

}  // namespace dialclock
