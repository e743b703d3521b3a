// The region fill: runs of open pixels found row by row, spread through a
// first-in, first-out queue of row segments still to look past.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.hpp"

namespace dialclock {

namespace {

constexpr Place fillTextModePlace{0x1E40, 0x0F12};
constexpr Place fillQueueMemoryPlace{0x1E40, 0x0F4C};

enum class Direction : std::uint8_t { Up, Down };

constexpr Direction opposite(Direction d) {
  return d == Direction::Up ? Direction::Down : Direction::Up;
}

// A segment of row `row`, `length` pixels from column `first`, whose
// neighbouring row in `direction` is still to be looked at. Left
// uninitialised in the queue's storage until queued.
struct Entry {
  std::int16_t row;
  std::int16_t first;
  std::int16_t length;
  Direction direction;
};

// Room for fillQueueCapacity entries, taken by the first fill on a thread
// and kept for all its later fills, so that only the first one asks for
// memory. When the system cannot give it, the fill fails with "Out of
// memory" before it paints anything.
Entry* queueStorage() {
  thread_local std::unique_ptr<Entry[]> storage;
  if (!storage) {
    storage.reset(new (std::nothrow) Entry[fillQueueCapacity]);
    if (!storage) fail(FailureCode::OutOfMemory, fillQueueMemoryPlace);
  }
  return storage.get();
}

// The room of this thread's fills, and what its last fill used of it.
thread_local std::size_t queueLimit = fillQueueCapacity;
thread_local std::size_t queuePeak = 0;

// A ring buffer of fillQueueCapacity entries, of which a fill uses at most
// queueLimit; none outgrows the capacity, but the bound is kept whatever
// the build.
class EntryQueue {
 public:
  EntryQueue() : entries_(queueStorage()), limit_(queueLimit) {}
  ~EntryQueue() { queuePeak = peak_; }
  EntryQueue(const EntryQueue&) = delete;
  EntryQueue& operator=(const EntryQueue&) = delete;
  void push(int row, int first, int length, Direction direction) {
    if (count_ == limit_) fail(FailureCode::OutOfMemory, fillQueueMemoryPlace);
    entries_[(head_ + count_) % fillQueueCapacity] =
        Entry{static_cast<std::int16_t>(row), static_cast<std::int16_t>(first),
              static_cast<std::int16_t>(length), direction};
    ++count_;
    peak_ = std::max(peak_, count_);
  }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  Entry pop() {
    const Entry e = entries_[head_];
    head_ = (head_ + 1) % fillQueueCapacity;
    --count_;
    return e;
  }

 private:
  Entry* entries_;
  std::size_t limit_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t peak_ = 0;
};

// What a scan to the right found: a run of `length` painted pixels from
// column `start`, and the budget it left.
struct Run {
  int start = 0;
  int length = 0;
  int budgetLeft = 0;
  bool changed = false;
  [[nodiscard]] int resume() const { return start + length; }
};

struct Extension {
  int leftmost = 0;
  int painted = 0;
  bool changed = false;
};

// Pixel access for one fill, straight on pixelStore: two bits a pixel in
// the four-colour mode, one bit in the two-colour mode.
class Filler {
 public:
  Filler(GraphicsScreen& s, int paint, int border)
      : store_(s.pixelStore),
        width_(screenWidth(s)),
        height_(screenHeight(s)),
        fourColour_(s.mode == ScreenMode::FourColour),
        mask_(fourColour_ ? 3 : 1),
        paint_(paint & mask_),
        border_(border & mask_) {}

  [[nodiscard]] int height() const { return height_; }

  // From column a in row y: pixels that are not open each use one unit of
  // the budget; the first open pixel met starts the run, which is painted up
  // to the next pixel that is not open or the end of the row.
  std::optional<Run> scanRight(int y, int a, int budget) {
    const std::size_t row = rowOffset(y);
    int x = a;
    while (true) {
      if (x >= width_) return std::nullopt;
      if (colourAt(row, x) != border_) break;
      ++x;
      if (--budget <= 0) return std::nullopt;
    }
    Run run;
    run.start = x;
    run.budgetLeft = budget;
    while (x < width_ && colourAt(row, x) != border_) {
      run.changed = paintAt(row, x) || run.changed;
      ++x;
    }
    run.length = x - run.start;
    return run;
  }

