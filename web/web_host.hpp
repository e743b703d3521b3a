// The clock's host in a web page. The page's script owns the browser's side:
// the canvas, the one timer, the sound and the keys; this host hands it
// what the clock asks for through a few imported functions.
//
// A page cannot sleep: wait() arms the page's timer for the instant asked
// and throws Waiting, which unwinds out of the run. When the timer fires, a key
// arrives or the page comes back from hiding or sleep, the page resumes the
// run (resumeClock), just as the wait would have ended.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace dialclock::web {

class WebHost final : public Host {
 public:
  // Thrown from wait() once the page's timer is armed.
  struct Waiting {};

  // The dial picture the clock finds by its name from now on; none: the
  // clock finds no file of that name.
  void setDial(std::optional<std::vector<std::uint8_t>> bytes) { dial_ = std::move(bytes); }
  [[nodiscard]] const std::optional<std::vector<std::uint8_t>>& dial() const { return dial_; }
  // A key for the clock to read; the page then resumes the run.
  void pushKey(KeyText key) { keys_.push_back(key); }
  // Forgets the keys not read and the picture shown, for a new run.
  void reset();

  TimeOfDay timeOfDay() override { return timeOfDayAhead(0); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override;
  CalendarDate date() override;
  KeyText readKey() override;
  bool takeBreakRequest() override { return false; }
  void startTone() override;
  void stopTone() override;
  // Draws the screen into the page's canvas when it shows anything new.
  void present(const GraphicsScreen& screen) override;
  [[noreturn]] void wait(std::int32_t hundredths) override;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override;
  void errorLine(std::string_view line) override;

 private:
  std::optional<std::vector<std::uint8_t>> dial_;
  std::deque<KeyText> keys_;
  std::vector<std::uint8_t> shown_;  // RGBA of the picture shown last
  int shownWidth_ = 0;
  std::int64_t lastReading_ = 0;  // the instant of the last reading, in ms since 1970
};

// The screen as the page's canvas takes it: 4 bytes a pixel (RGBA), 320 or
// 640 pixels a row, 200 rows; width gets the row's pixels.
std::vector<std::uint8_t> canvasPixels(const GraphicsScreen& screen, int& width);

}  // namespace dialclock::web
