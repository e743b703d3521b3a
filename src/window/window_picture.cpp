/*
 * Turns a graphics screen into pixels of the display's own layout, and turns such pixels back into
 * PPM images. The screen's state is first taken into shown_; draw then works from that alone, so
 * take has to come before it. Each draw checks whether size, colours or layout differ from the
 * last one, rebuilding the sampling tables and repainting everything if so, and otherwise compares
 * the pixel store with the one last drawn and repaints the blocks that differ. Both ways end in
 * paint, which stretches screen rows across, caches them, and mixes or repeats them downwards.
 */
#include "window/window_picture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace dialclock::window {

namespace {

// Eight pixels are a whole number of bytes in either packing, two bytes at 4 pixels a byte and one
// at 8, so blocks can be compared bytewise.
constexpr int tile = 8;  // the screen is compared in blocks of 8 x 8 pixels

// A pixel value of Bytes bytes into memory, and back: in the machine's
// order, three bytes too, as the X library keeps them.
template <int Bytes>
void storePixel(std::uint8_t* at, std::uint32_t value) {
  if constexpr (Bytes == 4) {
    // Copied rather than assigned through a wider pointer, so the address needs no alignment.
    std::memcpy(at, &value, 4);
  } else if constexpr (Bytes == 2) {
    const auto half = static_cast<std::uint16_t>(value);
    std::memcpy(at, &half, 2);
  } else if constexpr (std::endian::native == std::endian::little) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
  } else {
    at[0] = static_cast<std::uint8_t>(value >> 16);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value);
  }
}

// The count is a run-time value here, unlike in storePixel; anything but 4 or 2 is read as three
// bytes.
std::uint32_t loadPixel(const std::uint8_t* at, int bytes) {
  std::uint32_t value = 0;
  if (bytes == 4) {
    std::memcpy(&value, at, 4);
  } else if (bytes == 2) {
    std::uint16_t half = 0;
    std::memcpy(&half, at, 2);
    value = half;
  } else if constexpr (std::endian::native == std::endian::little) {
    value = at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16);
  } else {
    value = at[2] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[0]} << 16);
  }
  return value;
}

// The rectangle of the frame in one pixel value.
void fill(const Frame& frame, const PixelLayout& layout, const Rect& r, std::uint32_t value) {
  // A picture that touches the frame's edges leaves bars of no width or height, which end here.
  // Nothing else is clipped: the rectangle has to lie inside the frame.
  if (r.width <= 0 || r.height <= 0) return;
  const auto rowAt = [&frame, &layout, &r](int y) {
    return frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch +
           static_cast<std::ptrdiff_t>(r.x) * layout.bytes;
  };
  std::uint8_t* first = rowAt(r.y);
  for (int x = 0; x < r.width; ++x)
    layout.store(first + static_cast<std::ptrdiff_t>(x) * layout.bytes, value);
  const auto length = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(layout.bytes);
  // The first row is stored pixel by pixel and the others are copies of it, which spares packing
  // each pixel by its size again.
  for (int y = r.y + 1; y < r.y + r.height; ++y) std::memcpy(rowAt(y), first, length);
}

// For each source pixel, the first and last window pixel whose taps reach it.
void reach(const Sampling& s, int sourcePixels, std::vector<int>& first, std::vector<int>& last) {
  // A source pixel that no tap reaches keeps -1, which paint checks. With 320 pixels shown on 640,
  // source pixel 1 gets first 2 and last 3.
  first.assign(static_cast<std::size_t>(sourcePixels), -1);
  last.assign(static_cast<std::size_t>(sourcePixels), -1);
  for (std::size_t j = 0; j + 1 < s.begin.size(); ++j) {
    for (std::size_t t = s.begin[j]; t < s.begin[j + 1]; ++t) {
      const auto i = static_cast<std::size_t>(s.taps[t].source);
      // Window pixels are visited in rising order, so the first hit stays and the last is
      // overwritten until the end.
      if (first[i] < 0) first[i] = static_cast<int>(j);
      last[i] = static_cast<int>(j);
    }
  }
}

}  // namespace

