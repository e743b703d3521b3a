/*
 * Runs bytes through libvterm and keeps the resulting screen in memory for inspection. feed()
 * pushes bytes into the parser, which updates the cell buffer and reports mode changes to State
 * through a callback. cell() then reads that buffer and turns libvterm's colours into Rgb using
 * the chosen palette. lineWrap() instead puts a query to the terminal and reads its reply, so it
 * relies on feed() leaving no older replies queued.
 */
#include "support/emulated_terminal.hpp"

#include <vterm.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace dialclock::support {

namespace {

// As the terminals show them by default.
constexpr std::array<Rgb, 16> xtermColours{{
    {0, 0, 0},
    {205, 0, 0},
    {0, 205, 0},
    {205, 205, 0},
    {0, 0, 238},
    {205, 0, 205},
    {0, 205, 205},
    {229, 229, 229},
    {127, 127, 127},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {92, 92, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
constexpr std::array<Rgb, 16> consoleColours{{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};
constexpr std::array<std::uint8_t, 6> cubeLevels{0, 95, 135, 175, 215, 255};

}  // namespace

Rgb paletteColour(int index, Palette palette) {
  if (index < 16)
    return (palette == Palette::Console ? consoleColours : xtermColours)[static_cast<std::size_t>(index)];
  // Indexes 16 to 231 are base-6 digits into cubeLevels, red first: 208 gives i = 192, digits 5,
  // 2, 0, and so the colour 255, 135, 0.
  if (index < 232) {
    const int i = index - 16;
    return Rgb{cubeLevels[static_cast<std::size_t>(i / 36)], cubeLevels[static_cast<std::size_t>(i / 6 % 6)],
               cubeLevels[static_cast<std::size_t>(i % 6)]};
  }
  // The ramp runs from 8 at index 232 to 238 at index 255, so an index up to 255 fits the byte.
  const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
  return Rgb{grey, grey, grey};
}

// libvterm holds raw pointers to this object and to its callbacks member, so it must stay at one
// address while the terminal lives; the heap allocation behind state_ ensures that.
struct EmulatedTerminal::State {
  struct Deleter {
    void operator()(VTerm* terminal) const { vterm_free(terminal); }
  };
  std::unique_ptr<VTerm, Deleter> vt;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  Palette palette = Palette::Xterm;
  bool cursorVisible = true, alternateScreen = false;

  static int setProperty(VTermProp property, VTermValue* value, void* user) {
    auto& state = *static_cast<State*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) state.cursorVisible = value->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN) state.alternateScreen = value->boolean != 0;
    return 1;
  }

  [[nodiscard]] std::optional<Rgb> resolve(const VTermColor& c) const {
    // The default flags must be tested first, since a default colour also carries an indexed or
    // RGB value and would otherwise come back as a concrete colour.
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::nullopt;
    if (VTERM_COLOR_IS_INDEXED(&c)) return paletteColour(c.indexed.idx, palette);
    return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
  }
};

EmulatedTerminal::EmulatedTerminal(int columns, int rows, Palette palette)
    : state_(std::make_unique<State>()), columns_(columns), rows_(rows) {
  state_->vt.reset(vterm_new(rows, columns));
  if (!state_->vt) throw std::runtime_error("no emulated terminal");
  state_->palette = palette;
  vterm_set_utf8(state_->vt.get(), 1);
  state_->screen = vterm_obtain_screen(state_->vt.get());
  // The callbacks go in before the reset, so that the modes the reset announces reach State.
  // Without the alternate screen enabled, libvterm would have no second buffer to switch to.
  state_->callbacks.settermprop = &State::setProperty;
  vterm_screen_set_callbacks(state_->screen, &state_->callbacks, state_.get());
  vterm_screen_enable_altscreen(state_->screen, 1);
  vterm_screen_reset(state_->screen, 1);
}

EmulatedTerminal::~EmulatedTerminal() = default;

void EmulatedTerminal::feed(std::string_view bytes) {
  vterm_input_write(state_->vt.get(), bytes.data(), bytes.size());
  // What the terminal answers is read only by lineWrap.
  std::array<char, 256> discard{};
  // Drained until empty, as a leftover reply could be taken by lineWrap() for its own answer.
  while (vterm_output_read(state_->vt.get(), discard.data(), discard.size()) > 0) {
  }
}

ShownCell EmulatedTerminal::cell(int column, int row) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(state_->screen, VTermPos{row, column}, &c);
  // An empty cell has 0 as its first character and is reported as a space; combining characters
  // after the first are dropped.
  return ShownCell{c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]), state_->resolve(c.fg),
                   state_->resolve(c.bg)};
}

bool EmulatedTerminal::cursorVisible() const {
  return state_->cursorVisible;
}

bool EmulatedTerminal::alternateScreen() const {
  return state_->alternateScreen;
}

bool EmulatedTerminal::lineWrap() {
  // DECRQM for mode 7 (autowrap): the answer is CSI ? 7 ; 1 $ y when set,
  // 2 when reset.
  constexpr std::string_view ask = "\x1b[?7$p";
  vterm_input_write(state_->vt.get(), ask.data(), ask.size());
  std::array<char, 64> answer{};
  const std::size_t n = vterm_output_read(state_->vt.get(), answer.data(), answer.size());
  const std::string_view text(answer.data(), n);
  if (text.find("?7;1$y") != std::string_view::npos) return true;
  if (text.find("?7;2$y") != std::string_view::npos) return false;
  throw std::runtime_error("the emulated terminal does not report its line wrap");
}

}  // namespace dialclock::support
