// The whole clock program driven through the scripted host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"

namespace dialclock {
namespace {

using Store = std::array<std::uint8_t, pixelStoreSize>;

// A dial with a red dot inside the circle and a red bar outside the frame.
std::vector<std::uint8_t> testDial() {
  GraphicsScreen s;
  setMode(s, 1);
  setPixel(s, 130, 60, 2);
  for (int y = 20; y < 180; ++y) setPixel(s, 20, y, 2);
  return memoryImage(0xB800, 0, 16384, std::vector<std::uint8_t>(s.pixelStore.begin(), s.pixelStore.end()));
}

struct ClockRun {
  std::unique_ptr<ClockProgram> program = std::make_unique<ClockProgram>();
  std::unique_ptr<ScriptedHost> host;
  int status = -1;
  bool stopped = false;

  explicit ClockRun(LocalMoment start, const std::vector<std::uint8_t>& dial = testDial()) {
    host = std::make_unique<ScriptedHost>(start);
    host->setFile("ZORLEK.4BL", dial);
  }
  ClockRun& go(int stopAtWait = 1) {
    host->stopAtWait(stopAtWait);
    try {
      status = runClock(*program, *host);
    } catch (const ScriptedHost::Stop&) {
      stopped = true;
    }
    return *this;
  }
  [[nodiscard]] const GraphicsScreen& screen() const { return program->screen; }
};

// The screen a fresh start at that moment shows once its first pass is drawn.
Store freshRender(LocalMoment at) {
  ClockRun r(at);
  r.go(1);
  return r.screen().pixelStore;
}

std::string dateLineOf(const ClockRun& r) {
  return std::string(r.program->calendar.dateLine.view());
}

TEST(ClockProgram, FirstPassDrawsTheTimeAndWaitsForSecond5950) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  r.go(1);
  ASSERT_TRUE(r.stopped);
  EXPECT_EQ(r.screen().mode, ScreenMode::FourColour);
  EXPECT_EQ(r.program->hour, 10.0f);
  EXPECT_EQ(r.program->minute, 14.0f);
  EXPECT_EQ(r.program->lastMinute, 14.0f);
  EXPECT_EQ(dateLineOf(r), "Tuesday, December 22, 2026");
  ASSERT_EQ(r.host->waits.size(), 1u);
  EXPECT_EQ(r.host->waits[0], 2950);  // from 30.00 to 59.50
  EXPECT_EQ(r.host->presents, 1);
  EXPECT_TRUE(r.host->tones.empty());
  // The dial's mark outside the frame survives; the dot inside shows.
  EXPECT_EQ(getPixel(r.screen(), 20, 100), 2);
  EXPECT_EQ(getPixel(r.screen(), 130, 60), 2);
}

TEST(ClockProgram, SecondPassShowsTheNextMinuteOverTheRestoredFace) {
  ClockRun two(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  two.go(2);
  EXPECT_EQ(two.program->minute, 15.0f);
  EXPECT_EQ(two.host->now(), LocalMoment::at(2026, 12, 22, 10, 14, 59, 50));
  EXPECT_EQ(two.screen().pixelStore, freshRender(LocalMoment::at(2026, 12, 22, 10, 15, 0)));
  ASSERT_EQ(two.host->tones.size(), 1u);
  EXPECT_EQ(two.host->tones[0], LocalMoment::at(2026, 12, 22, 10, 14, 59, 50));
}

TEST(ClockProgram, QuarterHourStartSoundsTheToneOnTheFirstPass) {
  for (const int minute : {0, 15, 30, 45}) {
    ClockRun r(LocalMoment::at(2026, 12, 22, 9, minute, 10));
    r.go(1);
    EXPECT_EQ(r.host->tones.size(), 1u) << minute;
  }
  ClockRun r(LocalMoment::at(2026, 12, 22, 9, 16, 10));
  r.go(1);
  EXPECT_TRUE(r.host->tones.empty());
}

TEST(ClockProgram, MinuteOneWritesTheDateLineTwice) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 9, 1, 10));
  r.go(1);
  EXPECT_EQ(r.host->dateReads, 6);  // three fields, twice
  ClockRun other(LocalMoment::at(2026, 12, 22, 9, 2, 10));
  other.go(1);
  EXPECT_EQ(other.host->dateReads, 3);
}