  // Paints the open pixels left of column s in row y, up to the next pixel
  // that is not open or the left edge.
  Extension extendLeft(int y, int s) {
    const std::size_t row = rowOffset(y);
    Extension ext;
    int x = s - 1;
    while (x >= 0 && colourAt(row, x) != border_) {
      ext.changed = paintAt(row, x) || ext.changed;
      --x;
    }
    ext.leftmost = x + 1;
    ext.painted = s - ext.leftmost;
    return ext;
  }

 private:
  [[nodiscard]] int colourAt(std::size_t row, int x) const {
    if (fourColour_) {
      return (store_[row + static_cast<std::size_t>(x >> 2)] >> (6 - 2 * (x & 3))) & 3;
    }
    return (store_[row + static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }

  // Tells whether the pixel had another colour before.
  bool paintAt(std::size_t row, int x) {
    const int shift = fourColour_ ? 6 - 2 * (x & 3) : 7 - (x & 7);
    std::uint8_t& byte = store_[row + static_cast<std::size_t>(fourColour_ ? x >> 2 : x >> 3)];
    if (((byte >> shift) & mask_) == paint_) return false;
    byte = static_cast<std::uint8_t>((byte & ~(mask_ << shift)) | (paint_ << shift));
    return true;
  }

  std::array<std::uint8_t, pixelStoreSize>& store_;
  int width_;
  int height_;
  bool fourColour_;
  int mask_;
  int paint_;
  int border_;
};

// Looks at the row next to an entry in its direction and queues what is to
// be looked past from there. A run that already had the paint colour
// throughout is not queued, so it stops the spread beyond it.
void spread(Filler& filler, EntryQueue& queue, const Entry& e) {
  const int y = e.row + (e.direction == Direction::Up ? -1 : 1);
  if (y < 0 || y >= filler.height()) return;
  std::optional<Run> run = filler.scanRight(y, e.first, e.length);
  if (!run) return;
  const Extension ext = filler.extendLeft(y, run->start);
  // What the extension found left of the entry may open up back the way
  // the fill came.
  if (ext.painted >= 2 && ext.changed) queue.push(y, ext.leftmost, ext.painted, opposite(e.direction));
  if (run->changed || ext.changed) queue.push(y, ext.leftmost, ext.painted + run->length, e.direction);
  while (true) {
    const int k = run->budgetLeft - run->length;
    if (k == 0) return;
    if (k < 0) {
      // The run reaches -k pixels past the entry's right end; all but the
      // first of them are looked past back the way the fill came.
      const int overhang = -k - 1;
      if (overhang >= 1) queue.push(y, run->resume() - overhang, overhang, opposite(e.direction));
      return;
    }
    // The entry goes on to the right of the run: look for the next run.
    run = filler.scanRight(y, run->resume(), k);
    if (!run) return;
    if (run->changed) queue.push(y, run->start, run->length, e.direction);
  }
}

}  // namespace

std::size_t lastFillQueuePeak() {
  return queuePeak;
}

FillQueueLimit::FillQueueLimit(std::size_t limit) : before_(queueLimit) {
  queueLimit = std::min(limit, fillQueueCapacity);
}

FillQueueLimit::~FillQueueLimit() {
  queueLimit = before_;
}

void fillRegion(GraphicsScreen& s, std::int16_t x, std::int16_t y, std::int16_t paintColour,
                std::int16_t borderColour) {
  requireGraphics(s, fillTextModePlace);
  const Point start = takePoint(s, Point{x, y});
  s.lastPoint = start;
  s.currentColour = paintColour;
  const Point p = clampPoint(s, start);

  EntryQueue queue;
  Filler filler(s, paintColour, borderColour);
  const std::optional<Run> run = filler.scanRight(p.y, p.x, 1);
  if (!run) return;  // the start pixel has the border colour
  const Extension ext = filler.extendLeft(p.y, run->start);
  const int first = ext.leftmost;
  const int length = run->length + ext.painted;

  queue.push(p.y, first, length, Direction::Down);
  spread(filler, queue,
         Entry{p.y, static_cast<std::int16_t>(first), static_cast<std::int16_t>(length), Direction::Up});
  while (!queue.empty()) spread(filler, queue, queue.pop());
}

}  // namespace dialclock
