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
#include <vector>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"

namespace dialclock {
namespace {

std::vector<std::uint8_t> dialWithMarks() {
  GraphicsScreen s;
  setMode(s, 1);
  for (int x = 100; x < 220; x += 7) setPixel(s, x, 99, 2);
  constexpr std::array<std::uint8_t, 7> header = {253, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x40};
  std::vector<std::uint8_t> bytes(header.size() + s.pixelStore.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(s.pixelStore.begin(), s.pixelStore.end(), bytes.begin() + header.size());
  return bytes;
}

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    if (old != nullptr) oldZone_ = old;
    hadZone_ = old != nullptr;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (hadZone_) {
      ::setenv("TZ", oldZone_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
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

TEST_F(ZoneTest, SummerTimeChangesShowAtTheNextMinuteTurn) {
  // 01:59:30 CET on 26 March 2028; an hour later by the clock is 03:59:30.
  const std::vector<std::uint8_t> dial = dialWithMarks();
  auto program = std::make_unique<ClockProgram>();
  ScriptedHost host(LocalMoment{});
  host.runInLocalZone(utc(2028, 3, 26, 0, 59, 30));
  host.setFile("ZORLEK.4BL", dial);
  std::vector<std::string> drawn;
  host.onPresent = [&](const GraphicsScreen&) { drawn.emplace_back(program->timeText.view().substr(0, 5)); };
  host.stopAtWait(4);
  EXPECT_THROW(runClock(*program, host), ScriptedHost::Stop);
  // 02:00 is drawn at 01:59:59.50; the clock then reads 03:00, the same
  // minute, and 03:01 follows a minute later.
  EXPECT_EQ(drawn, (std::vector<std::string>{"01:59", "02:00", "03:01", "03:02"}));
}

}  // namespace
}  // namespace dialclock
