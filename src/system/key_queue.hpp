// The keys a host has taken and not yet handed to the clock, and a pending
// break request, handed out as Host::readKey and Host::takeBreakRequest do.
#pragma once

#include <deque>

#include "host/host.hpp"

namespace dialclock {

class KeyQueue {
 public:
  void push(KeyText key);
  // A second request before the first is taken makes no second one.
  void requestBreak() { breakPending_ = true; }
  // Whether there is neither a key nor a break request.
  [[nodiscard]] bool empty() const { return !breakPending_ && keys_.empty(); }
  // A pending break request first, as the one-character text of code 3
  // (taking it), then the keys in the order they came; empty when there is
  // none.
  KeyText readKey();
  // Takes a pending break request, if there is one.
  bool takeBreakRequest();

 private:
  std::deque<KeyText> keys_;
  bool breakPending_ = false;
};

}  // namespace dialclock