PixelLayout PixelLayout::of(int bytes, const std::array<std::uint32_t, 3>& masks, std::uint32_t opaque) {
  PixelLayout l;
  if (bytes < 2 || bytes > 4) return l;
  // Counted in 64 bits because four bytes shift by 32, which a 32-bit value cannot do.
  const std::uint64_t room = (std::uint64_t{1} << (8 * bytes)) - 1;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint32_t m = masks[c];
    if (m == 0 || m > room) return l;
    const int shift = std::countr_zero(m);
    const int bits = std::popcount(m);
    // A mask must be one unbroken run of bits: 0xF800 gives shift 11 and 5 bits, and shifted down
    // it is 31, which is 2^5 - 1. More than 16 bits are refused first, since pack shifts by 16
    // minus the bits and the shift by bits here has to stay below 32.
    if (bits > 16 || (m >> shift) != (std::uint32_t{1} << bits) - 1) return l;
    l.shift[c] = shift;
    l.bits[c] = bits;
  }
  l.opaque = opaque & static_cast<std::uint32_t>(room);
  // Set last, so that a refused mask returns a layout whose byte count was never filled in;
  // callers tell by that count that the pixels cannot be drawn.
  l.bytes = bytes;
  return l;
}

std::uint32_t PixelLayout::pack(const Rgb& c) const {
  // Each colour's 8 bits repeated to 16, of which the top ones are kept:
  // fewer than 8 keep the high bits, more repeat the colour's from the top.
  const auto put = [this](std::uint32_t v, std::size_t i) {
    // Times 257 repeats the byte: 200 becomes 51400, of which 5 bits keep 25 and 10 bits keep 803.
    // Full 255 becomes 65535 and so fills every bit of any width.
    return ((v * 257) >> (16 - bits[i])) << shift[i];
  };
  return opaque | put(c.r, 0) | put(c.g, 1) | put(c.b, 2);
}

Rgb PixelLayout::unpack(std::uint32_t value) const {
  std::array<std::uint8_t, 3> v{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t max = (std::uint32_t{1} << bits[i]) - 1;
    // Scaled to 0..255 and rounded to nearest, so the highest value gives exactly 255. A 5-bit 25
    // gives (25 * 255 + 15) / 31 = 206, so a colour packed in few bits does not come back exactly;
    // with 8 bits it does. The division relies on each colour having at least one bit.
    v[i] = static_cast<std::uint8_t>((((value >> shift[i]) & max) * 255 + max / 2) / max);
  }
  return {v[0], v[1], v[2]};
}

void PixelLayout::store(std::uint8_t* at, std::uint32_t value) const {
  switch (bytes) {
    case 2: storePixel<2>(at, value); break;
    case 3: storePixel<3>(at, value); break;
    case 4: storePixel<4>(at, value); break;
    default: break;
  }
}

std::uint32_t PixelLayout::load(const std::uint8_t* at) const {
  return loadPixel(at, bytes);
}

std::vector<std::uint8_t> ppmOf(const FramePixels& frame, const PixelLayout& layout) {
  // The canvas is the frame itself, with no offset.
  return ppmOf(frame, layout, frame.size, 0, 0);
}

// The frame's top left corner lies at (left, top) of the canvas. Canvas pixels outside the frame,
// or all of them when the frame has no pixels, keep the default Rgb; parts of the frame beyond the
// canvas are cut off.
std::vector<std::uint8_t> ppmOf(const FramePixels& frame, const PixelLayout& layout, Size canvas, int left,
                                int top) {
  const std::string header =
      "P6\n" + std::to_string(canvas.width) + " " + std::to_string(canvas.height) + "\n255\n";
  std::vector<std::uint8_t> ppm(header.begin(), header.end());
  ppm.reserve(ppm.size() +
              static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 3);
  for (int y = 0; y < canvas.height; ++y) {
    const int fy = y - top;
    for (int x = 0; x < canvas.width; ++x) {
      const int fx = x - left;
      Rgb c;
      if (frame.pixels != nullptr && fy >= 0 && fy < frame.size.height && fx >= 0 && fx < frame.size.width) {
        c = layout.unpack(layout.load(frame.pixels + static_cast<std::ptrdiff_t>(fy) * frame.pitch +
                                      static_cast<std::ptrdiff_t>(fx) * layout.bytes));
      }
      ppm.insert(ppm.end(), {c.r, c.g, c.b});
    }
  }
  return ppm;
}