TEST(ClockProgram, LastHalfSecondOfTheDayDrawsMidnightOnce) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 23, 59, 59, 50));
  r.go(1);
  // The sampling that then waits has read 24:00:00 again.
  EXPECT_EQ(r.program->timeText.view(), "24:00:00");
  EXPECT_EQ(r.program->minute, 0.0f);
  EXPECT_EQ(r.host->tones.size(), 1u);
  // No redraw at the real midnight half a second later: the next wake is
  // at 00:00:59.50.
  ASSERT_EQ(r.host->waits.size(), 1u);
  EXPECT_EQ(r.host->waits[0], 6000);
  GraphicsScreen hands12 = r.screen();
  ClockRun zero(LocalMoment::at(2026, 12, 22, 0, 0, 10));
  zero.go(1);
  EXPECT_EQ(hands12.pixelStore, zero.screen().pixelStore);
}

TEST(ClockProgram, DateLineChangesAtOneMinutePastMidnight) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 23, 58, 0));
  r.go(4);  // 23:58, 23:59, 0:00, 0:01
  EXPECT_EQ(r.program->minute, 1.0f);
  EXPECT_EQ(dateLineOf(r), "Wednesday, December 23, 2026");
  ClockRun before(LocalMoment::at(2026, 12, 22, 23, 58, 0));
  before.go(3);
  EXPECT_EQ(before.program->minute, 0.0f);
  EXPECT_EQ(dateLineOf(before), "Tuesday, December 22, 2026");
}

TEST(ClockProgram, KeyQueuedBeforeStartEndsBeforeAnyHandIsDrawn) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  r.host->queueKey(KeyText::character('q'));
  r.go(0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.host->readKeyCalls, 1);
  EXPECT_TRUE(r.host->waits.empty());
  EXPECT_EQ(r.screen().mode, ScreenMode::Text);
  EXPECT_EQ(r.screen().textColumns, 80);
  // The face and the date line had been drawn; the hands had not.
  EXPECT_EQ(r.program->calendar.dateLine.size(), 26u);
}

TEST(ClockProgram, KeyDuringAPassEndsAtTheKeyTestOfThatPass) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  r.host->queueKey(KeyText::scanCode(59), std::nullopt, 1);
  r.go(0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.host->readKeyCalls, 2);
  EXPECT_TRUE(r.host->waits.empty());
  EXPECT_EQ(r.screen().mode, ScreenMode::Text);
  // The state was reset on the way out.
  EXPECT_EQ(r.program->minute, 0.0f);
  EXPECT_EQ(r.program->calendar.dateLine.size(), 0u);
}

TEST(ClockProgram, KeyWhileWaitingEndsAtOnce) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  const LocalMoment keyAt = LocalMoment::at(2026, 12, 22, 10, 14, 40);
  r.host->queueKey(KeyText::character('\x03'), keyAt);
  r.go(0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.host->now(), keyAt);
  EXPECT_EQ(r.screen().mode, ScreenMode::Text);
}

TEST(ClockProgram, BreakPendingAtTheToneGivesTheBreakReport) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 15, 30));
  r.host->queueBreak(std::nullopt, 1);
  r.go(0);
  EXPECT_EQ(r.status, 130);
  EXPECT_TRUE(r.host->tones.empty());
  EXPECT_EQ(r.screen().mode, ScreenMode::FourColour);
  ASSERT_EQ(r.host->errorLines.size(), 1u);
  EXPECT_EQ(r.host->errorLines[0], "*Break*");
  // Two line ends on row 25 scrolled the picture up by two text rows; the
  // report stands on row 23.
  EXPECT_EQ(r.screen().textCursor, (TextCursor{24, 1}));
  EXPECT_EQ(getPixel(r.screen(), 130, 60 - 16), 2);
}

