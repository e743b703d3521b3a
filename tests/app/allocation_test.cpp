// The minute cycle allocates nothing, nor does the terminal's picture of
// it: counted through the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/clock.hpp"
#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"
#include "support/dial_clock.hpp"

namespace {
// Atomic, because operator new may be called from any thread; constant initialisation has it ready
// before the first dynamic initialiser allocates.
std::atomic<long> allocations{0};
}  // namespace

// Replaces the operator for the whole test program. It uses malloc, as calling new here would
// recurse, and asks for at least one byte because malloc(0) may return null, which new must not.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Must match the malloc above, as must the sized form below.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace dialclock {
namespace {

// A host that itself allocates nothing once made.
class QuietHost final : public Host {
 public:
  // Thrown by wait() to get out of runClock, which the test expects to end no other way.
  struct Done {};
  TimeOfDay timeOfDay() override {
    // now_ counts hundredths of a second: 3,600,000 gives 36,000 seconds, which is 10:00:00.
    const long s = now_ / 100;
    return TimeOfDay{static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60),
                     static_cast<int>(now_ % 100)};
  }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override {
    return timeOfDayAfter(timeOfDay(), hundredths);
  }
  // A day has 8,640,000 hundredths, so the date moves from the 22nd to the 23rd at midnight.
  CalendarDate date() override { return CalendarDate{2026, 12, 22 + static_cast<int>(now_ / 8'640'000)}; }
  KeyText readKey() override { return {}; }
  bool takeBreakRequest() override { return false; }
  void startTone() override {}
  void stopTone() override {}
  void present(const GraphicsScreen&) override {
    // Counting starts at the second frame, leaving out what loading the dial and the first picture
    // allocate.
    if (++presents == 2) allocationsAtSecondFrame = allocations.load();
  }
  void wait(std::int32_t hundredths) override {
    if (presents == framesWanted) throw Done{};
    // Time passes only here, by just what the clock asks to wait, so the day runs without real
    // delay and the same way each time.
    now_ += hundredths;
  }
  std::unique_ptr<InputFile> openFile(std::string_view, FileError& error) override {
    error = FileError::NotFound;
    return std::make_unique<Dial>();
  }
  void errorLine(std::string_view) override {}

  long now_ = 10L * 360000;  // 10:00:00.00
  int presents = 0;
  int framesWanted = 0;
  long allocationsAtSecondFrame = 0;

 private:
  class Dial final : public InputFile {
   public:
    // Serves a 7-byte header and then 16384 zero bytes, in pieces of whatever size is asked for;
    // after that it returns a count of 0, the end of the file.
    Read read(std::span<std::uint8_t> buffer) override {
      static constexpr auto header = memoryImageHeader(screenMemorySegment, 0, pixelStoreSize);
      std::size_t n = 0;
      for (; n < buffer.size() && position_ < 7 + 16384; ++n, ++position_) {
        buffer[n] = position_ < 7 ? header[position_] : 0;
      }
      return Read{n, FileError::None};
    }

   private:
    std::size_t position_ = 0;
  };
};

TEST(MinuteCycle, AllocatesNothingOverADay) {
  auto program = std::make_unique<ClockProgram>();
  QuietHost host;
  host.framesWanted = 1500;  // 10:00 to past midnight: every hour's date line too
  EXPECT_THROW(runClock(*program, host), QuietHost::Done);
  EXPECT_EQ(host.presents, 1500);
  EXPECT_EQ(allocations.load() - host.allocationsAtSecondFrame, 0);
}

// With the hands passing over the dial's numerals, covering them and
// leaving them, at the sizes of common terminals: once it has shown every
// minute, showing them again allocates nothing.
TEST(MinuteCycle, TerminalPictureAllocatesNothingOnceWarmedUp) {
  auto clock = support::clockOnDial(DIALCLOCK_DIAL_PICTURE);
  struct Picture {
    int columns, rows;
    SymbolSet symbols;
    bool blend;
  };
  for (const Picture& p :
       {Picture{64, 24, SymbolSet::Quadrants, true}, Picture{107, 40, SymbolSet::Quadrants, false},
        Picture{160, 60, SymbolSet::HalfBlocks, false}}) {
    // A new renderer for each size, so that none profits from memory an earlier one has grown.
    BlockRenderer renderer;
    long before = 0;
    for (int pass = 0; pass < 2; ++pass) {
      // The first pass may allocate while buffers grow; the count is taken as the second starts.
      if (pass == 1) before = allocations.load();
      // 720 minutes are twelve hours, after which the hands repeat their positions.
      for (int minutes = 0; minutes < 720; ++minutes) {
        support::showTime(*clock, minutes / 60, minutes % 60);
        renderer.render(clock->screen, p.columns, p.rows, p.symbols, p.blend, false);
      }
    }
    EXPECT_EQ(allocations.load() - before, 0) << p.columns << " x " << p.rows;
  }
}

}  // namespace
}  // namespace dialclock
