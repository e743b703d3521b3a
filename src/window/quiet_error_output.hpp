// Standard error turned away to /dev/null while the window system's and
// the sound libraries look for what they need: they say there what they find
// wrong (a desktop without its runtime folder, a machine without a sound
// device), which the clock says better itself, or not at all.
#pragma once

namespace dialclock {

// Standard error goes to /dev/null from the construction until restore()
// or the end, then comes back as it was. When /dev/null cannot be opened
// or standard error kept, nothing changes. Never throws.
class QuietErrorOutput {
 public:
  QuietErrorOutput();
  ~QuietErrorOutput() { restore(); }
  QuietErrorOutput(const QuietErrorOutput&) = delete;
  QuietErrorOutput& operator=(const QuietErrorOutput&) = delete;

  // Gives standard error back now; once only.
  void restore();

 private:
  int saved_ = -1;  // the standard error turned away
};

}  // namespace dialclock