TEST(ClockProgram, ClockSetForwardOrBackIsDrawnAtOnce) {
  for (const LocalMoment to :
       {LocalMoment::at(2026, 12, 22, 11, 40, 12), LocalMoment::at(2026, 12, 21, 8, 3, 5)}) {
    ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
    r.host->scheduleClockSet(LocalMoment::at(2026, 12, 22, 10, 14, 45), to);
    r.go(2);
    EXPECT_EQ(r.host->now(), to);
    // The date line keeps the start's date until minute 1; all above it
    // matches a fresh start at the new time.
    ClockRun fresh(to);
    fresh.go(1);
    const std::size_t rowsAbove = 192 / 2 * rowBytes;
    EXPECT_TRUE(std::equal(r.screen().pixelStore.begin(), r.screen().pixelStore.begin() + rowsAbove,
                           fresh.screen().pixelStore.begin()));
    EXPECT_TRUE(std::equal(r.screen().pixelStore.begin() + bankOffset,
                           r.screen().pixelStore.begin() + bankOffset + rowsAbove,
                           fresh.screen().pixelStore.begin() + bankOffset));
  }
}

TEST(ClockProgram, ClockSetToTheSameMinuteIsNotRedrawn) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  r.host->scheduleClockSet(LocalMoment::at(2026, 12, 22, 10, 14, 45),
                           LocalMoment::at(2026, 12, 22, 10, 14, 5));
  r.go(2);
  // The second wait runs to the next turn from the new time.
  ASSERT_EQ(r.host->waits.size(), 2u);
  EXPECT_EQ(r.host->waits[1], 5950 - 500);
  EXPECT_EQ(r.program->minute, 14.0f);
}

TEST(ClockProgram, AWeekOfPassesMatchesFreshRenders) {
  const LocalMoment start = LocalMoment::at(2028, 2, 27, 22, 58, 20);
  ClockRun r(start);
  int checked = 0;
  int lastHourWritten = -1;
  r.host->onPresent = [&](const GraphicsScreen& shown) {
    const LocalMoment now = r.host->now();
    const TimeOfDay t = now.plus(50).timeOfDay();
    if (t.minutes == 1) lastHourWritten = t.hours;
    // Every minute of the first day, then one in seven.
    if (checked < 1440 || (r.host->presents % 7) == 0) {
      ASSERT_EQ(shown.pixelStore, freshRender(now)) << r.host->presents;
    }
    ++checked;
  };
  r.go(7 * 1440);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.host->now().day, start.day + std::chrono::days{7});
  // One tone per quarter hour.
  EXPECT_EQ(r.host->tones.size(), 7u * 96u);
  EXPECT_EQ(dateLineOf(r), "Sunday, March 5, 2028");
  EXPECT_EQ(lastHourWritten, 22);
}

// A host that cannot sleep, as a web page's: each wait moves the clock on as
// the scripted host does, then unwinds the run.
class UnwindingHost final : public ScriptedHost {
 public:
  struct Unwound {};
  using ScriptedHost::ScriptedHost;
  void wait(std::int32_t hundredths) override {
    ScriptedHost::wait(hundredths);
    throw Unwound{};
  }
};

TEST(ClockProgram, ResumedAfterEachWaitRunsAsOneRunDoes) {
  const LocalMoment start = LocalMoment::at(2026, 12, 22, 10, 13, 30);
  const LocalMoment keyAt = LocalMoment::at(2026, 12, 22, 10, 16, 10);
  ClockRun whole(start);
  whole.host->queueKey(KeyText::character('q'), keyAt);
  whole.go(0);

  UnwindingHost host(start);
  host.setFile("ZORLEK.4BL", testDial());
  host.queueKey(KeyText::character('q'), keyAt);
  auto program = std::make_unique<ClockProgram>();
  int status = -1;
  int unwound = 0;
  for (bool first = true; status < 0; first = false) {
    try {
      status = first ? runClock(*program, host) : resumeClock(*program, host);
    } catch (const UnwindingHost::Unwound&) {
      ++unwound;
    }
  }
  EXPECT_EQ(status, whole.status);
  EXPECT_EQ(unwound, static_cast<int>(whole.host->waits.size()));
  EXPECT_EQ(host.waits, whole.host->waits);
  EXPECT_EQ(host.tones, whole.host->tones);
  EXPECT_EQ(host.tones.size(), 1u);
  EXPECT_EQ(host.presents, whole.host->presents);
  EXPECT_EQ(host.now(), whole.host->now());
  EXPECT_EQ(program->screen.mode, ScreenMode::Text);
}

struct LoaderCase {
  const char* name;
  std::vector<std::uint8_t> file;
  int status;
};

