#include "window/quiet_error_output.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace dialclock {

QuietErrorOutput::QuietErrorOutput() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  // Kept above the standard descriptors, and not handed on to programs.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

void QuietErrorOutput::restore() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
}

}  // namespace dialclock
