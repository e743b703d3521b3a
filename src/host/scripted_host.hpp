// A host whose clock, keys, files and tone a test or tool sets and reads:
// a wait moves the simulated clock straight to its deadline, so days of
// minutes run in milliseconds.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace dialclock {

// A local date and time with hundredths of a second.
struct LocalMoment {
  std::chrono::local_days day{};
  std::int64_t hundredths = 0;  // within the day, 0 to 8,639,999

  static constexpr std::int64_t perDay = 8'640'000;
  static LocalMoment at(int year, int month, int day, int hours, int minutes, int seconds,
                        int hundredths = 0);
  // "YYYY-MM-DD HH:MM:SS" with an optional ".cc"; nullopt when malformed.
  static std::optional<LocalMoment> parse(std::string_view text);

  [[nodiscard]] LocalMoment plus(std::int64_t delta) const;
  [[nodiscard]] std::int64_t minus(const LocalMoment& earlier) const;  // in hundredths
  [[nodiscard]] TimeOfDay timeOfDay() const;
  [[nodiscard]] CalendarDate date() const;
  friend bool operator==(const LocalMoment&, const LocalMoment&) = default;
  // By day, then by time within the day (not every library orders days
  // with <=>).
  friend std::strong_ordering operator<=>(const LocalMoment& a, const LocalMoment& b) {
    const auto byDay = a.day.time_since_epoch().count() <=> b.day.time_since_epoch().count();
    return byDay != std::strong_ordering::equal ? byDay : a.hundredths <=> b.hundredths;
  }
};

class ScriptedHost : public Host {
 public:
  // Thrown from wait() when the run was told to stop there.
  struct Stop {};

  explicit ScriptedHost(LocalMoment start) : now_(start) {}

  // ---- what the test sets
  [[nodiscard]] const LocalMoment& now() const { return now_; }
  void setNow(LocalMoment moment) { now_ = moment; }
  // A key that can be read once the clock has reached `at` (at once if unset)
  // and readKey has been called `afterReads` more times.
  void queueKey(KeyText key, std::optional<LocalMoment> at = std::nullopt, int afterReads = 0);
  // A break request: the key of code 3, also seen by takeBreakRequest.
  void queueBreak(std::optional<LocalMoment> at = std::nullopt, int afterReads = 0);
  // When the clock reaches `when`, it is set to `to` (a wait ends there).
  void scheduleClockSet(LocalMoment when, LocalMoment to);
  void setFile(std::string name, std::vector<std::uint8_t> bytes);
  // A file that opens with an error, or fails to read after `goodBytes`.
  void setFileError(std::string name, FileError openError);
  void setFileReadError(std::string name, std::vector<std::uint8_t> bytes, std::size_t goodBytes,
                        FileError readError);
  // From now on the clock counts real (UTC) time from the given instant, in
  // hundredths since 1970, and reads as local time in the process's time
  // zone (TZ), so that summer-time changes show as they do on a real
  // machine. Keys then wait for no moment and clock sets are not used.
  void runInLocalZone(std::int64_t utcHundredths);
  [[nodiscard]] std::int64_t utcHundredths() const { return utc_; }
  // False keeps only counts of waits and tones, for very long runs.
  bool keepRecords = true;
  // wait() throws Stop on its n-th call (counting from 1); 0 never stops.
  void stopAtWait(int n) { stopAtWait_ = n; }
  std::function<void(const GraphicsScreen&)> onPresent;

  // ---- what the run left
  std::vector<LocalMoment> tones;
  std::vector<std::string> errorLines;
  std::vector<std::int32_t> waits;
  int presents = 0;
  int waitCount = 0;
  int toneCount = 0;
  int readKeyCalls = 0;
  int dateReads = 0;

  // ---- Host
  TimeOfDay timeOfDay() override { return now_.timeOfDay(); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override;
  CalendarDate date() override {
    ++dateReads;
    return now_.date();
  }
  KeyText readKey() override;
  bool takeBreakRequest() override;
  void startTone() override {
    ++toneCount;
    if (keepRecords) tones.push_back(now_);
  }
  void stopTone() override {}
  void present(const GraphicsScreen& screen) override;
  void wait(std::int32_t hundredths) override;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override;
  void errorLine(std::string_view line) override { errorLines.emplace_back(line); }

 private:
  struct QueuedKey {
    KeyText key;
    std::optional<LocalMoment> at;
    int readyAfterReadCall = 0;
    bool isBreak = false;
  };
  struct ClockSet {
    LocalMoment when, to;
  };
  struct FileSpec {
    std::vector<std::uint8_t> bytes;
    FileError openError = FileError::None;
    std::optional<std::size_t> goodBytes;
    FileError readError = FileError::None;
  };
  [[nodiscard]] bool ready(const QueuedKey& k) const;

  void setFromUtc();

  LocalMoment now_;
  bool inZone_ = false;
  std::int64_t utc_ = 0;
  std::deque<QueuedKey> keys_;
  std::vector<ClockSet> clockSets_;
  std::map<std::string, FileSpec, std::less<>> files_;
  int stopAtWait_ = 0;
};

}  // namespace dialclock