TEST(DialPicture, FailuresEndWithTheirCodeAndReport) {
  const std::vector<std::uint8_t> full(16384, 0x55);
  const std::vector<LoaderCase> cases = {
      {"wrong marker", {254, 0, 0xB8, 0, 0, 0, 0x40}, 54},
      {"empty file", {}, 62},
      {"short header", {253, 0, 0xB8, 0}, 62},
      {"data end early", memoryImage(0xB800, 0, 16384, std::vector<std::uint8_t>(16384 - 300, 1)), 62},
      {"length 0 asks for 65536", memoryImage(0xB800, 0, 0, full), 62},
  };
  for (const LoaderCase& c : cases) {
    ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30), c.file);
    r.go(0);
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_EQ(r.host->errorLines.size(), 1u) << c.name;
    EXPECT_EQ(r.screen().mode, ScreenMode::FourColour) << c.name;
  }
}

TEST(DialPicture, MissingFileReportsOnRowTwoOfTheClearedScreen) {
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  auto program = std::make_unique<ClockProgram>();
  EXPECT_EQ(runClock(*program, host), 53);
  ASSERT_EQ(host.errorLines.size(), 1u);
  EXPECT_EQ(host.errorLines[0].rfind("File not found at address ", 0), 0u);
  EXPECT_EQ(host.errorLines[0].size(), std::string("File not found at address 1234:5678").size());
  // Written on row 2, the rows below empty: the cursor ends on row 4.
  EXPECT_EQ(program->screen.textCursor, (TextCursor{4, 1}));
  int inked = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (getPixel(program->screen, x, y) != 0) {
        ++inked;
        EXPECT_TRUE(y >= 8 && y < 16) << x << "," << y;
      }
    }
  }
  EXPECT_GT(inked, 100);
}

TEST(DialPicture, ReadErrorsMapOntoDriveFaults) {
  const std::vector<std::pair<FileError, int>> cases = {
      {FileError::NotReady, 71}, {FileError::WriteProtected, 70}, {FileError::MediaError, 72}};
  for (const auto& [error, status] : cases) {
    ClockRun opened(LocalMoment::at(2026, 12, 22, 10, 14, 30));
    opened.host->setFileError("ZORLEK.4BL", error);
    opened.go(0);
    EXPECT_EQ(opened.status, status);
    ClockRun reading(LocalMoment::at(2026, 12, 22, 10, 14, 30));
    reading.host->setFileReadError("ZORLEK.4BL", testDial(), 300, error);
    reading.go(0);
    EXPECT_EQ(reading.status, status);
  }
}

// Loads a file's bytes into a fresh four-colour screen with the clock's
// loader; the failure code, or 0 when it loads.
int loadInto(GraphicsScreen& screen, const std::vector<std::uint8_t>& file) {
  screen = GraphicsScreen{};
  setMode(screen, 1);
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  host.setFile("ZORLEK.4BL", file);
  FileError error = FileError::None;
  auto input = host.openFile("ZORLEK.4BL", error);
  try {
    loadMemoryImage(screen, *input);
  } catch (const Failure& f) {
    return static_cast<int>(f.code());
  }
  return 0;
}

TEST(DialPicture, ShortLastBlockIsCompletedWithZeros) {
  // The 16,391-byte image stops 3 bytes early, inside its last 128-byte
  // block: the missing bytes are read as zeros.
  std::vector<std::uint8_t> data(16384, 0xAA);
  std::vector<std::uint8_t> file = memoryImage(0xB800, 0, 16384, data);
  file.resize(16388);
  GraphicsScreen screen;
  EXPECT_EQ(loadInto(screen, file), 0);
  EXPECT_EQ(screen.pixelStore[16380], 0xAA);
  EXPECT_EQ(screen.pixelStore[16381], 0x00);
  EXPECT_EQ(screen.pixelStore[16383], 0x00);
  // Ending on a block boundary instead leaves nothing to complete.
  file.resize(16384);
  EXPECT_EQ(loadInto(screen, file), 62);
}

TEST(DialPicture, TrailingBytesAndByte26AreHarmless) {
  std::vector<std::uint8_t> data(16384, 26);
  std::vector<std::uint8_t> file = memoryImage(0xB800, 0, 16384, data);
  file.insert(file.end(), 1000, 0xFF);
  GraphicsScreen screen;
  EXPECT_EQ(loadInto(screen, file), 0);
  EXPECT_TRUE(
      std::all_of(screen.pixelStore.begin(), screen.pixelStore.end(), [](auto b) { return b == 26; }));
}

