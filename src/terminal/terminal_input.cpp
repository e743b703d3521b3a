/*
 * Turns the raw byte stream of a terminal into keys, and picks the terminal's own answers out of
 * the same stream. Bytes are queued with push, and next cuts one unit at a time off the front,
 * using scan to find where it ends. A unit that proves to be an answer updates the stored answer
 * state and is not returned. One timestamp, renewed by push, decides when an unfinished unit
 * counts as a key, so push and next must be given times from the same clock.
 */
#include "terminal/terminal_input.hpp"

#include <algorithm>
#include <array>

namespace dialclock {

namespace {

constexpr std::uint8_t escape = 0x1B;

// The bytes of a control sequence: parameters and intermediates, then one
// final byte.
bool isSequenceByte(std::uint8_t b) {
  return b >= 0x20 && b <= 0x3F;
}
bool isFinalByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}

bool isContinuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

struct NamedKey {
  std::string_view sequence;
  std::uint8_t scanCode;
};

// Cursor and function keys as common terminals send them, with the PC
// keyboard's scan codes.
constexpr std::array<NamedKey, 42> namedKeys{{
    {"\x1b[A", 0x48},   {"\x1b[B", 0x50},   {"\x1b[C", 0x4D},   {"\x1b[D", 0x4B},   {"\x1bOA", 0x48},
    {"\x1bOB", 0x50},   {"\x1bOC", 0x4D},   {"\x1bOD", 0x4B},   {"\x1b[H", 0x47},   {"\x1b[F", 0x4F},
    {"\x1bOH", 0x47},   {"\x1bOF", 0x4F},   {"\x1b[1~", 0x47},  {"\x1b[4~", 0x4F},  {"\x1b[7~", 0x47},
    {"\x1b[8~", 0x4F},  {"\x1b[2~", 0x52},  {"\x1b[3~", 0x53},  {"\x1b[5~", 0x49},  {"\x1b[6~", 0x51},
    {"\x1bOP", 0x3B},   {"\x1bOQ", 0x3C},   {"\x1bOR", 0x3D},   {"\x1bOS", 0x3E},   {"\x1b[[A", 0x3B},
    {"\x1b[[B", 0x3C},  {"\x1b[[C", 0x3D},  {"\x1b[[D", 0x3E},  {"\x1b[[E", 0x3F},  {"\x1b[11~", 0x3B},
    {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E}, {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40},
    {"\x1b[18~", 0x41}, {"\x1b[19~", 0x42}, {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85},
    {"\x1b[24~", 0x86}, {"\x1b[Z", 0x0F},
}};

}  // namespace

// The drop check must come before the timestamp is renewed, since it measures the silence before
// these bytes. An empty push returns first and so does not prolong a pending wait.
void KeySplitter::push(std::span<const std::uint8_t> bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  // A sequence being dropped ends, like any other, when the terminal sends
  // nothing for the wait.
  if (droppingTooLong_ && nowMs - incompleteSinceMs_ >= escapeWaitMs) droppingTooLong_ = false;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  incompleteSinceMs_ = nowMs;
}

// The buffer must not be empty, as its first byte is read unchecked. The length is meaningful only
// for Complete and TooLong.
KeySplitter::Scan KeySplitter::scan(std::size_t& length) const {
  const std::size_t size = bytes_.size();
  const std::uint8_t first = bytes_[0];
  if (first != escape) {
    std::size_t want = 1;
    // Bytes that cannot start a UTF-8 character, such as 0x80 or 0xFF, keep a length of 1. In E2
    // 82 41 the third byte is no continuation, so E2 82 is one key and 41 the next.
    if (first >= 0xC2 && first <= 0xDF) want = 2;
    if (first >= 0xE0 && first <= 0xEF) want = 3;
    if (first >= 0xF0 && first <= 0xF4) want = 4;
    for (length = 1; length < want; ++length) {
      if (length == size) return Scan::Incomplete;
      if (!isContinuation(bytes_[length])) return Scan::Complete;  // a broken character ends early
    }
    return Scan::Complete;
  }
  if (size == 1) return Scan::Incomplete;
  const std::uint8_t second = bytes_[1];
  if (second == 'O') {
    if (size == 2) return Scan::Incomplete;
    length = 3;
    return Scan::Complete;
  }
  if (second != '[') {
    // Alt with a key, or a lone escape before another escape.
    length = second == escape ? 1 : 2;
    return Scan::Complete;
  }
  if (size == 2) return Scan::Incomplete;
  // This test must precede the loop, where the second '[' (0x5B) would count as a final byte and
  // split ESC [ [ A after three bytes.
  if (bytes_[2] == '[') {  // the Linux console's F1 to F5
    if (size == 3) return Scan::Incomplete;
    length = 4;
    return Scan::Complete;
  }
  for (std::size_t i = 2; i < size; ++i) {
    if (i == maxSequenceBytes) {  // the sequence goes on past its bound
      length = i;
      return Scan::TooLong;
    }
    const std::uint8_t b = bytes_[i];
    if (isFinalByte(b)) {
      length = i + 1;
      return Scan::Complete;
    }
    // The offending byte stays in the buffer, so an escape that interrupts a sequence starts the
    // next key.
    if (!isSequenceByte(b)) {  // not a sequence byte: what came so far is the key
      length = i;
      return Scan::Complete;
    }
  }
  return Scan::Incomplete;
}