void Picture::take(const GraphicsScreen& screen) {
  shown_.mode = screen.mode;
  shown_.textColumns = screen.textColumns;
  shown_.hasFourColourMode = screen.hasFourColourMode;
  shown_.background = screen.background;
  shown_.palette = screen.palette;
  shown_.pixelStore = screen.pixelStore;
}

// Empty when nothing was drawn, as in a text mode whose black is already there; a graphics mode
// without changes gives a Drawn with no parts instead. Unless whole is set, the frame must still
// hold what the last draw put there, because only differences are painted.
std::optional<Drawn> Picture::draw(const Frame& frame, const PixelLayout& layout, bool whole) {
  changed_.clear();
  std::optional<Drawn> drawn;
  // The call to reshape stands first on purpose: with whole tested before it, a true whole would
  // skip it and leave the tables and colours stale.
  if (reshape(frame.size, layout) || whole) {
    drawWhole(frame);
    drawn = Drawn{true, {}};
  } else if (shown_.mode != ScreenMode::Text) {
    drawChangedBlocks(frame);
    drawn = Drawn{false, changed_};
  }
  // Becomes the base of the next comparison, so it may only be replaced after the blocks have been
  // compared.
  drawnStore_ = shown_.pixelStore;
  drawnValid_ = true;
  return drawn;
}

bool Picture::reshape(Size output, const PixelLayout& layout) {
  const bool picture = shown_.mode != ScreenMode::Text;
  // A text mode counts as a source of 0 x 0, so going to or from one always differs here and
  // redraws the whole frame.
  const Size source{picture ? screenWidth(shown_) : 0, picture ? screenHeight(shown_) : 0};
  const std::array<Rgb, 4> colours = picture ? shownColours(shown_) : std::array<Rgb, 4>{};
  // Colours are compared because a new palette or background changes the picture while the pixel
  // store stays the same, which the block comparison would miss.
  if (drawnValid_ && output == output_ && source == source_ && colours == colours_ && layout == layout_) {
    return false;
  }
  layout_ = layout;
  output_ = output;
  source_ = source;
  colours_ = colours;
  rect_ = pictureRect(output);
  // The tables count from the picture's corner, not the frame's; rect_.x and rect_.y are added
  // when painting.
  columns_ = pictureSampling(source.width, rect_.width);
  rows_ = pictureSampling(source.height, rect_.height);
  reach(columns_, source.width, firstColumn_, lastColumn_);
  reach(rows_, source.height, firstRow_, lastRow_);
  return true;
}

void Picture::drawWhole(const Frame& frame) {
  // Black around the picture (all of it in a text mode).
  const std::uint32_t black = layout_.pack({0, 0, 0});
  const Size& o = output_;
  if (shown_.mode == ScreenMode::Text) {
    fill(frame, layout_, {0, 0, o.width, o.height}, black);
    return;
  }
  const Rect& r = rect_;
  // Top and bottom bars take the full width, the side bars only the picture's height, so none
  // overlap. In an 800 x 480 frame the picture is 640 x 480 at x 80, leaving two side bars of 80
  // and nothing above or below.
  const std::array<Rect, 4> bars{{{0, 0, o.width, r.y},
                                  {0, r.y + r.height, o.width, o.height - r.y - r.height},
                                  {0, r.y, r.x, r.height},
                                  {r.x + r.width, r.y, o.width - r.x - r.width, r.height}}};
  for (const Rect& bar : bars) fill(frame, layout_, bar, black);
  if (rect_.width > 0 && rect_.height > 0) paint(frame, 0, 0, source_.width, source_.height);
}

