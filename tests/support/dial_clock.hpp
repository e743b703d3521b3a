// The clock started on a dial picture file, for tests that look at the
// face it shows; they move the hands themselves.
#pragma once

#include <memory>
#include <string>

#include "app/clock.hpp"
#include "host/scripted_host.hpp"
#include "support/test_files.hpp"

namespace dialclock::support {

// The face drawn over the dial and the date line written, without hands.
inline std::unique_ptr<ClockProgram> clockOnDial(const std::string& dialPath) {
  auto program = std::make_unique<ClockProgram>();
  ScriptedHost host(LocalMoment::at(2024, 3, 5, 10, 8, 0));
  host.setFile(std::string(dialPictureName), readBytes(dialPath));
  startUp(*program, host);
  return program;
}

// The hands of the minute before rubbed out, those of hour:minute drawn.
inline void showTime(ClockProgram& program, int hour, int minute) {
  restoreFace(program.screen, program.faceImage);
  drawHands(program.screen, Number(static_cast<float>(hour)), Number(static_cast<float>(minute)));
}

}  // namespace dialclock::support
