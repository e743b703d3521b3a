// The clock program: start-up, the minute cycle and its ends, on a host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "calendar/calendar.hpp"
#include "face/face.hpp"
#include "host/host.hpp"
#include "platform/platform.hpp"

namespace dialclock {

// Everything the program holds for its whole run.
struct ClockProgram {
  GraphicsScreen screen;
  FaceImage faceImage{};
  Calendar calendar;
  FixedText<8> timeText;  // HH:MM:SS as last read
  Number hour, minute, lastMinute;
  // The text display a normal end goes back to.
  std::int16_t startupTextColumns = 80;
};

// The name of the dial picture, looked up in the current directory.
inline constexpr std::string_view dialPictureName = "ZORLEK.4BL";

// Runs the clock on the host until a key ends it or a step fails, and gives
// the exit status: 0 for a normal end, the failure's code after a failure,
// 130 after the break report. An exception the host throws from one of its
// calls (to end on a signal, say) passes through. Without a program, one of
// its own for this run.
int runClock(Host& host);
int runClock(ClockProgram& program, Host& host);
// Goes on with a run that an exception from the host's wait() left, as
// though that wait had ended there: the cycle picks up at its next reading
// of the time. A host that cannot sleep inside wait() (a web page's) throws
// from it instead, and comes back here when the wait would have ended;
// ends and status as runClock.
int resumeClock(ClockProgram& program, Host& host);

// The steps, for tests and tools.
void startUp(ClockProgram& program, Host& host);
void mainCyclePass(ClockProgram& program, Host& host);
void sampleTime(ClockProgram& program, Host& host);
void loadDialPicture(ClockProgram& program, FileOpener& files);
// Copies a memory image (header and data) from file into the screen memory;
// bytes addressed outside it are read and dropped.
void loadMemoryImage(GraphicsScreen& screen, InputFile& file);

// A memory image: the marker, then the segment, offset and length of the
// data as words, low byte first, then the data.
inline constexpr std::uint8_t memoryImageMarker = 253;
inline constexpr std::size_t memoryImageHeaderSize = 7;
inline constexpr std::uint16_t screenMemorySegment = 0xB800;
// Where the screen memory starts in the address space.
inline constexpr std::uint32_t screenMemoryStart = screenMemorySegment * 16U;
constexpr std::array<std::uint8_t, memoryImageHeaderSize> memoryImageHeader(std::uint16_t segment,
                                                                            std::uint16_t offset,
                                                                            std::uint16_t length) {
  const auto low = [](std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); };
  const auto high = [](std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); };
  return {memoryImageMarker, low(segment), high(segment), low(offset),
          high(offset),      low(length),  high(length)};
}
// The header and the data; the length may differ from the data's size.
std::vector<std::uint8_t> memoryImage(std::uint16_t segment, std::uint16_t offset, std::uint16_t length,
                                      std::span<const std::uint8_t> data);
// The whole screen memory of a screen, as the clock's dial picture.
std::vector<std::uint8_t> screenMemoryImage(const GraphicsScreen& screen);
// Hundredths from a reading of the time half a second ahead until that
// reading, and with it the rounded time, next changes its minute (second
// 59.50 of the time now).
std::int32_t hundredthsToMinuteTurn(const TimeOfDay& halfSecondAhead);
// The report line for a failure: message, " at address ", SSSS:OOOO.
FixedText<64> failureLine(const Failure& failure);

}  // namespace dialclock
