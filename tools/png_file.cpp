/*
 * Turns pixels into PNG files and back through libpng, working on bytes in memory in both
 * directions. Writing runs from writePng through encodePng, which asks a callback for one row at a
 * time, and the file is written only once the encoding is complete. Reading runs from readPng
 * through readWholeFile to readPngBytes, where the signature, the chunk bounds and the length of
 * the image stream are checked in that order before libpng sees the bytes, since each check relies
 * on the one before. Errors inside libpng come back by longjmp to the setjmp of the function that
 * called it. Results reach the caller's objects only on success.
 */
#include "png_file.hpp"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "output_file.hpp"
#include "system/dial_file.hpp"

namespace dialclock {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp /*png*/) {}

// Where readFromVector stands in the bytes. position never passes the size, so the subtraction
// there cannot wrap.
struct ByteSource {
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t position = 0;
};

void readFromVector(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<ByteSource*>(png_get_io_ptr(png));
  // Comparing with what is left, rather than adding length to position, cannot overflow. png_error
  // does not return, so the copy below runs only when enough bytes remain.
  if (source->bytes->size() - source->position < length) png_error(png, "file ends early");
  std::memcpy(data, source->bytes->data() + source->position, length);
  source->position += length;
}

// Replaces libpng's own handler, which would print warnings on standard error.
void warnNothing(png_structp /*png*/, png_const_charp /*message*/) {}

// Encoding fails only for want of memory; the caller says so.
[[noreturn]] void failQuietly(png_structp png, png_const_charp /*message*/) {
  // Lands in encodePng's setjmp branch. An error handler must not return to libpng.
  png_longjmp(png, 1);
}

// A reader and what libpng last said was wrong, released however reading
// ends.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // keepError cuts a longer message to 159 characters and the closing null.
  std::array<char, 160> error{};
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  Reader() = default;
  // Also right for a half-made reader: libpng accepts null for either struct. readPngBytes
  // declares its Reader ahead of setjmp, so the return after a jump releases it too.
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

[[noreturn]] void keepError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  // Copied before the jump, because the message may lie in a stack frame that the jump discards.
  // The error pointer is the Reader itself, which therefore must stay at one address.
  std::snprintf(reader->error.data(), reader->error.size(), "%s", message);
  png_longjmp(png, 1);
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  // Widened before shifting, since a byte of 128 or more shifted by 24 would not fit a signed int.
  // The bytes 0, 0, 1, 64 give 256 + 64 = 320.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// True when every chunk, from the signature to IEND, lies within the
// bytes: libpng asks for a chunk's memory before it reads its data.
bool chunksWithin(const std::vector<std::uint8_t>& bytes) {
  // Starts past the signature; the caller has made sure of these 8 bytes, so the subtraction below
  // starts at zero or more.
  std::size_t at = 8;
  for (;;) {
    // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. Running out of
    // bytes before IEND ends here as false.
    if (bytes.size() - at < 12) return false;
    const std::uint32_t length = bigEndian32(bytes.data() + at);
    // Subtracts instead of adding, so that a huge length cannot wrap round. With 33 bytes and a
    // chunk at 8, the length may be at most 33 - 8 - 12 = 13.
    if (length > 0x7FFFFFFFU || length > bytes.size() - at - 12) return false;
    const bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
    at += 12 + std::size_t{length};
    // Bytes after IEND are not looked at.
    if (end) return true;
  }
}

