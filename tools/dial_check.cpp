/*
 * Judges a loaded dial picture by drawing the clock's own face and hands over it and comparing the
 * result with the same drawing on an empty screen. checkPicture runs the reports in a fixed order,
 * header, data, ring, hands and date line, and each adds its text to one shared CheckReport
 * through Report. A failure the clock would meet ends the check early, without a verdict. The
 * reference zones and the empty face are drawn once, on first use, and then kept. Colours that can
 * stop a fill are read from the picture as loaded, the outcome from the copy with the face drawn.
 */
#include "dial_check.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "app/clock.hpp"
#include "face/face.hpp"

namespace dialclock::dial {

namespace {

constexpr int handsLeft = faceSquare.left;  // the saved square holds all the hands touch
constexpr int handsTop = faceSquare.top;
constexpr int handsRight = faceSquare.right;
constexpr int handsBottom = faceSquare.bottom;
// 12 hours of 60 minutes; position / 60 is the hour, 0 to 11, and position % 60 the minute.
constexpr int handPositions = 720;
// Limits both the pixel lists and the run lists; the rest is given as a number.
constexpr std::size_t listedAtMost = 6;

std::unique_ptr<GraphicsScreen> emptyScreen() {
  auto screen = std::make_unique<GraphicsScreen>();
  prepareScreen(*screen);
  return screen;
}

// Pixel sets are 8000 bytes each: they are kept off the stack, which may be
// small, and combined in place.
using PixelSetPointer = std::unique_ptr<PixelSet>;

// The pixels that have exactly this colour. Colour 0 may be asked for too, and the caller may
// change the set, since it is a new one.
PixelSetPointer pixelsOf(const GraphicsScreen& screen, int colour) {
  auto set = std::make_unique<PixelSet>();
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      if (getPixel(screen, x, y) == colour) set->set(pixelIndex(x, y));
    }
  }
  return set;
}

// Adds the pixels of the screen that are not colour 0 to set.
void addNonZeroPixels(PixelSet& set, const GraphicsScreen& screen) {
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      if (getPixel(screen, x, y) != 0) set.set(pixelIndex(x, y));
    }
  }
}

PixelSetPointer nonZeroPixels(const GraphicsScreen& screen) {
  auto set = std::make_unique<PixelSet>();
  addNonZeroPixels(*set, screen);
  return set;
}

// The pixels of set that also are in other.
PixelSetPointer within(PixelSetPointer set, const PixelSet& other) {
  *set &= other;
  // The set passed in is handed back, cut down in place, so callers give up theirs with std::move
  // and no second set is allocated.
  return set;
}

// The hours and minutes passed here are 0 to 59, which a float holds exactly, so nothing is
// rounded on the way to Number.
Number whole(int n) {
  return Number(static_cast<float>(n));
}

// The time of a hand position, 0 to 719, on the dial: 12:00 to 11:59.
std::string timeText(int position) {
  // Position 5 has hour 0 and gives "12:05"; position 75 gives "1:15".
  const int hour = position / 60;
  const int minute = position % 60;
  return std::to_string(hour == 0 ? 12 : hour) + (minute < 10 ? ":0" : ":") + std::to_string(minute);
}

// Keeps the low 16 bits, so an offset that has run past 0xFFFF prints wrapped: 0x1000F gives
// 0x000F. The six characters and the closing zero fit the eight bytes.
std::string hex4(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
  return text;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string point(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// "at (1, 2), (3, 4) and 5 more" for the pixels of a set, top row first.
std::string positions(const PixelSet& set) {
  // An empty set would give a bare "at ", so callers test any() first. With nine pixels, six are
  // listed and " and 3 more" follows.
  std::string text = "at ";
  std::size_t listed = 0;
  const std::size_t total = set.count();
  for (std::size_t i = 0; i < set.size() && listed < listedAtMost; ++i) {
    if (!set.test(i)) continue;
    if (listed > 0) text += ", ";
    // The reverse of pixelIndex: index 643 is 2 * 320 + 3, so the point is (3, 2).
    text += point(static_cast<int>(i % pictureWidth), static_cast<int>(i / pictureWidth));
    ++listed;
  }
  if (total > listed) text += " and " + std::to_string(total - listed) + " more";
  return text;
}

// Both ends belong to the run, so a single pixel has left equal to right. A run stays within one
// row.
struct Run {
  int left, right, y;
};

// Rows of consecutive pixels of the set, top row first.
std::vector<Run> runsOf(const PixelSet& set) {
  std::vector<Run> runs;
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      if (!set.test(pixelIndex(x, y))) continue;
      // The inner loop leaves x on the last pixel of the run; the outer loop's step then goes on
      // to the pixel after it, so no pixel is put in two runs.
      const int left = x;
      while (x + 1 < pictureWidth && set.test(pixelIndex(x + 1, y))) ++x;
      runs.push_back({left, x, y});
    }
  }
  return runs;
}

