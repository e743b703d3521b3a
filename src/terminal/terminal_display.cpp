#include "terminal/terminal_display.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cells/cells.hpp"
#include "sound/host_tone.hpp"
#include "system/configuration.hpp"
#include "system/dial_file.hpp"
#include "system/file_writer.hpp"
#include "system/key_queue.hpp"
#include "system/real_time.hpp"
#include "system/signal_set.hpp"
#include "system/system_host.hpp"
#include "system/wait_set.hpp"
#include "terminal/output_pump.hpp"
#include "terminal/picture_policy.hpp"
#include "terminal/terminal_input.hpp"
#include "terminal/terminal_session.hpp"

namespace dialclock {

namespace {

// The device-attributes query, whose answer tells whether the terminal
// shows sixel graphics.
constexpr std::string_view attributesQuery = "\x1b[c";
// Asked of a terminal that shows them: the largest sixel image it takes at
// all (not the largest it takes now, which a terminal may tie to its window's
// size at the time). The attributes query after it tells when any answer to
// it has come (a terminal answers in order, and ignores what it does not
// know).
constexpr std::string_view graphicsSizeQuery = "\x1b[?2;4;0S\x1b[c";
// How long the end waits for a late answer to the attributes query, so that
// it does not land on the shell's command line.
constexpr int answerWaitMs = 150;
// How long the end waits for a terminal that has stopped taking output: what
// it holds back (the newest picture, then the way back to the shell's screen)
// goes out when it takes output again within that time.
constexpr int endOutputWaitMs = 3000;

// Thrown when the terminal's type cannot show the clock; its text is the
// whole line for the user.
struct UnsuitableTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where watch puts the terminal's descriptors.
constexpr std::size_t inputSlot = 0;
constexpr std::size_t outputSlot = 1;

// The colours of the terminal on standard output, before anything is
// changed: a terminal that cannot show the picture is left alone.
ColourDepth usableDepth(const TerminalSettings& settings) {
  TerminalSession::requireTerminal(STDOUT_FILENO);
  const std::string& term = settings.term;
  const std::optional<ColourDepth> depth = colourDepthFor(settings.colorTerm, term);
  if (!depth) {
    throw UnsuitableTerminal(term.empty() ? "TERM is not set: the terminal cannot show the clock"
                                          : "the terminal \"" + term + "\" cannot show the clock");
  }
  return *depth;
}

// The terminal's side of the system host: the session on the terminal, the
// picture the policy chooses sent through the output pump, what the terminal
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
  void bell() override { pump_.send("\a", true); }
  void errorLine(std::string_view line) override { errorLines_.emplace_back(line); }

 private:
  // The end: the last output, the modes, the flags and the report.
  void giveTerminalBack();
  void enterPictureMode();
  // Back to the normal screen as the shell left it, with the report lines
  // after it when withReport.
  void leavePictureMode(bool withReport);
  void querySize();
  void draw(bool full, const GraphicsScreen& s);
  // Reads what the terminal has sent without waiting; false at its end.
  bool readInput();
  // Reads the input after a poll found it ready (revents); a terminal that
  // is gone ends the clock.
  void readReadyInput(short revents);
  void takeWholeKeys(KeyQueue& keys);
  // What the terminal's answers have told: asks the next question, and
  // shows the picture the best way once sixel is known.
  void takeAnswers(const KeyQueue& keys);
  [[nodiscard]] SixelAbility sixelAbility() const;
  // Gives the terminal back and stops where a stop can be undone; the
  // caller takes the terminal again.
  void suspend();
  void reportOnStandardError() const;

  ColourDepth depth_;
  TerminalSession session_;
  OutputPump pump_;
  PicturePolicy policy_;
  bool hungUp_ = false;
  // The display's signals since they were last all taken.
  bool resized_ = false;
  bool continued_ = false;
  bool stopped_ = false;

