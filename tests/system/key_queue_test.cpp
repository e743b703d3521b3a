// What the hosts hand the clock from the keys they took: a pending break
// request ahead of the keys, as the text of code 3 or to takeBreakRequest,
// and the keys in the order they came.
#include "system/key_queue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dialclock {
namespace {

std::string textOf(KeyText key) {
  std::string text;
  for (std::size_t i = 0; i < key.size(); ++i) text += key[i];
  return text;
}

TEST(KeyQueue, KeysComeOutInOrderAndNeverMoreThanOneACall) {
  KeyQueue keys;
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(keys.readKey().empty());
  keys.push(KeyText::character('a'));
  keys.push(KeyText::scanCode(0x48));
  EXPECT_FALSE(keys.empty());
  EXPECT_FALSE(keys.takeBreakRequest());  // a key is no break request
  EXPECT_EQ(textOf(keys.readKey()), "a");
  EXPECT_EQ(textOf(keys.readKey()), std::string("\0\x48", 2));
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(keys.readKey().empty());
}

TEST(KeyQueue, ABreakRequestIsTakenOnceEitherWayAheadOfTheKeys) {
  KeyQueue keys;
  keys.push(KeyText::character('a'));
  keys.requestBreak();
  keys.requestBreak();  // still one request
  EXPECT_EQ(textOf(keys.readKey()), "\x03");
  EXPECT_FALSE(keys.takeBreakRequest());
  EXPECT_EQ(textOf(keys.readKey()), "a");

  keys.requestBreak();
  EXPECT_FALSE(keys.empty());
  EXPECT_TRUE(keys.takeBreakRequest());
  EXPECT_FALSE(keys.takeBreakRequest());
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(keys.readKey().empty());
}

}  // namespace
}  // namespace dialclock