std::string runList(const std::vector<Run>& runs) {
  std::string text;
  for (std::size_t i = 0; i < runs.size() && i < listedAtMost; ++i) {
    if (i > 0) text += ", ";
    const Run& r = runs[i];
    // A single pixel is written as a point, a longer run as "x 10 to 14 at y 3".
    text += r.left == r.right ? point(r.left, r.y)
                              : "x " + std::to_string(r.left) + " to " + std::to_string(r.right) + " at y " +
                                    std::to_string(r.y);
  }
  if (runs.size() > listedAtMost) text += " and " + std::to_string(runs.size() - listedAtMost) + " more";
  return text;
}

// All four bounds are inclusive and must lie inside the picture: pixelIndex does not check them,
// and an x of 320 would mean the first pixel of the next row.
PixelSetPointer inRows(const PixelSet& set, int top, int bottom, int left, int right) {
  auto result = std::make_unique<PixelSet>();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (set.test(pixelIndex(x, y))) result->set(pixelIndex(x, y));
    }
  }
  return result;
}

// Keeps a reference to the CheckReport it fills, which must outlive it. Lines appear in the order
// of the calls.
class Report {
 public:
  explicit Report(CheckReport& report) : report_(report) {}
  void line(std::string text) { report_.lines.push_back(std::move(text)); }
  // The count goes up together with the line, so the verdict and status() agree with the
  // "problem:" lines.
  void problem(std::string text) {
    report_.lines.push_back("problem: " + std::move(text));
    ++report_.problems;
  }
  // Does not count as a problem: the stored failure alone decides status(), ahead of the count.
  void refused(const Failure& failure, std::string_view when) {
    report_.failure = failure;
    report_.lines.push_back("refused: the clock ends " + std::string(when) + " with " +
                            std::string(failureLine(failure).view()));
  }

 private:
  CheckReport& report_;
};

