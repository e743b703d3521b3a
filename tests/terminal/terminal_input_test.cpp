// Splitting terminal input into keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_input.hpp"

namespace dialclock {
namespace {

// The iterator pair picks the vector's range constructor, and each char converts to its unsigned
// value, so "\xc3" arrives as 0xC3 even where char is signed. A view made from a literal ends at
// its first zero byte, so an input holding one would be cut short.
std::vector<std::uint8_t> bytesOf(std::string_view s) {
  return {s.begin(), s.end()};
}

// Calls next until it has nothing to give, all at the one time nowMs. A sequence still waiting for
// its end also stops the loop and stays in the splitter, so an empty result doesn't mean that no
// bytes are pending.
std::vector<std::string> allKeys(KeySplitter& splitter, std::int64_t nowMs) {
  std::vector<std::string> keys;
  while (std::optional<std::string> k = splitter.next(nowMs)) keys.push_back(*k);
  return keys;
}

struct SplitCase {
  const char* name;
  std::string input;
  std::vector<std::string> keys;
};

// Bytes are pushed and drained at time 0, so no wait can run out and the bytes alone must settle
// where each key ends. In "escape twice" the second escape makes the first a key and itself opens
// the cursor sequence.
TEST(KeySplitter, OneKeyPerCharacterOrSequence) {
  const std::vector<SplitCase> cases = {
      {"plain characters", "ab", {"a", "b"}},
      {"break and control keys", "\x03\r\x1a", {"\x03", "\r", "\x1a"}},
      {"cursor keys", "\x1b[A\x1b[D", {"\x1b[A", "\x1b[D"}},
      {"application cursor keys", "\x1bOA", {"\x1bOA"}},
      {"function key with parameters", "\x1b[15~\x1b[1;5C", {"\x1b[15~", "\x1b[1;5C"}},
      {"console function key", "\x1b[[Bx", {"\x1b[[B", "x"}},
      {"alt with a letter", "\x1bx", {"\x1bx"}},
      {"escape twice", "\x1b\x1b[A", {"\x1b", "\x1b[A"}},
      {"utf-8 characters", "\xc3\xa9\xe2\x82\xac", {"\xc3\xa9", "\xe2\x82\xac"}},
      {"broken utf-8 ends early", "\xc3x", {"\xc3", "x"}},
      {"sequence cut by a control byte", "\x1b[1\x03", {"\x1b[1", "\x03"}},
  };
  for (const SplitCase& c : cases) {
    // A fresh splitter for each case, so bytes left over from one can't run into the next.
    KeySplitter splitter;
    const std::vector<std::uint8_t> bytes = bytesOf(c.input);
    splitter.push(bytes, 0);
    EXPECT_EQ(allKeys(splitter, 0), c.keys) << c.name;
  }
}

TEST(KeySplitter, SequenceSplitAcrossReadsIsOneKey) {
  KeySplitter splitter;
  const auto first = bytesOf("\x1b["), second = bytesOf("B");
  splitter.push(first, 100);
  EXPECT_EQ(splitter.next(110), std::nullopt);
  // Asserted, not expected, because the next line dereferences the optional.
  ASSERT_TRUE(splitter.msUntilIncompleteIsKey(110).has_value());
  // The wait counts from the push at 100, so at 110 ten milliseconds of it are used up.
  EXPECT_EQ(*splitter.msUntilIncompleteIsKey(110), escapeWaitMs - 10);
  splitter.push(second, 120);
  EXPECT_EQ(allKeys(splitter, 120), std::vector<std::string>{"\x1b[B"});
  EXPECT_EQ(splitter.msUntilIncompleteIsKey(120), std::nullopt);
}

// Pins the edge of the wait: one millisecond short of it gives nothing, exactly at it gives the
// key, and the key is handed out only once.
TEST(KeySplitter, LoneEscapeBecomesAKeyAfterItsWait) {
  KeySplitter splitter;
  const auto esc = bytesOf("\x1b");
  splitter.push(esc, 1000);
  EXPECT_EQ(splitter.next(1000 + escapeWaitMs - 1), std::nullopt);
  EXPECT_EQ(splitter.next(1000 + escapeWaitMs), std::optional<std::string>("\x1b"));
  EXPECT_EQ(splitter.next(2000), std::nullopt);
}

TEST(KeySplitter, AttributesAnswerIsNoKeyAndTellsSixel) {
  struct Answer {
    std::string bytes;
    bool sixel;
  };
  // Sixel is told by a whole parameter 4, not by the digit: "62;4;6;22" has one, while "64" merely
  // contains it.
  for (const Answer& a :
       {Answer{"\x1b[?1;2c", false}, Answer{"\x1b[?62;4;6;22c", true}, Answer{"\x1b[?64c", false}}) {
    KeySplitter splitter;
    const auto bytes = bytesOf(a.bytes + "k");
    splitter.push(bytes, 0);
    EXPECT_EQ(allKeys(splitter, 0), std::vector<std::string>{"k"}) << a.bytes;
    EXPECT_TRUE(splitter.attributesAnswered());
    EXPECT_EQ(splitter.sixel(), a.sixel) << a.bytes;
  }
}

TEST(KeySplitter, GraphicsSizeAnswerIsNoKeyAndTellsTheLargestImage) {
  struct Answer {
    std::string bytes;
    int width, height;
  };
  // A size counts only from an answer that starts with 2;0. One starting 2;3 or 1;0 leaves both
  // sides 0, and the oversized width comes back as 99999 without upsetting the height after it.
  for (const Answer& a : {Answer{"\x1b[?2;0;1000;1000S", 1000, 1000}, Answer{"\x1b[?2;0;640;480S", 640, 480},
                          Answer{"\x1b[?2;3;0S", 0, 0}, Answer{"\x1b[?1;0;256S", 0, 0},
                          Answer{"\x1b[?2;0;99999999;5S", 99999, 5}}) {
    KeySplitter splitter;
    const auto bytes = bytesOf("a" + a.bytes + "\x1b[?62;4c" + "k");
    splitter.push(bytes, 0);
    EXPECT_EQ(allKeys(splitter, 0), (std::vector<std::string>{"a", "k"})) << a.bytes;
    EXPECT_EQ(splitter.attributesAnswers(), 1);
    EXPECT_EQ(splitter.graphicsWidth(), a.width) << a.bytes;
    EXPECT_EQ(splitter.graphicsHeight(), a.height) << a.bytes;
  }
}

TEST(KeySplitter, EndlessSequenceIsDroppedInBoundedMemory) {
  KeySplitter splitter;
  const auto start = bytesOf("\x1b[?");
  splitter.push(start, 0);
  // Megabytes of parameter bytes that never end the sequence.
  const std::vector<std::uint8_t> chunk(4096, '1');
  // 1024 pushes of 4096 bytes make 4 MiB, and the bound on pending bytes is checked after each
  // one.
  for (std::int64_t ms = 1; ms <= 1024; ++ms) {
    splitter.push(chunk, ms);
    ASSERT_EQ(allKeys(splitter, ms), std::vector<std::string>{}) << ms;
    ASSERT_LE(splitter.pendingBytes(), maxSequenceBytes) << ms;
  }
  // Its final byte ends it; what follows splits as ever.
  const auto rest = bytesOf("cx\x1b[A\x1b[?62;4c");
  splitter.push(rest, 1025);
  // The "c" closes the dropped sequence and goes with it, so "x" is the first key.
  EXPECT_EQ(allKeys(splitter, 1025), (std::vector<std::string>{"x", "\x1b[A"}));
  EXPECT_TRUE(splitter.sixel());

  // A dropped sequence the terminal leaves unended for the wait is over:
  // the next byte is a key of its own.
  splitter.push(start, 2000);
  // With the three bytes of the start this is three over the limit, so the sequence is dropped.
  // The span needs maxSequenceBytes to be no more than the chunk's 4096.
  splitter.push(std::span(chunk.data(), maxSequenceBytes), 2000);
  EXPECT_EQ(allKeys(splitter, 2000), std::vector<std::string>{});
  const auto key = bytesOf("k");
  // Without the wait having passed, "k" would be taken as the final byte of the dropped sequence
  // and lost.
  splitter.push(key, 2000 + escapeWaitMs);
  EXPECT_EQ(allKeys(splitter, 2000 + escapeWaitMs), std::vector<std::string>{"k"});
}

TEST(KeySplitter, LongestSequenceIsStillWhole) {
  // An attributes answer of maxSequenceBytes bytes counts; one byte more and
  // it is dropped, neither answer nor key.
  std::string answer = "\x1b[?62";
  while (answer.size() + 3 < maxSequenceBytes) answer += ";1";
  // The loop leaves exactly three bytes for this ending. It grows from 5 bytes by twos, so it
  // meets only an even limit: were that 64, it would stop at 61. The assertion below catches a
  // limit it can't meet.
  answer += ";4c";
  ASSERT_EQ(answer.size(), maxSequenceBytes);
  for (const bool tooLong : {false, true}) {
    KeySplitter splitter;
    // The extra digit turns 62 into 162 and keeps the parameter 4, so a splitter that didn't drop
    // the answer would still report sixel.
    const auto bytes = bytesOf((tooLong ? answer.substr(0, 3) + "1" + answer.substr(3) : answer) + "k");
    splitter.push(bytes, 0);
    EXPECT_EQ(allKeys(splitter, 0), std::vector<std::string>{"k"}) << tooLong;
    EXPECT_EQ(splitter.sixel(), !tooLong);
  }
}

TEST(KeyText, CharactersAndScanCodes) {
  const KeyText a = keyTextFor("a");
  ASSERT_EQ(a.size(), 1U);
  EXPECT_EQ(a[0], 'a');
  // A key that is no character becomes two chars, a zero and then its scan code.
  const KeyText up = keyTextFor("\x1b[A");
  ASSERT_EQ(up.size(), 2U);
  EXPECT_EQ(up[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(up[1]), 0x48);
  EXPECT_EQ(static_cast<unsigned char>(keyTextFor("\x1bOP")[1]), 0x3B);    // F1
  // 0x86 is above 127, so where char is signed it would compare as a negative number without the
  // cast.
  EXPECT_EQ(static_cast<unsigned char>(keyTextFor("\x1b[24~")[1]), 0x86);  // F12
  const KeyText unknown = keyTextFor("\x1b[1;5C");
  EXPECT_EQ(unknown.size(), 2U);
  EXPECT_FALSE(unknown.empty());
}

}  // namespace
}  // namespace dialclock
