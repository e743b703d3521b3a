#include "app/clock.hpp"

#include <memory>
#include <string_view>

namespace dialclock {

namespace {

constexpr int breakStatus = 130;
constexpr std::int32_t halfSecond = 50;  // hundredths

// A normal end or a report unwinds to the top of the program with this.
struct ProgramEnd {
  int status = 0;
};

void writeChars(GraphicsScreen& screen, std::string_view text) {
  for (const char c : text) writeChar(screen, static_cast<unsigned char>(c));
}

// Ends the run. A report leaves the display as it stands, so that the
// screen with its message stays visible; a normal end goes back to the
// text display the program was started in.
[[noreturn]] void endProgram(ClockProgram& p, Host& host, bool restoreDisplay, int status) {
  lineEnd(p.screen);
  // No file is open here and the function-key label line is already off.
  if (restoreDisplay && p.screen.mode != ScreenMode::Text) setTextMode(p.screen, p.startupTextColumns);
  host.stopTone();
  host.present(p.screen);
  throw ProgramEnd{status};
}

// The state as it stood before the first step.
void resetState(ClockProgram& p, Host& host) {
  host.stopTone();
  p.calendar = Calendar{};
  p.timeText.clear();
  p.hour = p.minute = p.lastMinute = Number{};
}

// A key found at the end of a pass.
[[noreturn]] void endWithKeyAfterPass(ClockProgram& p, Host& host) {
  clearScreen(p.screen);
  resetState(p, host);
  setMode(p.screen, 2);
  endProgram(p, host, true, 0);
}

// A key found while waiting for the next minute.
[[noreturn]] void endWithKeyWhileWaiting(ClockProgram& p, Host& host) {
  clearScreen(p.screen);
  endProgram(p, host, true, 0);
}

[[noreturn]] void reportBreak(ClockProgram& p, Host& host) {
  lineEnd(p.screen);
  writeChars(p.screen, "*Break*");
  host.errorLine("*Break*");
  endProgram(p, host, false, breakStatus);
}

[[noreturn]] void reportFailure(ClockProgram& p, Host& host, const Failure& failure) {
  const FixedText<64> line = failureLine(failure);
  lineEnd(p.screen);
  writeChars(p.screen, line.view());
  lineEnd(p.screen);
  host.errorLine(line.view());
  endProgram(p, host, false, static_cast<int>(failure.code()));
}

void beep(ClockProgram& p, Host& host) {
  // The host lets a tone still sounding end before it starts the next.
  if (host.takeBreakRequest()) reportBreak(p, host);
  host.startTone();
}

void dateLineStep(ClockProgram& p, Host& host) {
  computeDate(p.calendar, host);
  writeDateLine(p.calendar, p.screen);
}

}  // namespace

FixedText<64> failureLine(const Failure& failure) {
  FixedText<64> line;
  line.append(failureMessage(failure.code()));
  line.append(" at address ");
  const auto hex = [&line](std::uint16_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) line.append(digits[(value >> shift) & 0xF]);
  };
  hex(failure.place().segment);
  line.append(':');
  hex(failure.place().offset);
  return line;
}

void startUp(ClockProgram& p, Host& host) {
  setTextMode(p.screen, p.startupTextColumns);
  resetState(p, host);
  // The function-key label line is off from the start, so all 25 rows take text.
  setMode(p.screen, 1);
  setColours(p.screen, 1, 0);
  clearScreen(p.screen);
  p.lastMinute = 99.0f;
  loadDialPicture(p, host);
  drawFace(p.screen, p.faceImage);
  fillNameTables(p.calendar);
  dateLineStep(p, host);
}

void mainCyclePass(ClockProgram& p, Host& host) {
  sampleTime(p, host);
  restoreFace(p.screen, p.faceImage);
  if (p.minute == 0.0f || p.minute == 15.0f || p.minute == 30.0f || p.minute == 45.0f) {
    beep(p, host);
  }
  drawHands(p.screen, p.hour, p.minute);
  if (p.minute == 1.0f) {
    // Such a pass makes no key test of its own; the sampling that follows
    // tests the keyboard at once.
    dateLineStep(p, host);
    return;
  }
  if (!host.readKey().empty()) endWithKeyAfterPass(p, host);
}

void sampleTime(ClockProgram& p, Host& host) {
  for (;;) {
    // The time to the nearest second is the time of the instant half a
    // second on, without its hundredths: read on the local clock of that
    // instant, so that a change of summer time shows the time that follows
    // it. Its hours run on into the next day, so the last half second of a
    // day reads 24:00:00.
    const TimeOfDay rounded = host.timeOfDayAhead(halfSecond);
    p.timeText.clear();
    for (const int field : {rounded.hours, rounded.minutes, rounded.seconds}) {
      if (p.timeText.size() != 0) p.timeText.append(':');
      p.timeText.append(static_cast<char>('0' + field / 10 % 10));
      p.timeText.append(static_cast<char>('0' + field % 10));
    }
    if (!host.readKey().empty()) endWithKeyWhileWaiting(p, host);
    p.hour = decimalValue(p.timeText.view().substr(0, 2));
    p.minute = decimalValue(p.timeText.view().substr(3, 2));
    if (p.lastMinute == p.minute) {
      // Nothing changes before the next minute turn: show the screen and
      // sleep until then, or until a key or a clock change wakes us.
      host.present(p.screen);
      host.wait(hundredthsToMinuteTurn(rounded));
      continue;
    }
    if (p.hour == 12.0f) p.hour = 0.0f;
    if (p.hour > 12.0f) p.hour = p.hour - 12.0f;
    p.lastMinute = p.minute;
    return;
  }
}

std::int32_t hundredthsToMinuteTurn(const TimeOfDay& halfSecondAhead) {
  // From 6000 on in a leap second, which the minute turn ends.
  const std::int32_t into = halfSecondAhead.seconds * 100 + halfSecondAhead.hundredths;
  return (into < 6000 ? 6000 : 6100) - into;
}

namespace {

// Runs the cycle after the first step until the run ends, with its reports.
template <typename FirstStep>
int runCycle(ClockProgram& p, Host& host, FirstStep firstStep) {
  try {
    try {
      firstStep();
      for (;;) mainCyclePass(p, host);
    } catch (const Failure& failure) {
      reportFailure(p, host, failure);
    }
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace

int runClock(ClockProgram& p, Host& host) {
  return runCycle(p, host, [&] { startUp(p, host); });
}

int resumeClock(ClockProgram& p, Host& host) {
  // The wait is the last step of a sampling that found the minute unchanged,
  // and a pass begins with a sampling: a new pass samples afresh.
  return runCycle(p, host, [] {});
}

int runClock(Host& host) {
  // The face image and screen memory are large: kept off the stack, and a
  // program of its own for every run.
  const auto program = std::make_unique<ClockProgram>();
  return runClock(*program, host);
}

}  // namespace dialclock
