// Any text as a drawing macro: it draws or fails with "Illegal function call".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/platform.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer calls its entry point by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dialclock::GraphicsScreen screen;
  screen = dialclock::GraphicsScreen{};
  dialclock::setMode(screen, 1);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    dialclock::drawMacro(screen, text);
  } catch (const dialclock::Failure& f) {
    if (f.code() != dialclock::FailureCode::IllegalFunctionCall) std::abort();
  }
  return 0;
}
