// Any bytes as the dial picture file: it loads or ends with one of the
// loader's failures, and touches nothing but the screen memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/clock.hpp"

namespace {

class BytesFile final : public dialclock::InputFile {
 public:
  BytesFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  Read read(std::span<std::uint8_t> buffer) override {
    // Hand out odd-sized pieces so that block assembly is exercised too.
    std::size_t n = std::min({buffer.size(), size_ - position_, std::size_t{37}});
    if (n > 0) std::memcpy(buffer.data(), data_ + position_, n);
    position_ += n;
    return Read{n, dialclock::FileError::None};
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

struct Guarded {
  std::uint8_t before[64]{};
  dialclock::GraphicsScreen screen;
  std::uint8_t after[64]{};
};

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer calls its entry point by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Guarded g;
  std::memset(g.before, 0xA5, sizeof g.before);
  std::memset(g.after, 0x5A, sizeof g.after);
  g.screen = dialclock::GraphicsScreen{};
  dialclock::setMode(g.screen, 1);
  BytesFile file(data, size);
  try {
    dialclock::loadMemoryImage(g.screen, file);
  } catch (const dialclock::Failure& f) {
    const int code = static_cast<int>(f.code());
    if (code != 54 && code != 62) std::abort();
  }
  for (const std::uint8_t b : g.before)
    if (b != 0xA5) std::abort();
  for (const std::uint8_t b : g.after)
    if (b != 0x5A) std::abort();
  if (g.screen.mode != dialclock::ScreenMode::FourColour || g.screen.lastPoint.x != 160) std::abort();
  return 0;
}