  KeySplitter splitter_;
  // The attributes queries sent, and whether sixel images are known to be
  // shown (with the largest the terminal takes, where it tells).
  int attributeQueries_ = 1;
  bool sixelKnown_ = false;
  bool presented_ = false;
  std::vector<std::string> errorLines_;
  std::string out_;
};

TerminalDisplay::TerminalDisplay(const TerminalSettings& settings)
    : depth_(usableDepth(settings)),
      session_(STDIN_FILENO, STDOUT_FILENO),
      pump_(session_.outFd(), [this](bool full) { draw(full, policy_.lastScreen()); }),
      policy_(depth_, symbolsFor(depth_, settings.term, settings.utf8)) {
  querySize();
  enterPictureMode();
  pump_.send(attributesQuery, false);
}

TerminalDisplay::~TerminalDisplay() {
  try {
    giveTerminalBack();
  } catch (...) {
    // Out of memory on the way out: the session gives the modes and the
    // flags back all the same.
  }
}

void TerminalDisplay::giveTerminalBack() {
  // After a hang-up nothing is waited for.
  const std::int64_t outputUntil = hungUp_ ? 0 : steadyMs() + endOutputWaitMs;
  pump_.finish(outputUntil);
  // A late answer to the attributes query is taken here rather than left
  // for the shell.
  const auto answered = [this] { return splitter_.attributesAnswers() >= attributeQueries_; };
  if (!answered() && !pump_.gone() && !hungUp_ && !pump_.held()) {
    const std::int64_t until = steadyMs() + answerWaitMs;
    for (std::int64_t now = steadyMs(); now < until && !answered(); now = steadyMs()) {
      const std::optional<short> ready = readinessOf(session_.inFd(), POLLIN, static_cast<int>(until - now));
      if (!ready || *ready == 0 || !readInput()) break;
    }
  }
  // The shell's screen comes back as it was; a report follows it once, on
  // the terminal when standard error is the terminal the clock draws on (as
  // bounded as the way back is), on standard error alone otherwise (a file
  // or a pipe, say).
  const bool reportOnTerminal = session_.isTerminal(STDERR_FILENO);
  leavePictureMode(reportOnTerminal);
  pump_.finish(outputUntil);
  session_.restoreOutputFlags();
  if (!reportOnTerminal) reportOnStandardError();
}

void TerminalDisplay::enterPictureMode() {
  session_.take(pump_);
  policy_.forget();
}

void TerminalDisplay::leavePictureMode(bool withReport) {
  std::string report;
  if (withReport) {
    for (const std::string& line : errorLines_) {
      report += line;
      report += "\r\n";
    }
  }
  session_.giveBack(pump_, report);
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
  if (const std::optional<TerminalSize> size = session_.size()) policy_.resize(*size);
}

void TerminalDisplay::present(const GraphicsScreen& screen) {
  presented_ = true;
  draw(false, screen);
}

void TerminalDisplay::draw(bool full, const GraphicsScreen& s) {
  if (!presented_ || !session_.taken()) return;
  if (pump_.held()) {
    // The terminal has not taken the last picture yet: only the newest
    // screen is kept, and drawn once it has.
    policy_.keep(s);
    pump_.pictureWaiting(full);
    return;
  }
  out_.clear();
  if (policy_.draw(out_, s, full, sixelAbility())) pump_.send(out_, true);
}

bool TerminalDisplay::readInput() {
  std::array<std::uint8_t, 256> buffer{};
  for (;;) {
    const ssize_t n = read(session_.inFd(), buffer.data(), buffer.size());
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

SixelAbility TerminalDisplay::sixelAbility() const {
  return SixelAbility{sixelKnown_, splitter_.graphicsWidth(), splitter_.graphicsHeight()};
}

void TerminalDisplay::takeAnswers(const KeyQueue& keys) {
  if (sixelKnown_ || !splitter_.sixel() || splitter_.attributesAnswers() < 1) return;
  if (attributeQueries_ == 1) {
    pump_.send(graphicsSizeQuery, false);
    attributeQueries_ = 2;
  }
  if (splitter_.attributesAnswers() < attributeQueries_) return;
  sixelKnown_ = true;
  // A key ends the clock: nothing more is drawn.
  if (keys.empty()) draw(false, policy_.lastScreen());
}

void TerminalDisplay::takeInput(KeyQueue& keys) {
  if (const std::optional<short> ready = readinessOf(session_.inFd(), POLLIN, 0)) readReadyInput(*ready);
  takeWholeKeys(keys);
  takeAnswers(keys);
}

int TerminalDisplay::watch(std::span<pollfd> fds, std::size_t& count) {
  // Output the terminal did not take is written as it takes it.
  fds[inputSlot] = pollfd{session_.inFd(), POLLIN, 0};
  fds[outputSlot] = pollfd{pump_.pollFd(), POLLOUT, 0};
  count = 2;
  // The rest of an escape sequence is waited for only so long.
  const std::optional<std::int64_t> escapeWait = splitter_.msUntilIncompleteIsKey(steadyMs());
  return escapeWait ? static_cast<int>(*escapeWait) : -1;
}

void TerminalDisplay::handle(std::span<const pollfd> fds, KeyQueue& keys) {
  const short input = fds[inputSlot].revents;
  const short output = fds[outputSlot].revents;
  pump_.writable(output);
  readReadyInput(input);
  takeWholeKeys(keys);
  takeAnswers(keys);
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
    draw(true, policy_.lastScreen());
  } else if (resized) {
    querySize();
    draw(true, policy_.lastScreen());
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
  pump_.finish(outputUntil);
  leavePictureMode(false);
  pump_.finish(outputUntil);
  session_.restoreOutputFlags();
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
    host->attach(std::move(display), std::make_unique<HostTone>());
    return host;
  } catch (const UnsuitableTerminal& e) {
    whyNot = e.what();
  } catch (const std::exception& e) {
    whyNot = std::string("cannot use the terminal: ") + e.what();
  }
  return nullptr;
}

}  // namespace dialclock