// A final byte is removed with the sequence, but any other byte that ends it is kept as the start
// of the next unit.
bool KeySplitter::dropTooLong() {
  std::size_t n = 0;
  while (n < bytes_.size() && isSequenceByte(bytes_[n])) ++n;
  const bool ended = n < bytes_.size();
  if (ended && isFinalByte(bytes_[n])) ++n;
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
  droppingTooLong_ = !ended;
  return ended;
}

bool KeySplitter::isAttributesAnswer(std::size_t length) {
  // ESC [ ? Ps ; ... c
  if (length < 4 || bytes_[1] != '[' || bytes_[2] != '?' || bytes_[length - 1] != 'c') return false;
  int value = 0;
  bool sixel = false;
  for (std::size_t i = 3; i < length; ++i) {
    const std::uint8_t b = bytes_[i];
    if (b >= '0' && b <= '9') {
      value = std::min(value * 10 + (b - '0'), 9999);
    } else if (b == ';' || b == 'c') {
      // Values are compared only at a separator, so in ESC [ ? 62 ; 4 ; 22 c the 4 counts, while a
      // 14 would not. The cap at 9999 keeps long digit runs from overflowing.
      if (value == 4) sixel = true;
      value = 0;
    } else {
      return false;
    }
  }
  ++answers_;
  sixel_ = sixel_ || sixel;
  return true;
}

// Returns true for a refused or short answer too, so that it is swallowed rather than taken as a
// key; the stored size then stays as it was. ESC [ ? 2 ; 0 ; 1000 ; 800 S stores 1000 by 800.
bool KeySplitter::isGraphicsAnswer(std::size_t length) {
  // ESC [ ? Pi ; Ps ; Pv ... S: item 2 is the sixel image's size, status 0
  // a success.
  if (length < 4 || bytes_[1] != '[' || bytes_[2] != '?' || bytes_[length - 1] != 'S') return false;
  std::array<int, 4> values{};
  std::size_t field = 0;
  for (std::size_t i = 3; i + 1 < length; ++i) {
    const std::uint8_t b = bytes_[i];
    if (b >= '0' && b <= '9') {
      if (field < values.size()) values[field] = std::min(values[field] * 10 + (b - '0'), 99999);
    } else if (b == ';') {
      ++field;
    } else {
      return false;
    }
  }
  if (field >= 3 && values[0] == 2 && values[1] == 0 && values[2] > 0 && values[3] > 0) {
    graphicsWidth_ = values[2];
    graphicsHeight_ = values[3];
  }
  return true;
}

std::optional<std::string> KeySplitter::next(std::int64_t nowMs) {
  while (!bytes_.empty()) {
    if (droppingTooLong_ && !dropTooLong()) return std::nullopt;
    // Dropping may have emptied the buffer, which scan cannot take.
    if (bytes_.empty()) break;
    std::size_t length = 0;
    const Scan scanned = scan(length);
    if (scanned == Scan::Incomplete) {
      if (nowMs - incompleteSinceMs_ < escapeWaitMs) return std::nullopt;
      // Incomplete means the whole buffer is one unfinished unit, so all of it becomes the key;
      // this is how a lone Escape gets through.
      length = bytes_.size();
    } else if (scanned == Scan::TooLong) {
      // Neither key nor answer: dropped, and the rest of it as it comes.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
      droppingTooLong_ = true;
      continue;
    } else if (isAttributesAnswer(length) || isGraphicsAnswer(length)) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
      continue;
    }
    std::string key(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(length));
    return key;
  }
  return std::nullopt;
}

// Zero means next has work to do now. With bytes last pushed at 1000 and a time of 1030, an
// unfinished sequence gives 20.
std::optional<std::int64_t> KeySplitter::msUntilIncompleteIsKey(std::int64_t nowMs) const {
  if (bytes_.empty()) return std::nullopt;
  std::size_t length = 0;
  if (droppingTooLong_ || scan(length) != Scan::Incomplete) return std::int64_t{0};
  return std::max<std::int64_t>(0, incompleteSinceMs_ + escapeWaitMs - nowMs);
}

KeyText keyTextFor(const std::string& key) {
  if (key.size() == 1) return KeyText::character(key[0]);
  for (const NamedKey& k : namedKeys) {
    if (k.sequence == key) return KeyText::scanCode(k.scanCode);
  }
  return KeyText::scanCode(0);
}

}  // namespace dialclock
