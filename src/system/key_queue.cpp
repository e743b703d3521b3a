/*
 * Hands out queued keys first in, first out; a break is a flag beside the queue, so it overtakes
 * keys pushed earlier.
 */
#include "system/key_queue.hpp"

namespace dialclock {

void KeyQueue::push(KeyText key) {
  keys_.push_back(key);
}

KeyText KeyQueue::readKey() {
  if (takeBreakRequest()) return KeyText::character('\x03');
  if (keys_.empty()) return {};
  const KeyText key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyQueue::takeBreakRequest() {
  const bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

}  // namespace dialclock
