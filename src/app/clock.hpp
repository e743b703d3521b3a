// The clock program: start-up, the minute cycle and its ends, on a host.
#pragma once

#include <cstdint>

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
// calls (to end on a signal, say) passes through.
int runClock(Host& host);
int runClock(ClockProgram& program, Host& host);

// The steps, for tests and tools.
void startUp(ClockProgram& program, Host& host);
void mainCyclePass(ClockProgram& program, Host& host);
void sampleTime(ClockProgram& program, Host& host);
void loadDialPicture(ClockProgram& program, Host& host);
// Copies a memory image (header and data) from file into the screen memory;
// bytes addressed outside it are read and dropped.
void loadMemoryImage(GraphicsScreen& screen, InputFile& file);
// Hundredths from a reading of the time half a second ahead until that
// reading, and with it the rounded time, next changes its minute (second
// 59.50 of the time now).
std::int32_t hundredthsToMinuteTurn(const TimeOfDay& halfSecondAhead);
// The report line for a failure: message, " at address ", SSSS:OOOO.
FixedText<64> failureLine(const Failure& failure);

}  // namespace dialclock