// The bytes of the image stream once decompressed, from the header: a
// filter byte and the packed pixels of each row, of each pass when
// interlaced. 0 for a header out of bounds.
std::uint64_t imageStreamSize(const std::vector<std::uint8_t>& bytes) {
  // The header's data start at 16, after the signature, the length and the type: width at 16,
  // height at 20, depth at 24, colour type at 25 and interlacing at 28. The caller has checked
  // that 33 bytes are there.
  const std::uint32_t width = bigEndian32(bytes.data() + 16);
  const std::uint32_t height = bigEndian32(bytes.data() + 20);
  const std::uint32_t depth = bytes[24];
  std::uint32_t channels = 0;
  switch (bytes[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return 0;
  }
  if (width > 0x7FFFFFFFU || height > 0x7FFFFFFFU || depth > 16) return 0;
  const auto passSize = [&](std::uint32_t left, std::uint32_t top, std::uint32_t dx, std::uint32_t dy) {
    // A pass without pixels has no filter bytes either, and the subtractions below would wrap for
    // it.
    if (width <= left || height <= top) return std::uint64_t{0};
    const std::uint64_t columns = (width - left + dx - 1) / dx;
    const std::uint64_t rows = (height - top + dy - 1) / dy;
    // Columns and rows are rounded up, and so are the bits of a row to whole bytes. A plain 320 x
    // 200 RGB picture of 8 bits takes 200 x (1 + 960) = 192200 bytes.
    return rows * (1 + (columns * channels * depth + 7) / 8);
  };
  if (bytes[28] == 0) return passSize(0, 0, 1, 1);
  // The seven Adam7 passes, each given by its first column and row and its steps across and down.
  // An 8 x 8 grey picture of 8 bits takes 2 + 2 + 3 + 6 + 10 + 20 + 36 = 79 bytes: 64 pixels and
  // 15 filter bytes, against 72 when not interlaced.
  return passSize(0, 0, 8, 8) + passSize(4, 0, 8, 8) + passSize(0, 4, 4, 8) + passSize(2, 0, 4, 4) +
         passSize(0, 2, 2, 4) + passSize(1, 0, 2, 2) + passSize(0, 1, 1, 2);
}

// What any one ancillary chunk may take, also once decompressed, and how
// many of them are kept; a dial picture needs none.
constexpr png_alloc_size_t chunkBytesLimit = 1U << 20;
constexpr png_uint_32 chunkCountLimit = 32;
// The largest picture read without a size to match.
constexpr png_uint_32 sideLimit = 4096;

// True when the image stream, decompressed, goes on past what the rows
// take: a reader would decompress all of it, at any cost. Only that much
// and one block more is decompressed here, and only for a header of a size
// the reader takes (size, else within sideLimit): any other refuses the
// file by itself, before its stream costs anything. Other faults are the
// decoder's to find. The chunks lie within the bytes.
bool imageStreamTooLong(const std::vector<std::uint8_t>& bytes, std::optional<PngSize> size) {
  // 33 bytes are the signature, 12 bytes of chunk framing and the header's 13 bytes of data. The
  // fields read below depend on this.
  if (bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint32_t width = bigEndian32(bytes.data() + 16);
  const std::uint32_t height = bigEndian32(bytes.data() + 20);
  const bool taken = size ? width == static_cast<std::uint32_t>(size->width) &&
                                height == static_cast<std::uint32_t>(size->height)
                          : width <= sideLimit && height <= sideLimit;
  if (!taken) return false;
  const std::uint64_t wanted = imageStreamSize(bytes);
  // Zero stands for an unknown colour type or an empty picture, where there is no length to
  // compare with.
  if (wanted == 0) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  // Overwritten by each call of inflate; only the count in total_out matters.
  std::array<std::uint8_t, 4096> sink{};
  bool tooLong = false;
  bool ended = false;
  for (std::size_t at = 8; !ended && !tooLong && bytes.size() - at >= 12;) {
    const std::uint32_t length = bigEndian32(bytes.data() + at);
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) break;
    // The IDAT chunks together hold one zlib stream, so the inflate state carries over from one to
    // the next and other chunks are stepped over.
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
      stream.next_in = const_cast<Bytef*>(bytes.data() + at + 8);
      stream.avail_in = length;
      while (stream.avail_in > 0 && !tooLong) {
        stream.next_out = sink.data();
        stream.avail_out = static_cast<uInt>(sink.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Taken before the result is looked at, so that a last block which both ends the stream
        // and overshoots still counts. If 192200 bytes are wanted, 192200 pass and 192201 are too
        // long.
        tooLong = stream.total_out > wanted;
        // Either the stream's end or a fault: both leave the two loops with tooLong as it stands.
        if (result != Z_OK) {
          ended = true;
          break;
        }
      }
    }
    at += 12 + std::size_t{length};
  }
  inflateEnd(&stream);
  return tooLong;
}

}  // namespace