// Only the blocks of 8 x 8 screen pixels that changed, merged along each
// row of blocks.
void Picture::drawChangedBlocks(const Frame& frame) {
  const int perByte = shown_.mode == ScreenMode::FourColour ? 4 : 8;
  const int bytesPerTile = tile / perByte;
  const int tilesAcross = source_.width / tile;
  for (int ty = 0; ty * tile < source_.height; ++ty) {
    const int y0 = ty * tile;
    const int y1 = std::min(source_.height, y0 + tile);
    int runStart = -1;
    // Runs one step past the last block, where dirty stays false, so that a run reaching the right
    // edge is painted too. Blocks 3 to 5 changed, for instance, are painted at step 6 as screen
    // pixels 24 up to 48.
    for (int tx = 0; tx <= tilesAcross; ++tx) {
      bool dirty = false;
      for (int y = y0; tx < tilesAcross && y < y1 && !dirty; ++y) {
        const std::size_t at = rowOffset(y) + static_cast<std::size_t>(tx * bytesPerTile);
        dirty = std::memcmp(&shown_.pixelStore[at], &drawnStore_[at],
                            static_cast<std::size_t>(bytesPerTile)) != 0;
      }
      if (dirty && runStart < 0) runStart = tx;
      if (!dirty && runStart >= 0) {
        paint(frame, runStart * tile, y0, tx * tile, y1);
        runStart = -1;
      }
    }
  }
}

// One screen row stretched across the window pixels [j0, j1).
const std::vector<Rgb>& Picture::acrossLine(int sourceRow, int j0, int j1) {
  // Lines are kept by row and span, as neighbouring window rows of a shrunk picture often mix the
  // same screen row.
  for (const Line& line : lines_) {
    if (line.row == sourceRow && line.j0 == j0 && line.j1 == j1) return line.pixels;
  }
  // Slots are reused in turn, so a returned reference holds only until its slot is filled again.
  Line& line = lines_[nextLine_++ % lines_.size()];
  line.row = sourceRow;
  line.j0 = j0;
  line.j1 = j1;
  line.pixels.resize(static_cast<std::size_t>(j1 - j0));
  // The colour numbers of the screen pixels these window pixels take.
  const std::vector<Tap>& taps = columns_.taps;
  const int perByte = shown_.mode == ScreenMode::FourColour ? 4 : 8;
  const int firstSource = taps[columns_.begin[static_cast<std::size_t>(j0)]].source;
  // The tap before the start of j1's taps is the last one of window pixel j1 - 1.
  const int lastSource = taps[columns_.begin[static_cast<std::size_t>(j1)] - 1].source;
  // Only the bytes that hold the needed pixels are unpacked: at 4 pixels a byte, pixels 10 to 21
  // need bytes 2 up to 6. The numbers are looked up by the pixel's own column, not counted from
  // firstSource.
  unpackPixels(shown_, sourceRow, firstSource / perByte, lastSource / perByte + 1, colourNumbers_.data());
  const auto colourOf = [this](const Tap& tap) -> const Rgb& {
    return colours_[colourNumbers_[static_cast<std::size_t>(tap.source)]];
  };
  for (int j = j0; j < j1; ++j) {
    const std::size_t c0 = columns_.begin[static_cast<std::size_t>(j)];
    const std::size_t c1 = columns_.begin[static_cast<std::size_t>(j) + 1];
    Rgb& out = line.pixels[static_cast<std::size_t>(j - j0)];
    if (c1 - c0 == 1) {
      out = colourOf(taps[c0]);
      continue;
    }
    // Half of 256, so that the shift by 8 rounds to nearest. Weights add up to 256, so white stays
    // at 255 and cannot overflow: 255 and 0 weighted 192 and 64 give 49088 >> 8 = 191.
    int r = 128;
    int g = 128;
    int b = 128;
    for (std::size_t c = c0; c < c1; ++c) {
      const Rgb& from = colourOf(taps[c]);
      r += taps[c].weight * from.r;
      g += taps[c].weight * from.g;
      b += taps[c].weight * from.b;
    }
    out = {static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(g >> 8),
           static_cast<std::uint8_t>(b >> 8)};
  }
  return line.pixels;
}

