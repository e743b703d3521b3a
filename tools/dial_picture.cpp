#include "dial_picture.hpp"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <string_view>

#include "app/clock.hpp"
#include "host/host.hpp"
#include "system/system_services.hpp"

namespace dialclock::dial {

namespace {

// A file that keeps a copy of every byte it hands out.
class RecordingFile final : public InputFile {
 public:
  RecordingFile(std::unique_ptr<InputFile> inner, std::vector<std::uint8_t>& record)
      : inner_(std::move(inner)), record_(record) {}

  Read read(std::span<std::uint8_t> buffer) override {
    const Read r = inner_->read(buffer);
    record_.insert(record_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
    return r;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  std::vector<std::uint8_t>& record_;
};

// A host that only opens the one file; the loader asks for nothing else.
class FileHost final : public Host {
 public:
  FileHost(std::string path, LoadedPicture& picture) : path_(std::move(path)), picture_(picture) {}

  TimeOfDay timeOfDay() override { return {}; }
  CalendarDate date() override { return {}; }
  KeyText readKey() override { return {}; }
  bool takeBreakRequest() override { return false; }
  void startTone() override {}
  void stopTone() override {}
  void present(const GraphicsScreen& /*screen*/) override {}
  void wait(std::int32_t /*hundredths*/) override {}
  void errorLine(std::string_view /*line*/) override {}

  std::unique_ptr<InputFile> openFile(std::string_view /*bareName*/, FileError& error) override {
    std::unique_ptr<InputFile> file = openFileAt(path_, error);
    if (!file) return nullptr;
    struct stat info {};
    picture_.opened = true;
    picture_.regularFile = ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (picture_.regularFile) picture_.fileSize = static_cast<std::uint64_t>(info.st_size);
    return std::make_unique<RecordingFile>(std::move(file), picture_.bytesRead);
  }

 private:
  std::string path_;
  LoadedPicture& picture_;
};

}  // namespace

void prepareScreen(GraphicsScreen& screen) {
  setMode(screen, 1);
  setColours(screen, 1, 0);
  clearScreen(screen);
}

Rgb paletteColour(int colour) {
  static const std::array<Rgb, 4> colours = [] {
    GraphicsScreen s;
    setMode(s, 1);
    setColours(s, 1, 0);
    return std::array<Rgb, 4>{shownColour(s, 0), shownColour(s, 1), shownColour(s, 2), shownColour(s, 3)};
  }();
  return colours[static_cast<std::size_t>(colour & 3)];
}

const char* colourName(int colour) {
  static constexpr std::array<const char*, 4> names{"blue", "green", "red", "brown"};
  return names[static_cast<std::size_t>(colour & 3)];
}

std::unique_ptr<LoadedPicture> loadPicture(const std::string& path) {
  auto picture = std::make_unique<LoadedPicture>();
  auto program = std::make_unique<ClockProgram>();
  prepareScreen(program->screen);
  FileHost host(path, *picture);
  try {
    loadDialPicture(*program, host);
  } catch (const Failure& failure) {
    picture->failure = failure;
  }
  picture->screen = program->screen;
  return picture;
}

int nearestColour(Rgb c) {
  int best = 0;
  long bestDistance = -1;
  for (int colour = 0; colour < 4; ++colour) {
    const Rgb p = paletteColour(colour);
    const long dr = long{c.r} - long{p.r};
    const long dg = long{c.g} - long{p.g};
    const long db = long{c.b} - long{p.b};
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = colour;
      bestDistance = distance;
    }
  }
  return best;
}

PaletteMapping mapToPalette(const RgbImage& image) {
  PaletteMapping mapping;
  mapping.screen = std::make_unique<GraphicsScreen>();
  prepareScreen(*mapping.screen);
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      const Rgb c = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                 static_cast<std::size_t>(x)];
      const int colour = nearestColour(c);
      if (paletteColour(colour) != c) ++mapping.moved[static_cast<std::size_t>(colour)];
      setPixel(*mapping.screen, x, y, colour);
    }
  }
  return mapping;
}

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp /*png*/) {}

void warnNothing(png_structp /*png*/, png_const_charp /*message*/) {}

// Encoding fails only for want of memory; the caller says so.
[[noreturn]] void failQuietly(png_structp png, png_const_charp /*message*/) {
  png_longjmp(png, 1);
}

}  // namespace

bool encodeIndexedPng(const GraphicsScreen& screen, int scale, std::vector<std::uint8_t>& png,
                      std::string& why) {
  std::vector<std::uint8_t> encoded;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
  png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
  if (writer == nullptr || info == nullptr) {
    png_destroy_write_struct(&writer, &info);
    why = "out of memory";
    return false;
  }
  const int width = pictureWidth * scale;
  const int height = pictureHeight * scale;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    why = "cannot encode PNG";
    return false;
  }
  png_set_write_fn(writer, &encoded, appendToVector, flushNothing);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 2,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 4> palette{};
  for (int colour = 0; colour < 4; ++colour) {
    const Rgb c = paletteColour(colour);
    palette[static_cast<std::size_t>(colour)] = png_color{c.r, c.g, c.b};
  }
  png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(writer, info);
  // One byte a pixel in, four pixels a byte out.
  png_set_packing(writer);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(getPixel(screen, x / scale, y / scale));
    }
    png_write_row(writer, row.data());
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  png = std::move(encoded);
  return true;
}

}  // namespace dialclock::dial