bool encodePng(const PngLayout& layout, std::size_t channels,
               const std::function<void(int, std::uint8_t*)>& fillRow, std::vector<std::uint8_t>& png,
               std::string& why) {
  // Filled apart from png, which stays as it was if the encoding fails.
  std::vector<std::uint8_t> encoded;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
  png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
  if (writer == nullptr || info == nullptr) {
    png_destroy_write_struct(&writer, &info);
    why = "out of memory";
    return false;
  }
  // Row and palette are built ahead of setjmp, so that a jump back skips no constructor or
  // destructor of theirs.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(layout.width) * channels);
  std::vector<png_color> palette;
  for (const Rgb& c : layout.palette) palette.push_back(png_color{c.r, c.g, c.b});
  // Zero on the direct call; failQuietly comes back here with 1, from whichever libpng call below
  // failed.
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    why = "cannot encode PNG";
    return false;
  }
  png_set_write_fn(writer, &encoded, appendToVector, flushNothing);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height),
               layout.bitDepth, layout.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes the chunks that come ahead of
  // the pixels.
  if (!palette.empty()) png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(writer, info);
  // Lets fillRow give one byte a pixel at low depths too: at 2 bits, a row of 320 bytes is stored
  // in 80.
  if (layout.bitDepth < 8) png_set_packing(writer);
  for (int y = 0; y < layout.height; ++y) {
    // The same buffer serves each row, so a byte that fillRow leaves alone keeps its value from
    // the row before.
    fillRow(y, row.data());
    png_write_row(writer, row.data());
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  png = std::move(encoded);
  return true;
}

bool writePng(const std::string& path, const RgbImage& image, std::string& why,
              const std::vector<std::uint8_t>* alpha) {
  // An alpha that does not have one value for each pixel is passed over, and the picture is
  // written as plain RGB.
  const bool withAlpha = alpha != nullptr && alpha->size() == image.pixels.size();
  const std::size_t channels = withAlpha ? 4 : 3;
  const PngLayout layout{
      image.width, image.height, 8, withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, {}};
  std::vector<std::uint8_t> encoded;
  const bool ok = encodePng(
      layout, channels,
      [&](int y, std::uint8_t* row) {
        for (int x = 0; x < image.width; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                 static_cast<std::size_t>(x);
          const Rgb c = image.pixels[at];
          std::uint8_t* out = row + static_cast<std::size_t>(x) * channels;
          out[0] = c.r;
          out[1] = c.g;
          out[2] = c.b;
          if (withAlpha) out[3] = (*alpha)[at];
        }
      },
      encoded, why);
  // A failed encoding stops here, before path is touched.
  return ok && writeOutputFile(path, encoded, why);
}