// Paints the window pixels that show screen pixels [x0, x1) x [y0, y1) and
// notes their rectangle for the display.
void Picture::paint(const Frame& frame, int x0, int y0, int x1, int y1) {
  if (rect_.width <= 0 || rect_.height <= 0) return;
  const int j0 = firstColumn_[static_cast<std::size_t>(x0)];
  // The ends are exclusive on both sides, hence the last pixel inside and one added. A window
  // pixel that mixes across a block's edge belongs to both blocks' reach, so it is repainted when
  // either changes.
  const int j1 = lastColumn_[static_cast<std::size_t>(x1 - 1)] + 1;
  const int k0 = firstRow_[static_cast<std::size_t>(y0)];
  const int k1 = lastRow_[static_cast<std::size_t>(y1 - 1)] + 1;
  if (j0 < 0 || k0 < 0 || j1 <= j0 || k1 <= k0) return;
  // A cached line is known by row and span alone, so it would pass for current after the store or
  // colours change; -1 matches no row.
  for (Line& line : lines_) line.row = -1;  // the screen has changed
  switch (layout_.bytes) {
    case 2: paintPixels<2>(frame, j0, j1, k0, k1); break;
    case 3: paintPixels<3>(frame, j0, j1, k0, k1); break;
    default: paintPixels<4>(frame, j0, j1, k0, k1); break;
  }
  // In frame coordinates, letterbox offset included, as the output hands these rectangles on.
  changed_.push_back({rect_.x + j0, rect_.y + k0, j1 - j0, k1 - k0});
}

// Window pixels [j0, j1) x [k0, k1) of the picture, in pixels of Bytes bytes.
template <int Bytes>
void Picture::paintPixels(const Frame& frame, int j0, int j1, int k0, int k1) {
  const PixelLayout& layout = layout_;
  const auto put = [&layout](std::uint8_t* at, const Rgb& c) { storePixel<Bytes>(at, layout.pack(c)); };
  std::array<const std::vector<Rgb>*, 8> lines{};
  const std::uint8_t* unmixedRow = nullptr;  // the last window row inside one screen row
  int unmixedSource = -1;
  const auto width = static_cast<std::size_t>(j1 - j0);
  for (int k = k0; k < k1; ++k) {
    std::uint8_t* row = frame.pixels + static_cast<std::ptrdiff_t>(rect_.y + k) * frame.pitch +
                        static_cast<std::ptrdiff_t>(rect_.x + j0) * Bytes;
    const std::size_t r0 = rows_.begin[static_cast<std::size_t>(k)];
    const std::size_t r1 = std::min(rows_.begin[static_cast<std::size_t>(k) + 1], r0 + lines.size());
    if (r1 - r0 == 1) {
      // Window rows inside the same screen row are alike.
      const int source = rows_.taps[r0].source;
      if (source == unmixedSource) {
        // Copied from the frame itself, which this call has already painted over the same span.
        // With 200 screen rows on 480 window rows, screen row 1 covers window rows 2 to 4: row 2
        // is drawn, 3 and 4 are copies.
        std::memcpy(row, unmixedRow, width * Bytes);
      } else {
        const std::vector<Rgb>& line = acrossLine(source, j0, j1);
        for (std::size_t j = 0; j < width; ++j) put(row + j * Bytes, line[j]);
      }
      unmixedRow = row;
      unmixedSource = source;
      continue;
    }
    // The rows are already mixed across, so only the mixing downwards is left. These pointers go
    // into the line cache, and all of them have to stay unreplaced until the row is finished.
    for (std::size_t t = r0; t < r1; ++t) lines[t - r0] = &acrossLine(rows_.taps[t].source, j0, j1);
    for (std::size_t j = 0; j < width; ++j) {
      int r = 128;
      int g = 128;
      int b = 128;
      for (std::size_t t = r0; t < r1; ++t) {
        const Rgb& from = (*lines[t - r0])[j];
        r += rows_.taps[t].weight * from.r;
        g += rows_.taps[t].weight * from.g;
        b += rows_.taps[t].weight * from.b;
      }
      put(row + j * Bytes, {static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(g >> 8),
                            static_cast<std::uint8_t>(b >> 8)});
    }
  }
}

}  // namespace dialclock::window
