// A character terminal kept in memory, for tests that look at what the bytes
// the clock sends leave on a screen: each cell's character and colours, and
// the modes the clock sets and must give back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"

namespace dialclock::support {

// The 16 colours a terminal shows for the numbered ones below 16: xterm's
// (as most terminal programs) or the PC console's. Above 16 the 6 x 6 x 6
// cube and the grey ramp of 256-colour terminals.
enum class Palette : std::uint8_t { Xterm, Console };
Rgb paletteColour(int index, Palette palette);

struct ShownCell {
  char32_t symbol = U' ';
  std::optional<Rgb> fg, bg;  // nullopt: the terminal's own colour
  friend bool operator==(const ShownCell&, const ShownCell&) = default;
};

class EmulatedTerminal {
 public:
  EmulatedTerminal(int columns, int rows, Palette palette = Palette::Xterm);
  ~EmulatedTerminal();
  EmulatedTerminal(const EmulatedTerminal&) = delete;
  EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

  void feed(std::string_view bytes);
  // A 0-based cell of the screen shown (the alternate one while it is up).
  [[nodiscard]] ShownCell cell(int column, int row) const;
  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] bool cursorVisible() const;
  [[nodiscard]] bool alternateScreen() const;
  // Whether a character written in the last column moves on to the next
  // line (asked of the terminal as a program would).
  [[nodiscard]] bool lineWrap();

 private:
  struct State;
  std::unique_ptr<State> state_;
  int columns_, rows_;
};

}  // namespace dialclock::support