bool readPngBytes(const std::vector<std::uint8_t>& bytes, RgbImage& image, std::string& why,
                  std::optional<PngSize> size) {
  // The size comes first because png_sig_cmp reads 8 bytes.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    why = "not a PNG file";
    return false;
  }
  if (!chunksWithin(bytes)) {
    why = "damaged PNG file: a chunk runs past the end of the file";
    return false;
  }
  // Has to follow chunksWithin: it takes chunk lengths as they stand and hands the data to zlib.
  if (imageStreamTooLong(bytes, size)) {
    why = "damaged PNG file: the image data go on past the last row";
    return false;
  }
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, keepError, warnNothing);
  reader.info = reader.png != nullptr ? png_create_info_struct(reader.png) : nullptr;
  if (reader.png == nullptr || reader.info == nullptr) {
    why = "out of memory";
    return false;
  }
  png_structp png = reader.png;
  png_infop info = reader.info;
  // Declared ahead of setjmp, like the vectors below, so that a jump back passes over no
  // construction.
  ByteSource source{&bytes, 0};
  RgbImage result;
  std::vector<std::uint8_t> all;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    why = std::string("damaged PNG file: ") + reader.error.data();
    return false;
  }
  png_set_read_fn(png, &source, readFromVector);
  png_set_chunk_malloc_max(png, chunkBytesLimit);
  png_set_chunk_cache_max(png, chunkCountLimit);
  // Refuse absurd sizes before any memory is asked for them; with a size
  // to match, the header is enough to refuse any other.
  if (!size) png_set_user_limits(png, sideLimit, sideLimit);
  // Reads up to the first image data, so the size is known while no row has been decoded.
  png_read_info(png, info);
  const png_uint_32 declaredWidth = png_get_image_width(png, info);
  const png_uint_32 declaredHeight = png_get_image_height(png, info);
  if (size && (declaredWidth != static_cast<png_uint_32>(size->width) ||
               declaredHeight != static_cast<png_uint_32>(size->height))) {
    why = otherSizeReason(PngSize{static_cast<int>(declaredWidth), static_cast<int>(declaredHeight)}, *size);
    return false;
  }
  // These steps bring the colour types to three bytes a pixel: palettes and low depths are
  // expanded, 16 bits cut to 8, alpha dropped (also the one expanded from a transparency chunk)
  // and grey spread over three channels.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Has to come after the transformations, as it makes png_get_rowbytes answer for the converted
  // rows.
  png_read_update_info(png, info);
  result.width = static_cast<int>(declaredWidth);
  result.height = static_cast<int>(declaredHeight);
  // The row pointers below are spaced by width x 3, so a longer row would run into the next one.
  // The error goes through keepError to the setjmp branch.
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(result.width) * 3) png_error(png, "layout");
  all.resize(static_cast<std::size_t>(result.width) * 3 * static_cast<std::size_t>(result.height));
  rows.resize(static_cast<std::size_t>(result.height));
  for (int y = 0; y < result.height; ++y) {
    // Points into all, which must not be resized from here on. libpng gets the rows together
    // because an interlaced picture visits them once a pass.
    rows[static_cast<std::size_t>(y)] =
        all.data() + static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(result.width);
  }
  png_read_image(png, rows.data());
  // Goes on to IEND, so that an error libpng raises after the last row still refuses the picture.
  png_read_end(png, nullptr);
  result.pixels.resize(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height));
  for (std::size_t i = 0; i < result.pixels.size(); ++i) {
    result.pixels[i] = Rgb{all[i * 3], all[i * 3 + 1], all[i * 3 + 2]};
  }
  image = std::move(result);
  return true;
}

namespace {

std::string_view fileErrorText(FileError error) {
  switch (error) {
    case FileError::NotFound: return "no such file";
    case FileError::NotReady: return "not ready (a pipe or device must deliver all of it within 2 s)";
    case FileError::WriteProtected: return "refused by a write-protected device";
    // These two share the general text below.
    case FileError::MediaError:
    case FileError::None: break;
  }
  return "not a readable file (a folder, no permission, or a read error)";
}

}  // namespace

bool readWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes,
                   std::string& why) {
  FileError error = FileError::None;
  const std::unique_ptr<InputFile> file = openFileAt(path, error);
  if (!file) {
    why = "cannot open " + path + ": " + std::string(fileErrorText(error));
    return false;
  }
  std::vector<std::uint8_t> result;
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    const InputFile::Read r = file->read(buffer);
    if (r.error != FileError::None) {
      why = "cannot read " + path + ": " + std::string(fileErrorText(r.error));
      return false;
    }
    if (r.count == 0) break;
    result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(r.count));
    // Checked after each piece, so at most one buffer more than maxBytes is ever held; a file of
    // exactly maxBytes is accepted. An empty file succeeds with no bytes.
    if (result.size() > maxBytes) {
      why = path + " is too large";
      return false;
    }
  }
  bytes = std::move(result);
  return true;
}

bool readPng(const std::string& path, RgbImage& image, std::string& why) {
  // A picture this tool accepts is far smaller than this.
  constexpr std::size_t maxBytes = 16U << 20;
  std::vector<std::uint8_t> bytes;
  // The reason comes from whichever step fails first. No size is passed on, so sideLimit bounds
  // the picture.
  return readWholeFile(path, maxBytes, bytes, why) && readPngBytes(bytes, image, why);
}

// Compares device and inode after following links, so two spellings, a symbolic link or a hard
// link count as the same file. False when either cannot be looked up, as with an output not yet
// made.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace dialclock
