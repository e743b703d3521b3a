// Weeks of the real minute cycle on the scripted host, in a time zone with
// summer time: every pass equals a fresh start at that moment, the date line
// is rewritten at minute 1 of each hour, one tone sounds per quarter hour,
// and memory stays where it was.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"

namespace dialclock {
namespace {

std::vector<std::uint8_t> dialWithMarks() {
  GraphicsScreen s;
  setMode(s, 1);
  for (int x = 100; x < 220; x += 7) setPixel(s, x, 99, 2);
  return screenMemoryImage(s);
}

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    if (old != nullptr) oldZone_ = old;
    hadZone_ = old != nullptr;
    useZone("Europe/Berlin");
  }
  void TearDown() override {
    if (hadZone_) {
      ::setenv("TZ", oldZone_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  static void useZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

  static std::int64_t utc(int y, int mo, int d, int h, int mi, int s) {
    using namespace std::chrono;
    const sys_days day{year{y} / month{static_cast<unsigned>(mo)} /
                       std::chrono::day{static_cast<unsigned>(d)}};
    return (day.time_since_epoch().count() * 86400LL + (h * 60LL + mi) * 60 + s) * 100;
  }

  static std::array<std::uint8_t, pixelStoreSize> freshRender(std::int64_t utcHundredths,
                                                              const std::vector<std::uint8_t>& dial) {
    auto program = std::make_unique<ClockProgram>();
    ScriptedHost host(LocalMoment{});
    host.runInLocalZone(utcHundredths);
    host.setFile("ZORLEK.4BL", dial);
    host.stopAtWait(1);
    try {
      runClock(*program, host);
    } catch (const ScriptedHost::Stop&) {
    }
    return program->screen.pixelStore;
  }

  // Runs the clock for the given number of passes from a UTC instant and
  // checks every pass.
  void runAndCheck(std::int64_t startUtc, int passes) {
    const std::vector<std::uint8_t> dial = dialWithMarks();
    auto program = std::make_unique<ClockProgram>();
    ScriptedHost host(LocalMoment{});
    host.runInLocalZone(startUtc);
    host.setFile("ZORLEK.4BL", dial);
    host.keepRecords = false;
    host.stopAtWait(passes);

    int tonesBefore = 0;
    int dateReadsBefore = 0;
    int mismatches = 0;
    int dateLineWrites = 0;
    std::size_t inUseAtStart = 0;
    host.onPresent = [&](const GraphicsScreen& shown) {
      const int minute = roundToInt16(program->lastMinute);
      const int pass = host.presents;
      // The first pass also carries the start-up's date line.
      const int dateReads = host.dateReads - dateReadsBefore - (pass == 1 ? 3 : 0);
      EXPECT_EQ(dateReads, minute == 1 ? 3 : 0) << "pass " << pass;
      if (dateReads != 0) ++dateLineWrites;
      EXPECT_EQ(host.toneCount - tonesBefore, minute % 15 == 0 ? 1 : 0) << "pass " << pass;
      tonesBefore = host.toneCount;
      dateReadsBefore = host.dateReads;
      if (shown.pixelStore != freshRender(host.utcHundredths(), dial) && ++mismatches < 5) {
        ADD_FAILURE() << "pass " << pass << " differs from a fresh render at " << program->timeText.view();
      }
      if (pass == 100) inUseAtStart = mallinfo2().uordblks;
      if (pass == passes - 1) {
        EXPECT_EQ(mallinfo2().uordblks, inUseAtStart) << "memory grew";
      }
    };
    EXPECT_THROW(runClock(*program, host), ScriptedHost::Stop);
    EXPECT_EQ(host.presents, passes);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GE(dateLineWrites, passes / 60 - 1);
  }

 private:
  std::string oldZone_;
  bool hadZone_ = false;
};

// 30 days over the end of February 2028, its leap day and the change to
// summer time on 26 March.
TEST_F(ZoneTest, ThirtyDaysOverALeapDayAndTheSpringChange) {
  runAndCheck(utc(2028, 2, 27, 10, 17, 23), 30 * 1440);
}

// Three days over the change back from summer time on 29 October and the
// end of the month.
TEST_F(ZoneTest, ThreeDaysOverTheAutumnChange) {
  runAndCheck(utc(2028, 10, 28, 12, 0, 0), 3 * 1440);
}

// The minute turn half a second early shows the local time of the instant
// it rounds to: across a change of summer time the time that follows it.
TEST_F(ZoneTest, MinuteTurnShowsTheLocalTimeOfTheRoundedInstant) {
  struct Turn {
    const char* name;
    const char* zone;
    std::int64_t utcStart;  // half a minute before the turn
    LocalMoment shows;      // the local time the turn must show
    std::string_view reads;
  };
  const std::vector<Turn> turns = {
      // 02:00 CET is 03:00 CEST.
      {"Berlin spring", "Europe/Berlin", utc(2028, 3, 26, 0, 59, 30), LocalMoment::at(2028, 3, 26, 3, 0, 0),
       "03:00:00"},
      // 03:00 CEST is 02:00 CET.
      {"Berlin autumn", "Europe/Berlin", utc(2028, 10, 29, 0, 59, 30), LocalMoment::at(2028, 10, 29, 2, 0, 0),
       "02:00:00"},
      // 02:00 at +10:30 is 02:30 at +11.
      {"Lord Howe spring", "Australia/Lord_Howe", utc(2028, 9, 30, 15, 29, 30),
       LocalMoment::at(2028, 10, 1, 2, 30, 0), "02:30:00"},
      // 02:00 at +11 is 01:30 at +10:30.
      {"Lord Howe autumn", "Australia/Lord_Howe", utc(2028, 4, 1, 14, 59, 30),
       LocalMoment::at(2028, 4, 2, 1, 30, 0), "01:30:00"},
      {"ordinary", "Europe/Berlin", utc(2028, 6, 1, 8, 14, 30), LocalMoment::at(2028, 6, 1, 10, 15, 0),
       "10:15:00"},
      // The last half second of a day.
      {"midnight", "Australia/Lord_Howe", utc(2028, 6, 1, 13, 29, 30), LocalMoment::at(2028, 6, 2, 0, 0, 0),
       "24:00:00"},
  };
  const std::vector<std::uint8_t> dial = dialWithMarks();
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    useZone(t.zone);
    auto program = std::make_unique<ClockProgram>();
    ScriptedHost host(LocalMoment{});
    host.runInLocalZone(t.utcStart);
    host.setFile("ZORLEK.4BL", dial);
    host.stopAtWait(2);  // the turn drawn, and read again
    EXPECT_THROW(runClock(*program, host), ScriptedHost::Stop);
    EXPECT_EQ(host.utcHundredths(), t.utcStart + 2950);
    EXPECT_EQ(program->timeText.view(), t.reads);
    // Drawn as a clock without summer time draws it half a second before.
    auto plain = std::make_unique<ClockProgram>();
    ScriptedHost plainHost(t.shows.plus(-50));
    plainHost.setFile("ZORLEK.4BL", dial);
    plainHost.stopAtWait(1);
    EXPECT_THROW(runClock(*plain, plainHost), ScriptedHost::Stop);
    EXPECT_TRUE(program->screen.pixelStore == plain->screen.pixelStore);
  }
}

}  // namespace
}  // namespace dialclock
