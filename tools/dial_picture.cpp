/*
 * Loads a dial picture through the clock's own loader while noting what was opened and read, and
 * encodes a screen as a PNG. loadPicture gives loadDialPicture an opener tied to one path, and
 * that opener wraps the file so that each block read is also recorded. Opener and wrapper hold
 * references into the same LoadedPicture, so it must outlive both.
 */
#include "dial_picture.hpp"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "app/clock.hpp"
#include "host/host.hpp"
#include "system/dial_file.hpp"

namespace dialclock::dial {

namespace {

// A file that keeps a copy of every byte it hands out.
class RecordingFile final : public InputFile {
 public:
  RecordingFile(std::unique_ptr<InputFile> inner, std::vector<std::uint8_t>& record)
      : inner_(std::move(inner)), record_(record) {}

  Read read(std::span<std::uint8_t> buffer) override {
    const Read r = inner_->read(buffer);
    // Only the first r.count bytes belong to this read: 40 bytes read into a 128-byte block add 40
    // to the record.
    record_.insert(record_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
    return r;
  }

 private:
  std::unique_ptr<InputFile> inner_;
  std::vector<std::uint8_t>& record_;
};

// Opens the one file, whatever name the loader asks for, and notes what it
// opened.
class PathOpener final : public FileOpener {
 public:
  PathOpener(std::string path, LoadedPicture& picture) : path_(std::move(path)), picture_(picture) {}

  std::unique_ptr<InputFile> openFile(std::string_view /*bareName*/, FileError& error) override {
    std::unique_ptr<InputFile> file = openFileAt(path_, error);
    if (!file) {
      picture_.openErrno = errno;
      return nullptr;
    }
    struct stat info {};
    picture_.opened = true;
    picture_.regularFile = ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    // A pipe or device keeps fileSize at 0, so the size means something only together with
    // regularFile.
    if (picture_.regularFile) picture_.fileSize = static_cast<std::uint64_t>(info.st_size);
    return std::make_unique<RecordingFile>(std::move(file), picture_.bytesRead);
  }

 private:
  std::string path_;
  LoadedPicture& picture_;
};

}  // namespace

std::unique_ptr<LoadedPicture> loadPicture(const std::string& path) {
  auto picture = std::make_unique<LoadedPicture>();
  auto program = std::make_unique<ClockProgram>();
  prepareScreen(program->screen);
  PathOpener opener(path, *picture);
  try {
    loadDialPicture(*program, opener);
  } catch (const Failure& failure) {
    picture->failure = failure;
  }
  // Runs after a failure too, so a refused file still shows what it copied before the refusal.
  picture->screen = program->screen;
  return picture;
}

bool encodeIndexedPng(const GraphicsScreen& screen, int scale, std::vector<std::uint8_t>& png,
                      std::string& why) {
  PngLayout layout{pictureWidth * scale, pictureHeight * scale, 2, PNG_COLOR_TYPE_PALETTE, {}};
  for (int colour = 0; colour < 4; ++colour) layout.palette.push_back(paletteColour(colour));
  // One byte a pixel in, four pixels a byte out.
  return encodePng(
      layout, 1,
      [&](int y, std::uint8_t* row) {
        // Integer division repeats each screen pixel: at scale 3, x 0 to 2 read column 0 and x 3
        // reads column 1.
        for (int x = 0; x < layout.width; ++x) {
          row[static_cast<std::size_t>(x)] =
              static_cast<std::uint8_t>(getPixel(screen, x / scale, y / scale));
        }
      },
      png, why);
}

}  // namespace dialclock::dial
