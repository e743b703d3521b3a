#include "sound/host_tone.hpp"

namespace dialclock {

bool HostTone::start() {
  // The tone's thread is made with the first tone, after the host has
  // blocked the signals it takes in its wait: the thread never takes them.
  return soundMayBeThere() && tone_.start();
}

void HostTone::stop() {
  tone_.stop();
}

int HostTone::silenceFd() const {
  return tone_.silenceFd();
}

bool HostTone::takeSilence() {
  return tone_.takeSilence();
}

}  // namespace dialclock
