/*
 * Answers the Host calls from a clock, a key queue and a file table held in memory, without
 * sleeping or touching the real devices. The simulated moment now_ feeds the time, the date and
 * the readiness of keys, and wait is the Host call that moves it on. Once runInLocalZone has been
 * called, utc_ leads and now_ is worked out from it after each step. Keys leave the queue only at
 * its front, so one that is not yet ready holds back those behind it.
 */
#include "host/scripted_host.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

namespace dialclock {

namespace {

using std::chrono::days;
using std::chrono::local_days;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Serves a byte vector, optionally failing after some bytes.
class MemoryFile final : public InputFile {
 public:
  MemoryFile(const std::vector<std::uint8_t>& bytes, std::optional<std::size_t> goodBytes,
             FileError readError)
      : bytes_(bytes), goodBytes_(goodBytes), readError_(readError) {}

  Read read(std::span<std::uint8_t> buffer) override {
    std::size_t limit = bytes_.size();
    if (goodBytes_ && *goodBytes_ < limit) limit = *goodBytes_;
    // With a byte limit set, reaching it gives the read error instead of a plain end. For 10
    // bytes, a limit of 4 and a buffer of 8, the first read returns 4 bytes without error and the
    // second returns 0 with readError_.
    if (position_ >= limit) {
      if (goodBytes_) return Read{0, readError_};
      return Read{};
    }
    const std::size_t n = std::min(buffer.size(), limit - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return Read{n, FileError::None};
  }

 private:
  // Refers to the vector in the host's file table, so the host must outlive the opened file.
  const std::vector<std::uint8_t>& bytes_;
  std::optional<std::size_t> goodBytes_;
  FileError readError_;
  std::size_t position_ = 0;
};

// The local date and time in the process's time zone (TZ) at an instant, in
// hundredths since 1970.
LocalMoment localMomentAt(std::int64_t utcHundredths) {
  ::tzset();
  // The remainder is brought into 0 to 99 so that instants before 1970 round down: -1 gives 99
  // hundredths and second -1.
  const std::int64_t hundredths = (utcHundredths % 100 + 100) % 100;
  const auto seconds = static_cast<std::time_t>((utcHundredths - hundredths) / 100);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return LocalMoment::at(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                         local.tm_sec, static_cast<int>(hundredths));
}

bool parseField(std::string_view text, std::size_t pos, std::size_t len, int& out) {
  if (pos + len > text.size()) return false;
  const char* first = text.data() + pos;
  const char* last = first + len;
  // Digits are checked first because from_chars alone would accept a minus sign or stop early at a
  // stray character.
  if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::from_chars(first, last, out).ec == std::errc{};
}

}  // namespace

// Checks nothing: the caller must pass a real date and a time within the day, or hundredths leaves
// its range.
LocalMoment LocalMoment::at(int y, int mo, int d, int hours, int minutes, int seconds, int hundredths) {
  LocalMoment m;
  m.day = local_days{year{y} / month{static_cast<unsigned>(mo)} / std::chrono::day{static_cast<unsigned>(d)}};
  m.hundredths = ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * 100 + hundredths;
  return m;
}

std::optional<LocalMoment> LocalMoment::parse(std::string_view text) {
  // YYYY-MM-DD HH:MM:SS[.cc]
  if (text.size() != 19 && text.size() != 22) return std::nullopt;
  // The length check above makes these fixed positions valid to index.
  if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, cc = 0;
  if (!parseField(text, 0, 4, y) || !parseField(text, 5, 2, mo) || !parseField(text, 8, 2, d) ||
      !parseField(text, 11, 2, h) || !parseField(text, 14, 2, mi) || !parseField(text, 17, 2, s)) {
    return std::nullopt;
  }
  if (text.size() == 22 && (text[19] != '.' || !parseField(text, 20, 2, cc))) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           std::chrono::day{static_cast<unsigned>(d)}};
  // Fields hold digits only, so no lower bound is needed for the time; ok() turns away dates such
  // as 30 February.
  if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return at(y, mo, d, h, mi, s, cc);
}

LocalMoment LocalMoment::plus(std::int64_t delta) const {
  std::int64_t total = hundredths + delta;
  std::int64_t dayShift = total / perDay;
  total %= perDay;
  // Division truncates towards zero, so a negative remainder borrows a day: midnight plus -1
  // becomes 8,639,999 on the day before.
  if (total < 0) {
    total += perDay;
    --dayShift;
  }
  LocalMoment m;
  m.day = day + days{dayShift};
  m.hundredths = total;
  return m;
}

std::int64_t LocalMoment::minus(const LocalMoment& earlier) const {
  return (day - earlier.day).count() * perDay + (hundredths - earlier.hundredths);
}

TimeOfDay LocalMoment::timeOfDay() const {
  TimeOfDay t;
  t.hundredths = static_cast<int>(hundredths % 100);
  t.seconds = static_cast<int>(hundredths / 100 % 60);
  t.minutes = static_cast<int>(hundredths / 6000 % 60);
  t.hours = static_cast<int>(hundredths / 360000);
  return t;
}

CalendarDate LocalMoment::date() const {
  const year_month_day ymd{day};
  return CalendarDate{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                      static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

void ScriptedHost::queueKey(KeyText key, std::optional<LocalMoment> at, int afterReads) {
  // The relative count becomes an absolute one here. With 5 calls made and afterReads 2, the next
  // two calls ignore the key and the third may return it.
  keys_.push_back(QueuedKey{key, at, readKeyCalls + afterReads, false});
}

void ScriptedHost::queueBreak(std::optional<LocalMoment> at, int afterReads) {
  keys_.push_back(QueuedKey{KeyText::character('\x03'), at, readKeyCalls + afterReads, true});
}

void ScriptedHost::scheduleClockSet(LocalMoment when, LocalMoment to) {
  clockSets_.push_back({when, to});
}

void ScriptedHost::setFile(std::string name, std::vector<std::uint8_t> bytes) {
  files_[std::move(name)] = FileSpec{std::move(bytes), FileError::None, std::nullopt, FileError::None};
}

void ScriptedHost::setFileError(std::string name, FileError openError) {
  files_[std::move(name)] = FileSpec{{}, openError, std::nullopt, FileError::None};
}

void ScriptedHost::setFileReadError(std::string name, std::vector<std::uint8_t> bytes, std::size_t goodBytes,
                                    FileError readError) {
  files_[std::move(name)] = FileSpec{std::move(bytes), FileError::None, goodBytes, readError};
}

bool ScriptedHost::ready(const QueuedKey& k) const {
  return readKeyCalls >= k.readyAfterReadCall && (!k.at || *k.at <= now_);
}

KeyText ScriptedHost::readKey() {
  KeyText result;
  if (!keys_.empty() && ready(keys_.front())) {
    result = keys_.front().key;
    keys_.pop_front();
  }
  // Counted after the readiness test, and also when no key was returned, since queued keys wait
  // for this count to rise.
  ++readKeyCalls;
  return result;
}

bool ScriptedHost::takeBreakRequest() {
  // Only a break at the front is taken; an ordinary key ahead of it must be read first. This call
  // does not advance readKeyCalls.
  if (keys_.empty() || !keys_.front().isBreak || !ready(keys_.front())) return false;
  keys_.pop_front();
  return true;
}

void ScriptedHost::present(const GraphicsScreen& screen) {
  ++presents;
  if (onPresent) onPresent(screen);
}

void ScriptedHost::runInLocalZone(std::int64_t utcHundredths) {
  inZone_ = true;
  utc_ = utcHundredths;
  setFromUtc();
}

void ScriptedHost::setFromUtc() {
  now_ = localMomentAt(utc_);
}

TimeOfDay ScriptedHost::timeOfDayAhead(std::int32_t hundredths) {
  // In zone mode the step is made in UTC and then converted, so a change of offset in between
  // shows in the result. Otherwise scheduled clock sets are not foreseen.
  const LocalMoment then = inZone_ ? localMomentAt(utc_ + hundredths) : now_.plus(hundredths);
  TimeOfDay t = then.timeOfDay();
  if (then.day > now_.day) t.hours += 24 * static_cast<int>((then.day - now_.day).count());
  return t;
}

void ScriptedHost::wait(std::int32_t hundredths) {
  ++waitCount;
  if (keepRecords) waits.push_back(hundredths);
  // Thrown before the clock moves, so now_ still shows the moment at which the stopped wait began;
  // the wait itself is already counted and recorded.
  if (stopAtWait_ > 0 && waitCount >= stopAtWait_) throw Stop{};
  if (inZone_) {
    if (!keys_.empty() && ready(keys_.front())) return;
    utc_ += hundredths;
    setFromUtc();
    return;
  }
  LocalMoment target = now_.plus(hundredths);
  // A key that is already waiting ends the wait at once.
  if (!keys_.empty() && ready(keys_.front())) return;
  // Any key due before the target shortens the wait, whatever its place in the queue or its read
  // count.
  for (const QueuedKey& k : keys_) {
    if (k.at && *k.at > now_ && *k.at < target) target = *k.at;
  }
  const ClockSet* set = nullptr;
  for (const ClockSet& c : clockSets_) {
    // Picks the earliest set after now_ and up to the target; of two at the same moment the one
    // scheduled first wins. A wait of 6000 from 12:00:00 with a set at 12:00:30 to 15:00:00 ends
    // at 15:00:00.
    if (c.when > now_ && c.when <= target && (set == nullptr || c.when < set->when)) set = &c;
  }
  if (set != nullptr) {
    // Copied before the erase, which invalidates the pointer set. Erasing makes each clock set
    // happen once.
    const LocalMoment to = set->to;
    clockSets_.erase(clockSets_.begin() + (set - clockSets_.data()));
    now_ = to;
    return;
  }
  now_ = target;
}

std::unique_ptr<InputFile> ScriptedHost::openFile(std::string_view bareName, FileError& error) {
  // The map's transparent comparison lets the string_view be looked up without building a string.
  const auto it = files_.find(bareName);
  if (it == files_.end()) {
    error = FileError::NotFound;
    return nullptr;
  }
  const FileSpec& file = it->second;
  if (file.openError != FileError::None) {
    error = file.openError;
    return nullptr;
  }
  error = FileError::None;
  return std::make_unique<MemoryFile>(file.bytes, file.goodBytes, file.readError);
}

}  // namespace dialclock