TEST(DialPicture, NothingOutsideTheScreenMemoryIsWritten) {
  struct Case {
    std::uint16_t segment, offset, length;
    std::size_t firstByte;  // where data byte 0 lands, or npos when outside
  };
  const std::size_t none = static_cast<std::size_t>(-1);
  const std::vector<Case> cases = {
      {0xB800, 0x3FF0, 0x20, 0x3FF0},  // runs off the end of the screen memory
      {0xB7FF, 0x0000, 0x40, none},    // starts 16 bytes below it
      {0xB000, 0x0000, 0x0000, none},  // 64 KiB below, wrapping in its segment
      {0xB800, 0xFFF0, 0x0020, none},  // offset wraps to the start
      {0xBBFF, 0xFFFF, 0x0010, none},  // beyond
      {0xFFFF, 0xFFFF, 0x0000, none},  // the very top
  };
  for (const Case& c : cases) {
    const std::uint32_t count = c.length == 0 ? 65536U : c.length;
    std::vector<std::uint8_t> data(count);
    for (std::uint32_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i % 251 + 1);
    GraphicsScreen screen;
    EXPECT_EQ(loadInto(screen, memoryImage(c.segment, c.offset, c.length, data)), 0);
    // Expected: each byte whose address falls in 0xB8000..0xBBFFF, nothing else.
    Store expected{};
    std::uint16_t offset = c.offset;
    for (std::uint32_t i = 0; i < count; ++i, ++offset) {
      const std::uint32_t address = c.segment * 16U + offset;
      if (address >= 0xB8000 && address < 0xBC000) expected[address - 0xB8000] = data[i];
    }
    EXPECT_EQ(screen.pixelStore, expected) << std::hex << c.segment << ":" << c.offset;
    if (c.firstByte != none) {
      EXPECT_EQ(screen.pixelStore[c.firstByte], data[0]);
    }
  }
}

TEST(FailureReport, LineNamesMessageAndPlace) {
  const Failure f(FailureCode::IllegalFunctionCall, Place{0x1E40, 0x0102});
  EXPECT_EQ(failureLine(f).view(), "Illegal function call at address 1E40:0102");
}

TEST(FailureReport, DisplayWithoutFourColourModeFailsAtTheFirstDrawingStep) {
  ClockRun r(LocalMoment::at(2026, 12, 22, 10, 14, 30));
  r.program->screen.hasFourColourMode = false;
  r.go(0);
  EXPECT_EQ(r.status, 5);
  ASSERT_EQ(r.host->errorLines.size(), 1u);
  EXPECT_EQ(r.host->errorLines[0].rfind("Illegal function call at address ", 0), 0u);
}

// From readings half a second ahead: 10:14:00.00 is read as 10:14:00.50.
TEST(TimeSampling, WaitsRunToSecond5950) {
  const std::vector<std::pair<TimeOfDay, int>> cases = {
      {{10, 14, 0, 50}, 5950}, {{10, 14, 30, 50}, 2950}, {{10, 14, 59, 99}, 1},
      {{10, 15, 0, 0}, 6000},  {{10, 15, 0, 49}, 5951},  {{23, 59, 60, 20}, 80}};  // a leap second
  for (const auto& [time, expected] : cases) EXPECT_EQ(hundredthsToMinuteTurn(time), expected);
}

TEST(TimeSampling, HourFoldsToTheDial) {
  const std::vector<std::pair<int, float>> cases = {{0, 0}, {1, 1}, {11, 11}, {12, 0}, {13, 1}, {23, 11}};
  for (const auto& [h, expected] : cases) {
    ClockProgram p;
    p.lastMinute = 99.0f;
    ScriptedHost host(LocalMoment::at(2026, 12, 22, h, 7, 0));
    sampleTime(p, host);
    EXPECT_EQ(p.hour, Number(expected)) << h;
    EXPECT_EQ(p.minute, 7.0f);
    EXPECT_EQ(p.timeText.view().substr(0, 2), (h < 10 ? "0" : "") + std::to_string(h));
  }
}

}  // namespace
}  // namespace dialclock
