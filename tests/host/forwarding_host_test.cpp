/*
 * Checks that a wrapper derived from ForwardingHost passes calls on to the host it wraps, with
 * arguments and results unchanged. The wrapped host notes a call as text and answers with fixed
 * values; the test calls through the wrapper and then reads the note. The note holds just the
 * latest call, so it has to be read before the next one is made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.hpp"

namespace dialclock {
namespace {

// A host that notes the last call it took, with what it was given.
class NotingHost final : public Host {
 public:
  std::string last;

  TimeOfDay timeOfDay() override {
    last = "timeOfDay";
    return TimeOfDay{1, 2, 3, 4};
  }
  // Its four values differ from those of timeOfDay, so a wrapper that mixed up the two calls would
  // show in the result too.
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override {
    last = "timeOfDayAhead " + std::to_string(hundredths);
    return TimeOfDay{5, 6, 7, 8};
  }
  CalendarDate date() override {
    last = "date";
    return CalendarDate{2026, 12, 24};
  }
  KeyText readKey() override {
    last = "readKey";
    return KeyText::character('k');
  }
  bool takeBreakRequest() override {
    last = "takeBreakRequest";
    return true;
  }
  void startTone() override { last = "startTone"; }
  void stopTone() override { last = "stopTone"; }
  // The first byte of the pixel store stands for the whole screen in the note.
  void present(const GraphicsScreen& screen) override {
    last = "present " + std::to_string(screen.pixelStore[0]);
  }
  void wait(std::int32_t hundredths) override { last = "wait " + std::to_string(hundredths); }
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    last = "openFile " + std::string(bareName);
    error = FileError::NotReady;
    return nullptr;
  }
  void errorLine(std::string_view line) override { last = "errorLine " + std::string(line); }
};

// A wrapper that changes nothing.
class Plain final : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
};

TEST(ForwardingHost, EveryCallReachesTheWrappedHostWithWhatItWasGiven) {
  NotingHost inner;
  Plain host(inner);
  EXPECT_EQ(host.timeOfDay(), (TimeOfDay{1, 2, 3, 4}));
  EXPECT_EQ(inner.last, "timeOfDay");
  EXPECT_EQ(host.timeOfDayAhead(50), (TimeOfDay{5, 6, 7, 8}));
  EXPECT_EQ(inner.last, "timeOfDayAhead 50");
  EXPECT_EQ(host.date(), (CalendarDate{2026, 12, 24}));
  EXPECT_EQ(inner.last, "date");
  const KeyText key = host.readKey();
  // Stops the test on an empty key, before key[0] is read.
  ASSERT_EQ(key.size(), 1U);
  EXPECT_EQ(key[0], 'k');
  EXPECT_EQ(inner.last, "readKey");
  EXPECT_TRUE(host.takeBreakRequest());
  EXPECT_EQ(inner.last, "takeBreakRequest");
  host.startTone();
  EXPECT_EQ(inner.last, "startTone");
  host.stopTone();
  EXPECT_EQ(inner.last, "stopTone");
  GraphicsScreen screen{};
  screen.pixelStore[0] = 0xA5;
  host.present(screen);
  // 0xA5 is noted in decimal: 10 * 16 + 5 = 165.
  EXPECT_EQ(inner.last, "present 165");
  host.wait(123);
  EXPECT_EQ(inner.last, "wait 123");
  // Starting from None, error can become NotReady only if the wrapper hands on the caller's own
  // variable.
  FileError error = FileError::None;
  EXPECT_EQ(host.openFile("ZORLEK.4BL", error), nullptr);
  EXPECT_EQ(error, FileError::NotReady);
  EXPECT_EQ(inner.last, "openFile ZORLEK.4BL");
  host.errorLine("a line");
  EXPECT_EQ(inner.last, "errorLine a line");
}

}  // namespace
}  // namespace dialclock
