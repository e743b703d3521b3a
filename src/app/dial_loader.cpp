/*
 * Loads a memory image file into the screen's pixel store and builds such images as byte vectors.
 * A file is pulled byte by byte through a block reader: first the marker, then segment, offset and
 * length as three words, then the data. The order is fixed, because the reader cannot go back.
 * Errors leave through fail with a code and the place of the step that met them, and the code
 * after such a call counts on it not returning.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "app/clock.hpp"

namespace dialclock {

namespace {

constexpr Place openPlace{0x2F80, 0x0A12};
constexpr Place markerPlace{0x2F80, 0x0A3C};
constexpr Place readPlace{0x2F80, 0x0A66};
constexpr Place dataPlace{0x2F80, 0x0A90};

FailureCode codeFor(FileError error) {
  switch (error) {
    case FileError::NotFound: return FailureCode::FileNotFound;
    case FileError::NotReady: return FailureCode::DiskNotReady;
    case FileError::WriteProtected: return FailureCode::DiskWriteProtect;
    // Values without a code of their own get the general media code; both callers keep None from
    // arriving here.
    case FileError::MediaError:
    case FileError::None: break;
  }
  return FailureCode::DiskMediaError;
}

// Reads a file in blocks of 128 bytes; a short last block is completed
// with zeros, and the file has ended when no further block can be read.
class BlockReader {
 public:
  explicit BlockReader(InputFile& file) : file_(file) {}

  // False when the file has ended.
  bool next(std::uint8_t& byte, Place place) {
    if (position_ == block_.size()) {
      if (!fillBlock(place)) return false;
    }
    byte = block_[position_++];
    return true;
  }

 private:
  bool fillBlock(Place place) {
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the block is full
    // or a read gives nothing.
    while (filled < block_.size()) {
      const InputFile::Read r = file_.read(std::span(block_).subspan(filled));
      if (r.error != FileError::None) fail(codeFor(r.error), place);
      if (r.count == 0) break;
      filled += r.count;
    }
    if (filled == 0) return false;
    for (std::size_t i = filled; i < block_.size(); ++i) block_[i] = 0;
    position_ = 0;
    return true;
  }

  InputFile& file_;
  std::array<std::uint8_t, 128> block_{};
  // Starts at the block's size, so that the first call of next fills the block before it takes a
  // byte.
  std::size_t position_ = 128;
};

std::uint16_t readWord(BlockReader& reader) {
  std::uint8_t low = 0, high = 0;
  if (!reader.next(low, readPlace) || !reader.next(high, readPlace)) {
    fail(FailureCode::InputPastEnd, readPlace);
  }
  // The low byte comes first: 0x34 then 0x12 gives 0x1234.
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace

void loadMemoryImage(GraphicsScreen& screen, InputFile& file) {
  BlockReader reader(file);
  std::uint8_t first = 0;
  if (!reader.next(first, markerPlace)) fail(FailureCode::InputPastEnd, markerPlace);
  if (first != memoryImageMarker) fail(FailureCode::BadFileMode, markerPlace);
  const std::uint16_t segment = readWord(reader);
  std::uint16_t offset = readWord(reader);
  const std::uint16_t length = readWord(reader);
  // Sixteen bits cannot hold 65536, so a length of zero stands for it.
  const std::uint32_t count = length == 0 ? 65536U : length;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t byte = 0;
    if (!reader.next(byte, dataPlace)) fail(FailureCode::InputPastEnd, dataPlace);
    // Only the screen memory takes bytes; whatever else a header names is
    // read and dropped. The offset wraps within its segment.
    const std::uint32_t address = static_cast<std::uint32_t>(segment) * 16U + offset;
    // The first test keeps the unsigned subtraction from wrapping for addresses below the screen
    // memory.
    if (address >= screenMemoryStart && address - screenMemoryStart < pixelStoreSize) {
      screen.pixelStore[address - screenMemoryStart] = byte;
    }
    offset = static_cast<std::uint16_t>(offset + 1);
  }
}

// The length goes into the header as given and is not compared with the size of data; keeping them
// in step is up to the caller.
std::vector<std::uint8_t> memoryImage(std::uint16_t segment, std::uint16_t offset, std::uint16_t length,
                                      std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> bytes(memoryImageHeaderSize + data.size());
  const auto header = memoryImageHeader(segment, offset, length);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(data.begin(), data.end(), bytes.begin() + memoryImageHeaderSize);
  return bytes;
}

std::vector<std::uint8_t> screenMemoryImage(const GraphicsScreen& screen) {
  return memoryImage(screenMemorySegment, 0, static_cast<std::uint16_t>(pixelStoreSize), screen.pixelStore);
}

void loadDialPicture(ClockProgram& p, FileOpener& files) {
  FileError error = FileError::None;
  const std::unique_ptr<InputFile> file = files.openFile(dialPictureName, error);
  // A null file with no error set counts as not found; codeFor alone would make it a media error.
  if (!file) fail(codeFor(error == FileError::None ? FileError::NotFound : error), openPlace);
  loadMemoryImage(p.screen, *file);
}

}  // namespace dialclock
