/*
 * Turns failure codes into message text and raises failures as exceptions: fail throws a Failure
 * holding only code and place, and what() looks the text up when asked.
 */
#include <string_view>

#include "platform/platform.hpp"

namespace dialclock {

std::string_view failureMessage(FailureCode code) noexcept {
  switch (code) {
    case FailureCode::OutOfData: return "Out of DATA";
    case FailureCode::IllegalFunctionCall: return "Illegal function call";
    case FailureCode::Overflow: return "Overflow";
    case FailureCode::OutOfMemory: return "Out of memory";
    case FailureCode::DivisionByZero: return "Division by zero";
    case FailureCode::OutOfStringSpace: return "Out of string space";
    case FailureCode::FileNotFound: return "File not found";
    case FailureCode::BadFileMode: return "Bad file mode";
    case FailureCode::InputPastEnd: return "Input past end";
    case FailureCode::DiskWriteProtect: return "Disk Write Protect";
    case FailureCode::DiskNotReady: return "Disk not Ready";
    case FailureCode::DiskMediaError: return "Disk Media Error";
  }
  // Reached only by a value that is no enumerator, since each one has its case above.
  return "Unprintable error";
}

// The text leaves out the place, which a handler reads through place(). The pointer outlives the
// exception, as literals have static storage.
const char* Failure::what() const noexcept {
  // Every message above is a literal, so its data ends in a NUL.
  return failureMessage(code_).data();
}

void fail(FailureCode code, Place place) {
  throw Failure(code, place);
}

}  // namespace dialclock
