// Splits the bytes a terminal sends into keys: one character, one UTF-8
// character, or one whole escape sequence (cursor and function keys) is one
// key. The terminal's answers to the device-attributes and graphics-size
// queries are no keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "host/host.hpp"

namespace dialclock {

// How long the rest of an escape sequence may take to follow its first byte
// before the bytes so far count as a key of their own.
inline constexpr std::int64_t escapeWaitMs = 50;
// The longest escape sequence taken as a key (or as the attributes answer);
// a longer one is dropped, up to its end.
inline constexpr std::size_t maxSequenceBytes = 256;

class KeySplitter {
 public:
  // Adds bytes read at the given moment (milliseconds on a steady clock).
  void push(std::span<const std::uint8_t> bytes, std::int64_t nowMs);
  // Takes the next whole key, or an incomplete one whose wait is over.
  std::optional<std::string> next(std::int64_t nowMs);
  // Milliseconds until an incomplete sequence counts as a key; nullopt when
  // none is pending.
  [[nodiscard]] std::optional<std::int64_t> msUntilIncompleteIsKey(std::int64_t nowMs) const;
  // True once the terminal has answered the attributes query; sixel tells
  // whether it reported sixel graphics.
  [[nodiscard]] bool attributesAnswered() const { return answers_ > 0; }
  // How many times it has answered.
  [[nodiscard]] int attributesAnswers() const { return answers_; }
  [[nodiscard]] bool sixel() const { return sixel_; }
  // The largest sixel image the terminal takes, in pixels, where it has
  // answered the graphics-size query with one (0 x 0 where not).
  [[nodiscard]] int graphicsWidth() const { return graphicsWidth_; }
  [[nodiscard]] int graphicsHeight() const { return graphicsHeight_; }
  // Bytes kept for a key that is not whole yet: at most maxSequenceBytes
  // once next has nothing more.
  [[nodiscard]] std::size_t pendingBytes() const { return bytes_.size(); }

 private:
  enum class Scan : std::uint8_t { Complete, Incomplete, TooLong };
  // Length of the unit at the start of the buffer; Incomplete when more
  // bytes are needed to end it; TooLong, with the length to drop, for a
  // sequence that goes on past maxSequenceBytes. Looks at no more than
  // maxSequenceBytes bytes, so that splitting takes time in proportion to
  // the input.
  Scan scan(std::size_t& length) const;
  // Drops the rest of a sequence that was too long; false while its end has
  // not come.
  bool dropTooLong();
  bool isAttributesAnswer(std::size_t length);
  bool isGraphicsAnswer(std::size_t length);

  std::deque<std::uint8_t> bytes_;
  std::int64_t incompleteSinceMs_ = 0;
  bool droppingTooLong_ = false;
  int answers_ = 0;
  bool sixel_ = false;
  int graphicsWidth_ = 0, graphicsHeight_ = 0;
};

// The key text the clock sees for a split key: a single byte as itself,
// a known cursor or function key as 0 and its PC scan code, anything else
// as 0 and scan code 0.
KeyText keyTextFor(const std::string& key);

}  // namespace dialclock
