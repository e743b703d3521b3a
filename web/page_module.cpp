// What the page's script calls: the clock's run on the web host, a dial
// made from a picture's pixels, and the clock shown at any moment as
// dialclock-render shows it.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "arguments.hpp"
#include "dial_picture.hpp"
#include "host/scripted_host.hpp"
#include "host/tone.hpp"
#include "png_file.hpp"
#include "web_host.hpp"

// NOLINTBEGIN
// clang-format off
EM_JS(void, dialclock_page_text, (const char* text, int length),
      { Module.page.text(UTF8ToString(text, length)); });
EM_JS(void, dialclock_page_bytes, (const std::uint8_t* bytes, int length),
      { Module.page.bytes(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(void, dialclock_page_picture, (const std::uint8_t* rgba, int width, int height),
      { Module.page.picture(HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });
// clang-format on
// NOLINTEND

namespace {

using namespace dialclock;

// The run's state stays put between the page's calls.
struct Page {
  ClockProgram program;
  web::WebHost host;
  std::vector<std::uint8_t> inbox;  // bytes the script hands over
};

Page& page() {
  static const std::unique_ptr<Page> thePage = std::make_unique<Page>();
  return *thePage;
}

void sendText(std::string_view text) {
  dialclock_page_text(text.data(), static_cast<int>(text.size()));
}

// The run's status, or -1 while it waits for the page.
template <typename Step>
int runOrWait(Step step) {
  try {
    return step();
  } catch (const web::WebHost::Waiting&) {
    return -1;
  }
}

}  // namespace

extern "C" {

// Room for size bytes that the script writes before its next call.
EMSCRIPTEN_KEEPALIVE std::uint8_t* dialclock_inbox(int size) {
  page().inbox.assign(static_cast<std::size_t>(size), 0);
  return page().inbox.data();
}

// The inbox as the dial picture from now on; with none (0), no dial file.
EMSCRIPTEN_KEEPALIVE void dialclock_set_dial(int present) {
  Page& p = page();
  if (present != 0) {
    p.host.setDial(p.inbox);
  } else {
    p.host.setDial(std::nullopt);
  }
}

// A new run from the start; -1 while it waits, else its exit status.
EMSCRIPTEN_KEEPALIVE int dialclock_start() {
  Page& p = page();
  p.host.reset();
  p.program = ClockProgram{};
  return runOrWait([&] { return runClock(p.program, p.host); });
}

// Goes on with a waiting run: its wait has ended.
EMSCRIPTEN_KEEPALIVE int dialclock_resume() {
  Page& p = page();
  return runOrWait([&] { return resumeClock(p.program, p.host); });
}

// A key for the run (a character code 0 to 255, or -1 - a scan code).
EMSCRIPTEN_KEEPALIVE void dialclock_key(int code) {
  page().host.pushKey(code >= 0 ? KeyText::character(static_cast<char>(code))
                                : KeyText::scanCode(static_cast<std::uint8_t>(-1 - code)));
}

EMSCRIPTEN_KEEPALIVE double dialclock_tone_hertz() {
  return tone::hertz;
}
EMSCRIPTEN_KEEPALIVE double dialclock_tone_seconds() {
  return tone::seconds;
}

// The inbox as width x height RGBA pixels of a picture, made into a dial
// picture as dialclock-dial from-png makes it: the file's bytes go to
// page.bytes and the note on moved pixels to page.text; false with the
// reason in page.text when the picture is refused.
EMSCRIPTEN_KEEPALIVE int dialclock_dial_from_pixels(int width, int height) {
  Page& p = page();
  const PngSize wanted{dial::pictureWidth, dial::pictureHeight};
  if (width != wanted.width || height != wanted.height) {
    sendText(otherSizeReason(PngSize{width, height}, wanted));
    return 0;
  }
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = Rgb{p.inbox[i * 4], p.inbox[i * 4 + 1], p.inbox[i * 4 + 2]};
  }
  const dial::PaletteMapping mapping = dial::mapToPalette(image);
  const std::vector<std::uint8_t> file = screenMemoryImage(*mapping.screen);
  dialclock_page_bytes(file.data(), static_cast<int>(file.size()));
  sendText(dial::movedSummary(mapping));
  return 1;
}

// The clock at the moment the inbox names ("YYYY-MM-DD HH:MM:SS[.cc]") on
// the dial picture set, as dialclock-render shows it after one pass: the
// picture to page.picture, then the date line, the failure line or why the
// moment is refused to page.text. The run's status, or -2 for a refused
// moment.
EMSCRIPTEN_KEEPALIVE int dialclock_render() {
  Page& p = page();
  const std::string text(p.inbox.begin(), p.inbox.end());
  const std::optional<LocalMoment> at = LocalMoment::parse(text);
  if (!at) {
    const std::string why = impossibleMoment(text);
    sendText(why.empty() ? "wants \"YYYY-MM-DD HH:MM:SS[.cc]\", not '" + text + "'" : why);
    return -2;
  }
  ScriptedHost host(*at);
  if (p.host.dial()) host.setFile(std::string(dialPictureName), *p.host.dial());
  host.stopAtWait(1);
  static ClockProgram program;
  program = ClockProgram{};
  int status = 0;
  try {
    status = runClock(program, host);
  } catch (const ScriptedHost::Stop&) {
    status = 0;
  }
  int width = 0;
  const std::vector<std::uint8_t> rgba = web::canvasPixels(program.screen, width);
  dialclock_page_picture(rgba.data(), width,
                         static_cast<int>(rgba.size() / 4 / static_cast<std::size_t>(width)));
  std::string lines(program.calendar.dateLine.view());
  for (const std::string& line : host.errorLines) lines += (lines.empty() ? "" : "\n") + line;
  sendText(lines);
  return status;
}

}  // extern "C"
