#include "terminal/terminal_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "system/configuration.hpp"
#include "system/file_writer.hpp"
#include "system/key_queue.hpp"
#include "system/system_host.hpp"
#include "system/system_services.hpp"
#include "system/wait_set.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_picture.hpp"
#include "terminal/terminal_tone.hpp"

namespace dialclock {

namespace {

// Alternate screen (with the cursor saved), no wrap at the right edge, the
// cursor hidden, everything cleared; then the device-attributes query, whose
// answer tells whether the terminal shows sixel graphics.
constexpr std::string_view enterSequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view attributesQuery = "\x1b[c";
constexpr std::string_view leaveSequence = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view clearSequence = "\x1b[0m\x1b[2J";
// How long the end waits for a late answer to the attributes query, so that
// it does not land on the shell's command line.
constexpr int answerWaitMs = 150;
// How long the end waits for a terminal that has stopped taking output: what
// it holds back (the newest picture, then the way back to the shell's screen)
// goes out when it takes output again within that time.
constexpr int endOutputWaitMs = 3000;

constexpr std::array<int, 5> crashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The crash handler runs on a stack of its own, so that it also runs when
// the program's stack has overflowed; what it does needs little of it.
constexpr std::size_t crashStackBytes = std::size_t{64} * 1024;

// What a crash or an unexpected exit needs to give the terminal back; kept
// outside the display so that a signal handler can reach it.
struct CrashRestore {
  volatile sig_atomic_t active = 0;
  // Set while standard output's description is non-blocking for the clock.
  volatile sig_atomic_t outputFlagsChanged = 0;
  int inFd = -1;
  int outFd = -1;
  int outputFlags = 0;  // standard output's file status flags as given
  termios saved{};
  alignas(16) std::array<std::byte, crashStackBytes> stack{};
};
CrashRestore crashRestore;

void restoreAfterCrash() {
  if (crashRestore.active != 0) {
    crashRestore.active = 0;
    // Output does not block here: a terminal that takes nothing only misses
    // the way back to its normal screen.
    [[maybe_unused]] const ssize_t n = write(crashRestore.outFd, leaveSequence.data(), leaveSequence.size());
    tcsetattr(crashRestore.inFd, TCSAFLUSH, &crashRestore.saved);
  }
  if (crashRestore.outputFlagsChanged != 0) {
    crashRestore.outputFlagsChanged = 0;
    fcntl(STDOUT_FILENO, F_SETFL, crashRestore.outputFlags);
  }
}

extern "C" void onCrashSignal(int sig) {
  restoreAfterCrash();
  raise(sig);  // the handler was reset on entry: the default action follows
}

extern "C" void onExit() {
  restoreAfterCrash();
}

// Thrown when the terminal's type cannot show the clock; its text is the
// whole line for the user.
struct UnsuitableTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when the terminal went away under us.
constexpr int hangUpStatus = 129;
constexpr short lostEvents = POLLHUP | POLLERR | POLLNVAL;

// Where watch puts the terminal's descriptors.
constexpr std::size_t inputSlot = 0;
constexpr std::size_t outputSlot = 1;

// What one descriptor is ready for within timeoutMs, through the program's
// one sleep: its revents, 0 when the time passed first; nullopt when the
// poll failed.
std::optional<short> readiness(int fd, short events, int timeoutMs) {
  std::array<pollfd, 1> p{{{fd, events, 0}}};
  try {
    sleepOn(p, -1, -1, timeoutMs);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return p[0].revents;
}

// A description of the terminal on standard output of the clock's own, which
// can be made non-blocking without changing the shell's: a terminal that
// stops taking output then holds back the picture, never the clock. -1 when
// there is none (the terminal cannot be opened by name: another user's after
// su, or no /dev/pts in sight); standard output's own description is then
// made non-blocking for the run.
int openOwnOutput() {
  std::array<char, 256> name{};
  if (ttyname_r(STDOUT_FILENO, name.data(), name.size()) != 0) return -1;
  const int fd = open(name.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat given {};
  if (fstat(fd, &own) != 0 || fstat(STDOUT_FILENO, &given) != 0 || !S_ISCHR(own.st_mode) ||
      own.st_rdev != given.st_rdev) {
    close(fd);
    return -1;
  }
  return fd;
}

// The terminal's side of the system host: the picture drawn in it, what it
// sends turned into keys, the resize, stop and continue signals, and the
// terminal given back at the end.
class TerminalDisplay final : public Display {
 public:
  explicit TerminalDisplay(const TerminalSettings& settings);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void present(const GraphicsScreen& screen) override;
  int watch(std::span<pollfd> fds, std::size_t& count) override;
  void handle(std::span<const pollfd> fds, KeyQueue& keys) override;
  void takeInput(KeyQueue& keys) override;
  void onSignal(int signal) override;
  bool signalsTaken() override;
  void ending(int status) override;
  void bell() override { send("\a", true); }
  void errorLine(std::string_view line) override { errorLines_.emplace_back(line); }

 private:
  enum class Shown : std::uint8_t { Nothing, Blank, Cells, Sixel };

  // The end: the last output, the modes, the flags and the report.
  void giveTerminalBack();
  void enterPictureMode();
  // Back to the normal screen as the shell left it, with the report lines
  // after it when withReport.
  void leavePictureMode(bool withReport);
  void querySize();
  void draw(bool full, const GraphicsScreen& s);
  [[nodiscard]] const GraphicsScreen& lastScreen() const;
  // The screen in cells for the terminal's width and the given rows.
  // Without colours, the picture in characters.
  const CellGrid& cellPicture(BlockRenderer& renderer, const GraphicsScreen& s, int rows);
  // Whether the exact half-block picture fits in the given rows.
  [[nodiscard]] bool exactFits(const GraphicsScreen& s, int rows) const;
  // Reads what the terminal has sent without waiting; false at its end.
  bool readInput();
  // Reads the input after a poll found it ready (revents); a terminal that
  // is gone ends the clock.
  void readReadyInput(short revents);
  void takeWholeKeys(KeyQueue& keys);
  // Gives the terminal back and stops where a stop can be undone; the
  // caller takes the terminal again.
  void suspend();
  // Writes at once what the terminal takes and holds back the rest.
  void send(std::string_view bytes, bool mayThrow);
  std::string_view writeSome(std::string_view bytes);
  void writeHeldOutput();
  [[nodiscard]] bool outputHeld() const { return !held_.empty(); }
  // Once the terminal has taken everything, draws the newest screen if one
  // came meanwhile.
  void drawWaitingFrame();
  // Gives the terminal until the moment untilMs (steady clock) to take what
  // is held back.
  void finishOutput(std::int64_t untilMs);
  // Without a description of its own, standard output's is non-blocking
  // while the clock has the terminal, and as it was given otherwise.
  void makeOutputNonBlocking();
  void restoreOutputFlags();
  // Whether standard error is the terminal the clock draws on: the report
  // lines then follow the way back to the normal screen, as bounded as it
  // is; otherwise (a file or a pipe, say) they go to standard error only.
  [[nodiscard]] bool errorOnTerminal() const;
  void reportOnStandardError() const;

  int inFd_ = -1;
  bool ownInFd_ = false;
  int outFd_ = STDOUT_FILENO;
  bool ownOutFd_ = false;
  int outputFlags_ = -1;  // standard output's flags as given; -1 with a description of its own
  termios saved_{};
  std::array<struct sigaction, crashSignals.size()> oldCrashActions_{};
  stack_t oldSignalStack_{};
  bool signalStackSet_ = false;
  bool inPictureMode_ = false;
  bool terminalGone_ = false;
  bool hungUp_ = false;
  // The display's signals since they were last all taken.
  bool resized_ = false;
  bool continued_ = false;
  bool stopped_ = false;

  KeySplitter splitter_;

  ColourDepth depth_ = ColourDepth::Indexed16;
  SymbolSet symbols_ = SymbolSet::Quadrants;
  int columns_ = 80, rows_ = 24, pixelWidth_ = 0, pixelHeight_ = 0;

  GraphicsScreen last_{};
  bool lastInRenderer_ = false;
  bool presented_ = false;
  Shown shown_ = Shown::Nothing;
  CellGrid shownGrid_;
  CellGrid characters_;  // the picture in characters, without colours
  BlockRenderer renderer_;
  int originColumn_ = 0, originRow_ = 0;
  GraphicsScreen sixelShown_{};
  int sixelWidth_ = 0, sixelHeight_ = 0;
  std::string sixelImage_;
  std::vector<std::string> errorLines_;
  std::string out_;
  // Output the terminal has not taken yet, from heldSent_ on; while there is
  // any, new screens are only kept (the newest in last_) and drawn after it.
  std::string held_;
  std::size_t heldSent_ = 0;
  bool frameWaiting_ = false;
  bool fullWaiting_ = false;
};

TerminalDisplay::TerminalDisplay(const TerminalSettings& settings) {
  if (isatty(STDOUT_FILENO) != 1) throw std::runtime_error("standard output is not a terminal");
  // Before anything is changed: a terminal that cannot show the picture is
  // left alone.
  const std::string& term = settings.term;
  const std::optional<ColourDepth> depth = colourDepthFor(settings.colorTerm, term);
  if (!depth) {
    throw UnsuitableTerminal(term.empty() ? "TERM is not set: the terminal cannot show the clock"
                                          : "the terminal \"" + term + "\" cannot show the clock");
  }
  depth_ = *depth;
  if (isatty(STDIN_FILENO) == 1) {
    inFd_ = STDIN_FILENO;
  } else {
    inFd_ = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (inFd_ < 0) throw std::runtime_error("no terminal to read keys from");
    ownInFd_ = true;
  }
  if (tcgetattr(inFd_, &saved_) != 0) {
    if (ownInFd_) close(inFd_);
    throw std::system_error(errno, std::generic_category(), "tcgetattr");
  }
  if (const int fd = openOwnOutput(); fd >= 0) {
    outFd_ = fd;
    ownOutFd_ = true;
  } else {
    outputFlags_ = fcntl(STDOUT_FILENO, F_GETFL);
    if (outputFlags_ < 0) {
      const int code = errno;
      if (ownInFd_) close(inFd_);
      throw std::system_error(code, std::generic_category(), "fcntl");
    }
  }

  crashRestore.inFd = inFd_;
  crashRestore.outFd = outFd_;
  crashRestore.saved = saved_;
  crashRestore.outputFlags = outputFlags_;
  stack_t crashStack{};
  crashStack.ss_sp = crashRestore.stack.data();
  crashStack.ss_size = crashRestore.stack.size();
  signalStackSet_ = sigaltstack(&crashStack, &oldSignalStack_) == 0;
  struct sigaction onCrash {};
  onCrash.sa_handler = onCrashSignal;
  onCrash.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  sigemptyset(&onCrash.sa_mask);
  for (std::size_t i = 0; i < crashSignals.size(); ++i)
    sigaction(crashSignals[i], &onCrash, &oldCrashActions_[i]);
  static const bool exitHookSet = std::atexit(onExit) == 0;
  (void)exitHookSet;

  // Without colours every cell is one character.
  symbols_ = !settings.utf8 || depth_ == ColourDepth::None ? SymbolSet::Spaces
             : term == "linux"                             ? SymbolSet::HalfBlocks
                                                           : SymbolSet::Quadrants;
  querySize();
  enterPictureMode();
  send(attributesQuery, false);
}

TerminalDisplay::~TerminalDisplay() {
  try {
    giveTerminalBack();
  } catch (...) {
    // Out of memory on the way out: the modes and the flags go back all
    // the same.
    tcsetattr(inFd_, TCSAFLUSH, &saved_);
    crashRestore.active = 0;
    restoreOutputFlags();
  }
  for (std::size_t i = 0; i < crashSignals.size(); ++i)
    sigaction(crashSignals[i], &oldCrashActions_[i], nullptr);
  if (signalStackSet_) sigaltstack(&oldSignalStack_, nullptr);
  if (ownInFd_) close(inFd_);
  if (ownOutFd_) close(outFd_);
}

void TerminalDisplay::giveTerminalBack() {
  // After a hang-up nothing is waited for.
  const std::int64_t outputUntil = hungUp_ ? 0 : steadyMs() + endOutputWaitMs;
  finishOutput(outputUntil);
  // A late answer to the attributes query is taken here rather than left
  // for the shell.
  if (!splitter_.attributesAnswered() && !terminalGone_ && !hungUp_ && !outputHeld()) {
    const std::int64_t until = steadyMs() + answerWaitMs;
    for (std::int64_t now = steadyMs(); now < until && !splitter_.attributesAnswered(); now = steadyMs()) {
      const std::optional<short> ready = readiness(inFd_, POLLIN, static_cast<int>(until - now));
      if (!ready || *ready == 0 || !readInput()) break;
    }
  }
  // The shell's screen comes back as it was; a report follows it once.
  const bool reportOnTerminal = errorOnTerminal();
  leavePictureMode(reportOnTerminal);
  finishOutput(outputUntil);
  restoreOutputFlags();
  if (!reportOnTerminal) reportOnStandardError();
}

void TerminalDisplay::enterPictureMode() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Output goes out as written (every line end is written as CR LF), which
  // also spares the terminal driver a pass over every byte.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed before the start stay queued.
  tcsetattr(inFd_, TCSANOW, &raw);
  crashRestore.active = 1;
  makeOutputNonBlocking();
  send(enterSequence, false);
  inPictureMode_ = true;
  shown_ = Shown::Nothing;
}

void TerminalDisplay::leavePictureMode(bool withReport) {
  if (!inPictureMode_) return;
  std::string out(leaveSequence);
  if (withReport) {
    for (const std::string& line : errorLines_) {
      out += line;
      out += "\r\n";
    }
  }
  send(out, false);
  // Unread input (the rest of a key's sequence) is dropped with the modes.
  tcsetattr(inFd_, TCSAFLUSH, &saved_);
  crashRestore.active = 0;
  inPictureMode_ = false;
}

void TerminalDisplay::makeOutputNonBlocking() {
  if (outputFlags_ < 0) return;
  // Set again on every entry: the shell may have cleared it while the clock
  // was stopped.
  crashRestore.outputFlagsChanged = 1;
  fcntl(STDOUT_FILENO, F_SETFL, outputFlags_ | O_NONBLOCK);
}

void TerminalDisplay::restoreOutputFlags() {
  if (outputFlags_ < 0) return;
  fcntl(STDOUT_FILENO, F_SETFL, outputFlags_);
  crashRestore.outputFlagsChanged = 0;
}

bool TerminalDisplay::errorOnTerminal() const {
  struct stat error {};
  struct stat terminal {};
  return fstat(STDERR_FILENO, &error) == 0 && fstat(outFd_, &terminal) == 0 && S_ISCHR(error.st_mode) &&
         error.st_rdev == terminal.st_rdev;
}

void TerminalDisplay::reportOnStandardError() const {
  if (errorLines_.empty()) return;
  std::string text;
  for (const std::string& line : errorLines_) {
    text += line;
    text += '\n';
  }
  writeAll(STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void TerminalDisplay::querySize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
    pixelWidth_ = size.ws_xpixel;
    pixelHeight_ = size.ws_ypixel;
  }
}

void TerminalDisplay::send(std::string_view bytes, bool mayThrow) {
  if (!terminalGone_) {
    writeHeldOutput();
    held_.append(outputHeld() ? bytes : writeSome(bytes));
  }
  if (terminalGone_ && mayThrow) throw HostExit{hangUpStatus};
}

// Returns what the terminal did not take now.
std::string_view TerminalDisplay::writeSome(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(outFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      terminalGone_ = true;
      return {};
    }
  }
  return bytes;
}

void TerminalDisplay::writeHeldOutput() {
  if (outputHeld()) {
    const std::string_view rest = writeSome(std::string_view(held_).substr(heldSent_));
    heldSent_ = held_.size() - rest.size();
  }
  if (heldSent_ == held_.size() || terminalGone_) {
    held_.clear();
    heldSent_ = 0;
  }
}

void TerminalDisplay::drawWaitingFrame() {
  if (outputHeld() || !frameWaiting_) return;
  const bool full = fullWaiting_;
  frameWaiting_ = false;
  fullWaiting_ = false;
  draw(full, last_);
}

void TerminalDisplay::finishOutput(std::int64_t untilMs) {
  for (;;) {
    writeHeldOutput();
    if (terminalGone_) return;
    if (!outputHeld()) {
      if (!frameWaiting_) return;
      try {
        drawWaitingFrame();
      } catch (const HostExit&) {
        return;
      }
      continue;
    }
    const std::int64_t now = steadyMs();
    if (now >= untilMs) return;
    const std::optional<short> ready = readiness(outFd_, POLLOUT, static_cast<int>(untilMs - now));
    if (!ready) return;
    if ((*ready & lostEvents) != 0) {
      terminalGone_ = true;
      return;
    }
  }
}

void TerminalDisplay::present(const GraphicsScreen& screen) {
  presented_ = true;
  draw(false, screen);
}

const GraphicsScreen& TerminalDisplay::lastScreen() const {
  return lastInRenderer_ ? renderer_.screen() : last_;
}

bool TerminalDisplay::exactFits(const GraphicsScreen& s, int rows) const {
  return symbols_ != SymbolSet::Spaces && columns_ >= screenWidth(s) && rows >= screenHeight(s) / 2;
}

const CellGrid& TerminalDisplay::cellPicture(BlockRenderer& renderer, const GraphicsScreen& s, int rows) {
  const bool exact = exactFits(s, rows);
  const double cellAspect =
      pixelWidth_ > 0 && pixelHeight_ > 0
          ? (static_cast<double>(pixelHeight_) / rows_) / (static_cast<double>(pixelWidth_) / columns_)
          : 2.0;
  const PictureSize size = fitPicture(columns_, rows, cellAspect);
  const CellGrid& grid =
      renderer.render(s, size.columns, size.rows, symbols_, depth_ == ColourDepth::Direct, exact);
  if (depth_ != ColourDepth::None) return grid;
  characters_ = grid;
  toCharacters(characters_, s);
  return characters_;
}

void TerminalDisplay::draw(bool full, const GraphicsScreen& s) {
  if (!presented_ || !inPictureMode_) return;
  // The cell pictures keep their own copy of the screen, updated where it
  // changed; the other displays keep one here.
  const auto keepCopy = [this, &s] {
    if (&s != &last_) last_ = s;
    lastInRenderer_ = false;
  };
  if (outputHeld()) {
    // The terminal has not taken the last picture yet: only the newest
    // screen is kept, and drawn once it has.
    keepCopy();
    frameWaiting_ = true;
    fullWaiting_ = fullWaiting_ || full;
    return;
  }
  out_.clear();
  if (s.mode == ScreenMode::Text) {
    // The text display the clock goes back to is empty.
    keepCopy();
    if (full || shown_ != Shown::Blank) out_ += clearSequence;
    shown_ = Shown::Blank;
    shownGrid_ = CellGrid{};
    send(out_, true);
    return;
  }
  const int width = screenWidth(s);
  const int scale =
      !exactFits(s, rows_) && splitter_.sixel() ? sixelScale(width, rows_, pixelWidth_, pixelHeight_) : 0;
  if (scale >= 1) {
    keepCopy();
    const int w = width * scale, h = width * 3 / 4 * scale;
    const bool same = shown_ == Shown::Sixel && w == sixelWidth_ && h == sixelHeight_ &&
                      sixelShown_.pixelStore == s.pixelStore && sixelShown_.mode == s.mode &&
                      sixelShown_.background == s.background && sixelShown_.palette == s.palette;
    if (same && !full) return;
    const int cellWidth = pixelWidth_ / columns_, cellHeight = pixelHeight_ / rows_;
    const int column = std::max(0, (pixelWidth_ - w) / 2 / std::max(cellWidth, 1));
    const int row = std::max(0, (pixelHeight_ - h) / 2 / std::max(cellHeight, 1));
    if (shown_ != Shown::Sixel || full || w != sixelWidth_) out_ += clearSequence;
    out_ += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    // A full redraw of the same screen at the same size sends the same image.
    if (!same) sixelImage_ = sixelPicture(s, w, h);
    out_ += sixelImage_;
    sixelShown_ = s;
    sixelWidth_ = w;
    sixelHeight_ = h;
    shown_ = Shown::Sixel;
    shownGrid_ = CellGrid{};
    send(out_, true);
    return;
  }
  const CellGrid& grid = cellPicture(renderer_, s, rows_);
  lastInRenderer_ = true;
  const int originColumn = (columns_ - grid.columns) / 2, originRow = (rows_ - grid.rows) / 2;
  const bool redrawAll = full || shown_ != Shown::Cells || grid.columns != shownGrid_.columns ||
                         grid.rows != shownGrid_.rows || originColumn != originColumn_ ||
                         originRow != originRow_;
  if (redrawAll) out_ += clearSequence;
  appendChangedCells(out_, redrawAll ? nullptr : &shownGrid_, grid, originColumn, originRow, depth_);
  shownGrid_ = grid;
  originColumn_ = originColumn;
  originRow_ = originRow;
  shown_ = Shown::Cells;
  send(out_, true);
}

bool TerminalDisplay::readInput() {
  std::array<std::uint8_t, 256> buffer{};
  for (;;) {
    const ssize_t n = read(inFd_, buffer.data(), buffer.size());
    if (n > 0) {
      splitter_.push(std::span(buffer.data(), static_cast<std::size_t>(n)), steadyMs());
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // the end of the input, or the terminal is gone
  }
}

void TerminalDisplay::readReadyInput(short revents) {
  if ((revents & POLLIN) != 0) {
    if (!readInput()) throw HostExit{hangUpStatus};
  } else if ((revents & lostEvents) != 0) {
    throw HostExit{hangUpStatus};
  }
}

void TerminalDisplay::takeWholeKeys(KeyQueue& keys) {
  const std::int64_t now = steadyMs();
  // The terminal's break is Ctrl+C: its code 3 is the request.
  while (const std::optional<std::string> key = splitter_.next(now)) {
    if (*key == "\x03") {
      keys.requestBreak();
    } else {
      keys.push(keyTextFor(*key));
    }
  }
}

void TerminalDisplay::takeInput(KeyQueue& keys) {
  if (const std::optional<short> ready = readiness(inFd_, POLLIN, 0)) readReadyInput(*ready);
  takeWholeKeys(keys);
}

int TerminalDisplay::watch(std::span<pollfd> fds, std::size_t& count) {
  // Output the terminal did not take is written as it takes it.
  fds[inputSlot] = pollfd{inFd_, POLLIN, 0};
  fds[outputSlot] = pollfd{outputHeld() ? outFd_ : -1, POLLOUT, 0};
  count = 2;
  // The rest of an escape sequence is waited for only so long.
  const std::optional<std::int64_t> escapeWait = splitter_.msUntilIncompleteIsKey(steadyMs());
  return escapeWait ? static_cast<int>(*escapeWait) : -1;
}

void TerminalDisplay::handle(std::span<const pollfd> fds, KeyQueue& keys) {
  const short input = fds[inputSlot].revents;
  const short output = fds[outputSlot].revents;
  if (output != 0) {
    if ((output & lostEvents) != 0) throw HostExit{hangUpStatus};
    writeHeldOutput();
    if (terminalGone_) throw HostExit{hangUpStatus};
    drawWaitingFrame();
  }
  readReadyInput(input);
  takeWholeKeys(keys);
  // The attributes answer may have come: show the picture the best way.
  if (keys.empty() && input != 0 && splitter_.sixel() && shown_ == Shown::Cells) draw(true, lastScreen());
}

void TerminalDisplay::onSignal(int signal) {
  switch (signal) {
    case SIGWINCH: resized_ = true; break;
    case SIGCONT: continued_ = true; break;
    case SIGTSTP: stopped_ = true; break;
    default: break;
  }
}

bool TerminalDisplay::signalsTaken() {
  if (stopped_) {
    stopped_ = false;
    suspend();
    // What came while the clock was stopped (the SIGCONT that continued
    // it, say) is taken with the stop: the picture is drawn once.
    continued_ = true;
    return true;
  }
  const bool continued = std::exchange(continued_, false);
  const bool resized = std::exchange(resized_, false);
  if (continued) {
    // The shell may have set its own modes while the clock was stopped.
    querySize();
    enterPictureMode();
    draw(true, lastScreen());
  } else if (resized) {
    querySize();
    draw(true, lastScreen());
  }
  return false;
}

void TerminalDisplay::ending(int status) {
  // After a hang-up the terminal may still be there (a signal sent by
  // hand): it is given back all the same, without waiting for answers.
  if (status == endingStatus(SIGHUP)) hungUp_ = true;
}

void TerminalDisplay::suspend() {
  const std::int64_t outputUntil = steadyMs() + endOutputWaitMs;
  finishOutput(outputUntil);
  leavePictureMode(false);
  finishOutput(outputUntil);
  restoreOutputFlags();
  // The stop is the kernel's own: SIGTSTP, taken with its action as given
  // (stopping by default), which does nothing in an orphaned process group,
  // where no one could continue the clock. Returns once continued, or at
  // once where there is no stop.
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
}

}  // namespace

std::unique_ptr<Host> makeTerminalHost(const Configuration& configuration, std::string& whyNot) {
  try {
    // The signals that end, stop, resize or continue the clock are blocked
    // before the terminal is touched (and before the tone's thread is made),
    // and taken in the host's wait, never in a handler.
    auto host = std::make_unique<SystemHost>(std::initializer_list<int>{SIGWINCH, SIGCONT, SIGTSTP},
                                             configuration.dialFolders);
    auto display = std::make_unique<TerminalDisplay>(configuration.terminal);
    host->attach(std::move(display), std::make_unique<TerminalTone>());
    return host;
  } catch (const UnsuitableTerminal& e) {
    whyNot = e.what();
  } catch (const std::exception& e) {
    whyNot = std::string("cannot use the terminal: ") + e.what();
  }
  return nullptr;
}

}  // namespace dialclock
