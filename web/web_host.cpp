#include "web_host.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "host/local_clock.hpp"
#include "png_file.hpp"

// The page's side, in page.js: Module.page is the clock's page.
// NOLINTBEGIN
// clang-format off
EM_JS(double, dialclock_page_now, (), { return Date.now(); });
EM_JS(void, dialclock_page_present, (const std::uint8_t* rgba, int width, int height),
      { Module.page.present(HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, dialclock_page_wait, (double until), { Module.page.wait(until); });
EM_JS(void, dialclock_page_tone, (int on), { Module.page.tone(on !== 0); });
EM_JS(void, dialclock_page_error_line, (const char* text, int length),
      { Module.page.errorLine(UTF8ToString(text, length)); });
// clang-format on
// NOLINTEND

namespace dialclock::web {

namespace {

// A file over bytes held in memory.
class MemoryFile final : public InputFile {
 public:
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  Read read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return Read{n, FileError::None};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::tm localAt(std::int64_t milliseconds) {
  // Whole seconds toward the past, also before 1970.
  const auto seconds =
      static_cast<std::time_t>((milliseconds - ((milliseconds % 1000) + 1000) % 1000) / 1000);
  std::tm t{};
  localtime_r(&seconds, &t);
  return t;
}

std::int64_t nowMilliseconds() {
  return static_cast<std::int64_t>(std::floor(dialclock_page_now()));
}

}  // namespace

void WebHost::reset() {
  keys_.clear();
  shown_.clear();
  shownWidth_ = 0;
}

TimeOfDay WebHost::timeOfDayAhead(std::int32_t hundredths) {
  const std::int64_t now = nowMilliseconds();
  lastReading_ = now;
  const std::int64_t at = now + std::int64_t{hundredths} * 10;
  return localTimeOfDay(localAt(now), localAt(at), static_cast<int>((at % 1000 + 1000) % 1000 / 10));
}

CalendarDate WebHost::date() {
  return localDate(localAt(nowMilliseconds()));
}

KeyText WebHost::readKey() {
  if (keys_.empty()) return {};
  const KeyText key = keys_.front();
  keys_.pop_front();
  return key;
}

void WebHost::startTone() {
  dialclock_page_tone(1);
}

void WebHost::stopTone() {
  dialclock_page_tone(0);
}

std::vector<std::uint8_t> canvasPixels(const GraphicsScreen& screen, int& width) {
  const RgbImage image = screenImage(screen, 1);
  std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    rgba[i * 4] = image.pixels[i].r;
    rgba[i * 4 + 1] = image.pixels[i].g;
    rgba[i * 4 + 2] = image.pixels[i].b;
    rgba[i * 4 + 3] = 255;
  }
  width = image.width;
  return rgba;
}

void WebHost::present(const GraphicsScreen& screen) {
  int width = 0;
  std::vector<std::uint8_t> rgba = canvasPixels(screen, width);
  if (width == shownWidth_ && rgba == shown_) return;
  shown_ = std::move(rgba);
  shownWidth_ = width;
  dialclock_page_present(shown_.data(), width,
                         static_cast<int>(shown_.size() / 4 / static_cast<std::size_t>(width)));
}

void WebHost::wait(std::int32_t hundredths) {
  // The clock counts the wait from its last reading, which it took in whole
  // hundredths: the page's timer ends it at that instant, to the
  // millisecond.
  const std::int64_t from = lastReading_ - ((lastReading_ % 10) + 10) % 10;
  dialclock_page_wait(static_cast<double>(from + std::int64_t{hundredths} * 10));
  throw Waiting{};
}

std::unique_ptr<InputFile> WebHost::openFile(std::string_view /*bareName*/, FileError& error) {
  // The clock asks for its one dial picture by name; the page holds it.
  if (!dial_) {
    error = FileError::NotFound;
    return nullptr;
  }
  error = FileError::None;
  return std::make_unique<MemoryFile>(*dial_);
}

void WebHost::errorLine(std::string_view line) {
  dialclock_page_error_line(line.data(), static_cast<int>(line.size()));
}

}  // namespace dialclock::web