// The header and the data as the loader reads them: a short last block is
// completed with zeros.
class ReadBytes {
 public:
  // Refers to the caller's bytes without copying them, so the vector must stay alive and unchanged
  // in the meantime.
  explicit ReadBytes(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  [[nodiscard]] std::uint8_t at(std::size_t i) const { return i < bytes_.size() ? bytes_[i] : 0; }
  // Low byte first: the bytes 0x00 and 0xB8 read as 0xB800. A word that straddles the end of the
  // file gets 0 for its high byte.
  [[nodiscard]] std::uint16_t word(std::size_t i) const {
    return static_cast<std::uint16_t>(at(i) | (at(i + 1) << 8));
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

void reportHeader(Report& out, const LoadedPicture& picture) {
  const ReadBytes bytes(picture.bytesRead);
  // Needs its own test, because at(0) reads 0 past the end and an empty file would be reported as
  // having marker 0.
  if (picture.bytesRead.empty()) {
    out.line("header: none, the file is empty");
    return;
  }
  if (bytes.at(0) != memoryImageMarker) {
    out.line("header: marker " + std::to_string(bytes.at(0)) + ", not 253: not a memory image");
    return;
  }
  // The length is a 16-bit word, so a full 65536 bytes cannot be written in it and is stored as 0.
  const std::uint16_t length = bytes.word(5);
  out.line("header: marker 253, segment " + hex4(bytes.word(1)) + ", offset " + hex4(bytes.word(3)) +
           ", length " + std::to_string(length) + (length == 0 ? " (65536 bytes)" : ""));
}

// Where the data land, and what of the file lies beyond them.
void reportData(Report& out, const LoadedPicture& picture) {
  const ReadBytes bytes(picture.bytesRead);
  const std::uint16_t segment = bytes.word(1);
  const std::uint16_t offset = bytes.word(3);
  const std::uint16_t lengthWord = bytes.word(5);
  const std::uint32_t length = lengthWord == 0 ? 65536U : lengthWord;
  // Kept in 32 bits so that wrapping shows: offset 0xFFF0 with length 0x20 gives 0x1000F, which is
  // above 0xFFFF and prints as 0x000F.
  const std::uint32_t lastOffset = offset + length - 1;
  out.line("data: " + std::to_string(length) + " bytes to " + hex4(segment) + ":" + hex4(offset) +
           " through " + hex4(segment) + ":" + hex4(lastOffset) +
           (lastOffset > 0xFFFF ? ", the offset wrapping to 0" : ""));

  const std::size_t read = picture.bytesRead.size();
  // The comparison comes before the subtraction because the sizes are unsigned; a file no longer
  // than the header has 0 data bytes.
  const std::size_t present = read > memoryImageHeaderSize ? read - memoryImageHeaderSize : 0;
  if (present < length) {
    out.problem("data: the file holds only " + std::to_string(present) +
                " of them; the clock completes its last " +
                "128-byte block with zeros and reads the missing " + std::to_string(length - present) +
                " bytes as 0");
  }

  // One bit for each byte of screen memory, set where a data byte lands.
  std::bitset<pixelStoreSize> landed;
  std::uint32_t outside = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    // Only the offset wraps at 16 bits; the segment stays, so after 0xB800:0xFFFF comes
    // 0xB800:0x0000. As length is at most 65536, no address comes up twice and the counts are of
    // distinct bytes.
    const std::uint32_t address = std::uint32_t{segment} * 16U + ((offset + i) & 0xFFFFU);
    if (address >= screenMemoryStart && address - screenMemoryStart < pixelStoreSize) {
      landed.set(address - screenMemoryStart);
    } else {
      ++outside;
    }
  }
  if (landed.none()) {
    out.problem(
        "screen memory: no byte lands in it (0xB800:0x0000 to 0xB800:0x3FFF); the clock shows an empty dial");
  } else if (landed.all()) {
    out.line("screen memory: all 16384 bytes set");
  } else {
    // Some bits are set and some are not, so both searches are sure to stop at a set bit.
    std::size_t first = 0;
    while (!landed.test(first)) ++first;
    std::size_t last = pixelStoreSize - 1;
    while (!landed.test(last)) --last;
    int complete = 0, partial = 0, empty = 0;
    for (int y = 0; y < pictureHeight; ++y) {
      // Rows are looked up through rowOffset, since a row's place in memory does not follow from
      // its number alone. Each row adds to exactly one of the three counters, which together make
      // 200.
      std::size_t set = 0;
      for (std::size_t b = 0; b < rowBytes; ++b) set += landed.test(rowOffset(y) + b) ? 1 : 0;
      (set == rowBytes ? complete : set == 0 ? empty : partial) += 1;
    }
    // The count equals the span only when there are no gaps. Segment 0xB800, offset 0x3000 and
    // length 0xE000 wrap round to fill 0x3000 to 0x3FFF and 0x0000 to 0x0FFF: 8192 bytes in a span
    // of 16384, hence "between offsets 0 and 16383".
    out.line("screen memory: " + std::to_string(landed.count()) + " of its 16384 bytes set, " +
             (landed.count() == last - first + 1 ? "offsets " + std::to_string(first) + " to "
                                                 : "between offsets " + std::to_string(first) + " and ") +
             std::to_string(last) + "; pixel rows: " + std::to_string(complete) + " whole, " +
             std::to_string(partial) + " in part, " + std::to_string(empty) +
             " untouched (shown as over an empty screen)");
  }
  if (outside > 0) {
    out.problem("outside the screen memory: " + plural(outside, "byte lands", "bytes land") +
                ", which the clock drops");
  }

  // The file size is used for regular files alone; for others the line says that nothing was
  // counted.
  if (picture.regularFile) {
    const std::uint64_t used = memoryImageHeaderSize + std::uint64_t{length};
    // Stays 0 for a file shorter than its header asks for, where the unsigned subtraction would
    // wrap to a huge number.
    const std::uint64_t after = picture.fileSize > used ? picture.fileSize - used : 0;
    out.line("after the data: " + plural(after, "byte", "bytes") +
             (after > 0 ? ", which the clock never reads" : ""));
  } else {
    out.line("after the data: not counted, the file is not a regular file");
  }
}

// The ring ought to end wholly in colour 3: a problem only when it does not.
// Colour 1 and runs of colour 3 are what keep the fill out, so they are
// listed as the reasons, but they are harmless where the fill reaches round
// them.
void reportRing(Report& out, const GraphicsScreen& screen, const GraphicsScreen& face) {
  const PixelSet& ring = faceZones().ring;
  // Colours 1 and 3 are looked up in the picture before the face is drawn, as the ring fill itself
  // paints in colour 3 and would hide them.
  const PixelSetPointer greenPixels = within(pixelsOf(screen, 1), ring);
  const PixelSetPointer brownPixels = within(pixelsOf(screen, 3), ring);
  PixelSetPointer unfilledPixels = pixelsOf(face, 3);
  // Turns "is colour 3" into "is not colour 3" for the whole screen, so the set has to be cut down
  // to the ring again.
  unfilledPixels->flip();
  unfilledPixels = within(std::move(unfilledPixels), ring);
  const PixelSet& greens = *greenPixels;
  const PixelSet& browns = *brownPixels;
  const PixelSet& unfilled = *unfilledPixels;
  if (greens.none() && browns.none() && unfilled.none()) {
    out.line("ring: " + std::to_string(ring.count()) +
             " pixels between the frame and the circle, none of colour 1 or 3");
    return;
  }
  // The drawn result alone decides whether there is a problem; the lists of colours 1 and 3 below
  // are added in either case.
  if (unfilled.any()) {
    out.problem("ring: once the face is drawn, " + std::to_string(unfilled.count()) + " of its " +
                std::to_string(ring.count()) + " pixels are not colour 3, " + positions(unfilled));
  } else {
    out.line("ring: once the face is drawn, all of its " + std::to_string(ring.count()) +
             " pixels are colour 3");
  }
  if (greens.any()) {
    out.line("ring: " + plural(greens.count(), "pixel", "pixels") + " of colour 1 " + positions(greens) +
             "; colour 1 bounds the ring fill and keeps what it closes off unfilled");
  }
  if (browns.any()) {
    const std::vector<Run> runs = runsOf(browns);
    out.line("ring: " + plural(runs.size(), "run", "runs") + " of colour 3 (" +
             plural(browns.count(), "pixel", "pixels") + "): " + runList(runs) +
             "; the ring fill does not spread through runs that already have its colour");
  }
}

struct HandsShown {
  int times = 0;  // of the 720
  int firstTime = -1;
  // Summed over all times, so a pixel that is wrong at ten times counts ten times.
  std::size_t pixels = 0;
};

// Draws the hands at every time over the face, as the clock does, and over
// an empty face, and counts the pixels of the saved square that differ from
// what the hands would ideally give: the empty face's hands where they
// cover it, this face elsewhere. A failure is reported as the clock's.
std::optional<HandsShown> handsAtEveryTime(Report& out, const GraphicsScreen& face) {
  // The same for every picture, so it is drawn at the first call and only read afterwards.
  static const std::unique_ptr<GraphicsScreen> emptyFace = [] {
    auto screen = emptyScreen();
    auto image = std::make_unique<FaceImage>();
    drawFace(*screen, *image);
    return screen;
  }();
  // Allocated once and overwritten at every position. Both screens start afresh each time, so the
  // hands of the previous time leave nothing behind.
  auto drawn = std::make_unique<GraphicsScreen>();
  auto reference = std::make_unique<GraphicsScreen>();
  HandsShown shown;
  for (int position = 0; position < handPositions; ++position) {
    *drawn = face;
    *reference = *emptyFace;
    try {
      drawHands(*drawn, whole(position / 60), whole(position % 60));
    } catch (const Failure& failure) {
      // The failure is put in the report here; the empty result just tells the caller to stop.
      out.refused(failure, "at " + timeText(position) + " when it draws the hands");
      return std::nullopt;
    }
    drawHands(*reference, whole(position / 60), whole(position % 60));
    std::size_t differing = 0;
    for (int y = handsTop; y <= handsBottom; ++y) {
      const std::size_t row = rowOffset(y);
      // Goes byte by byte, four pixels each. Rounding to whole bytes can take in a few pixels
      // beside the square, which are compared like the others.
      for (int b = handsLeft / 4; b <= handsRight / 4; ++b) {
        const std::size_t at = row + static_cast<std::size_t>(b);
        // Skipping is exact, not a guess: the wanted pixel comes from either the reference or the
        // face, and here the drawn byte equals both. It spares most of the work where the hands
        // are not.
        if (drawn->pixelStore[at] == reference->pixelStore[at] &&
            drawn->pixelStore[at] == face.pixelStore[at])
          continue;
        for (int x = b * 4; x < b * 4 + 4; ++x) {
          // A pixel the hands changed on the empty face must show the hand; elsewhere the
          // picture's face must show. If the reference has 3 where the empty face has 0, then 3 is
          // wanted, and a drawn 2 counts as differing.
          const int hand = getPixel(*reference, x, y);
          const int want = hand != getPixel(*emptyFace, x, y) ? hand : getPixel(face, x, y);
          if (getPixel(*drawn, x, y) != want) ++differing;
        }
      }
    }
    if (differing > 0) {
      ++shown.times;
      shown.pixels += differing;
      if (shown.firstTime < 0) shown.firstTime = position;
    }
  }
  return shown;
}

// The hands ought to show at every time as over an empty dial: a problem
// only when they do not. Colour 1 where the minute hand sweeps and colour 3
// where the hour hand or the hub sweeps are what can stop their fills, so
// they are listed as the reasons, but they are harmless where a fill
// reaches round them.
void reportHands(Report& out, const GraphicsScreen& screen, const GraphicsScreen& face) {
  const std::optional<HandsShown> shown = handsAtEveryTime(out, face);
  // The refusal is already in the report, and checkPicture finds it there and stops as well.
  if (!shown) return;
  const FaceZones& zones = faceZones();
  const PixelSetPointer minuteStopPixels = within(pixelsOf(screen, 1), zones.minuteSweep);
  const PixelSetPointer hourStopPixels = within(pixelsOf(screen, 3), zones.hourSweep);
  const PixelSet& minuteStops = *minuteStopPixels;
  const PixelSet& hourStops = *hourStopPixels;
  // Three outcomes: wrong pixels are a problem, no stopping colours ends the report at once, and
  // stopping colours without any effect give a plain line. The first and the last go on to list
  // the colours found.
  if (shown->times > 0) {
    out.problem("hands: at " + std::to_string(shown->times) + " of the 720 times the hands show " +
                plural(shown->pixels, "pixel", "pixels") + " unlike over an empty dial, first at " +
                timeText(shown->firstTime));
  } else if (minuteStops.none() && hourStops.none()) {
    out.line(
        "hands: they sweep " + std::to_string(zones.handsSweep.count()) +
        " pixels inside the circle; none of colour 1 where the minute hand sweeps, none of colour 3 where "
        "the hour hand or the hub sweeps");
    return;
  } else {
    out.line("hands: at all 720 times the hands show as over an empty dial");
  }
  if (minuteStops.any()) {
    out.line("hands: " + plural(minuteStops.count(), "pixel", "pixels") +
             " of colour 1 where the minute hand sweeps, " + positions(minuteStops) +
             "; colour 1 stops the minute hand's fill");
  }
  if (hourStops.any()) {
    out.line("hands: " + plural(hourStops.count(), "pixel", "pixels") +
             " of colour 3 where the hour hand or the hub sweeps, " + positions(hourStops) +
             "; colour 3 stops the fill of the hour hand and of the hub");
  }
}

// Looks at the picture as loaded. Pixels in the part that gets blanked are a problem, as they will
// be lost; those to the right of it are just mentioned.
void reportDateRow(Report& out, const GraphicsScreen& screen) {
  const PixelSetPointer drawn = nonZeroPixels(screen);
  const PixelSetPointer blankedPixels = inRows(*drawn, dateRowTop, dateRowBottom, 0, dateBlankRight);
  const PixelSetPointer keptPixels =
      inRows(*drawn, dateRowTop, dateRowBottom, dateBlankRight + 1, pictureWidth - 1);
  const PixelSet& blanked = *blankedPixels;
  const PixelSet& kept = *keptPixels;
  if (blanked.none() && kept.none()) {
    // The messages here spell out the rows and columns, so they must be changed along with
    // dateRowTop, dateRowBottom and dateBlankRight.
    out.line("date line: rows 192 to 199 are empty");
    return;
  }
  if (blanked.any()) {
    out.problem("date line: " + plural(blanked.count(), "pixel", "pixels") +
                " in rows 192 to 199 at x 0 to 287, " + positions(blanked) +
                "; the date line blanks them at start-up");
  }
  if (kept.any()) {
    out.line("date line: " + plural(kept.count(), "pixel", "pixels") +
             " in rows 192 to 199 at x 288 to 319, beside the date line, which keep the picture");
  }
}

}  // namespace

// Worked out at the first call and kept until the program ends, so the reference stays valid and
// later calls cost nothing.
const FaceZones& faceZones() {
  static const std::unique_ptr<const FaceZones> zones = [] {
    auto z = std::make_unique<FaceZones>();
    {
      auto screen = emptyScreen();
      auto image = std::make_unique<FaceImage>();
      drawFace(*screen, *image);
      // On an empty screen, whatever is colour 3 once the face is drawn is taken as the ring. The
      // block then frees this screen and the face image.
      z->ring = *pixelsOf(*screen, 3);
    }
    auto screen = std::make_unique<GraphicsScreen>();
    // A clean copy to start each drawing from; lines left by an earlier hand could stop the fill
    // of the next one and make the sweep too small.
    const auto blank = emptyScreen();
    for (int minute = 0; minute < 60; ++minute) {
      *screen = *blank;
      drawMinuteHand(*screen, whole(minute));
      addNonZeroPixels(z->minuteSweep, *screen);
    }
    // The hour hand is drawn from the hour and the minute, so it needs all 720 positions where the
    // minute hand needs 60.
    for (int position = 0; position < handPositions; ++position) {
      *screen = *blank;
      drawHourHand(*screen, whole(position / 60), whole(position % 60));
      addNonZeroPixels(z->hourSweep, *screen);
      *screen = *blank;
      drawHands(*screen, whole(position / 60), whole(position % 60));
      addNonZeroPixels(z->handsSweep, *screen);
    }
    // The hub, as the clock draws it over the hands.
    *screen = *blank;
    drawHub(*screen);
    // The hub goes in with the hour hand because colour 3 stops the fill of both.
    addNonZeroPixels(z->hourSweep, *screen);
    return z;
  }();
  return *zones;
}

CheckReport checkPicture(const LoadedPicture& picture) {
  CheckReport result;
  Report out(result);
  if (!picture.opened) {
    // Nothing was read, so there is no header to describe; the failure, if there is one, is all
    // that can be told.
    if (picture.failure) out.refused(*picture.failure, "at start-up");
    return result;
  }
  reportHeader(out, picture);
  if (picture.failure) {
    const ReadBytes bytes(picture.bytesRead);
    // With a whole header and the right marker, the length word can be relied on to be in the
    // file, and the subtraction below cannot go under 0.
    if (picture.failure->code() == FailureCode::InputPastEnd && bytes.at(0) == memoryImageMarker &&
        picture.bytesRead.size() >= memoryImageHeaderSize) {
      const std::uint16_t length = bytes.word(5);
      out.line("data: the file holds " + std::to_string(picture.bytesRead.size() - memoryImageHeaderSize) +
               " of the " + std::to_string(length == 0 ? 65536U : length) + " bytes its header asks for");
    }
    out.refused(*picture.failure, "at start-up");
    return result;
  }
  reportData(out, picture);

  // The face is drawn on a copy, because the later reports still need the picture's own pixels.
  auto face = std::make_unique<GraphicsScreen>(picture.screen);
  try {
    auto image = std::make_unique<FaceImage>();
    drawFace(*face, *image);
  } catch (const Failure& failure) {
    out.refused(failure, "at start-up when it draws the face");
    return result;
  }
  reportRing(out, picture.screen, *face);
  reportHands(out, picture.screen, *face);
  // reportHands may have met a failure; a verdict of "suits the face" after a refusal would be
  // wrong.
  if (result.failure) return result;
  reportDateRow(out, picture.screen);
  // Comes last, when every report has added its problems to the count.
  out.line(result.problems == 0
               ? "suits the face"
               : "loads, with " + plural(static_cast<std::size_t>(result.problems), "problem", "problems"));
  return result;
}

}  // namespace dialclock::dial
