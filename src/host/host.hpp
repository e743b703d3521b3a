// The interface through which the clock program reaches the machine: clock,
// calendar, keys, tone, screen, the dial file and waiting; the date and the
// file as roles of their own for the parts that need nothing else; a base
// for hosts that wrap another and change only some of its calls; and the
// exception a host ends the program with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"

namespace dialclock {

// Local time of day as the system clock gives it.
struct TimeOfDay {
  int hours = 0;  // 0 to 23
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
  friend bool operator==(TimeOfDay, TimeOfDay) = default;
};

// Local date as the system clock gives it.
struct CalendarDate {
  int year = 1980;
  int month = 1;
  int day = 1;
  friend bool operator==(CalendarDate, CalendarDate) = default;
};

// What readKey hands back: empty, one character, or 0 and a scan code.
class KeyText {
 public:
  KeyText() = default;
  static KeyText character(char c) { return KeyText(c, 0, 1); }
  static KeyText scanCode(std::uint8_t code) { return KeyText('\0', static_cast<char>(code), 2); }
  [[nodiscard]] bool empty() const { return length_ == 0; }
  [[nodiscard]] std::size_t size() const { return length_; }
  [[nodiscard]] char operator[](std::size_t i) const { return chars_[i]; }

 private:
  KeyText(char a, char b, std::uint8_t n) : chars_{a, b}, length_(n) {}
  char chars_[2] = {0, 0};
  std::uint8_t length_ = 0;
};

// How opening or reading the dial file went. The loader maps these onto its
// failure codes: NotFound 53, NotReady 71, WriteProtected 70, MediaError 72.
enum class FileError : std::uint8_t { None, NotFound, NotReady, WriteProtected, MediaError };

class InputFile {
 public:
  virtual ~InputFile() = default;
  struct Read {
    std::size_t count = 0;  // 0 with no error: the file has ended
    FileError error = FileError::None;
  };
  // Reads up to buffer.size() bytes.
  virtual Read read(std::span<std::uint8_t> buffer) = 0;
  // The file system's device and inode of the file, for telling it from
  // others by; nullopt for a file that has none.
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  [[nodiscard]] virtual std::optional<Identity> identity() const { return std::nullopt; }
};

// The date as the system clock gives it, read afresh on every call.
class DateSource {
 public:
  virtual ~DateSource() = default;
  virtual CalendarDate date() = 0;
};

// Opens a file by its bare name in the current directory; nullptr with the
// error set when it cannot be opened.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  virtual std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) = 0;
};

class Host : public DateSource, public FileOpener {
 public:
  // Read afresh on every call.
  virtual TimeOfDay timeOfDay() = 0;
  // The local time of day at the instant `hundredths` (0 or more) from now,
  // read afresh: what the clock will show then, past any change of the
  // zone's offset (summer time) in between. An instant on the next day
  // counts its hours on from 24: 23:59:59.80 and 50 ahead read 24:00:00.30.
  // Where the offset never changes that is timeOfDayAfter(timeOfDay(),
  // hundredths). Every host says which it is: one that wraps another must
  // hand it on.
  virtual TimeOfDay timeOfDayAhead(std::int32_t hundredths) = 0;

  // Never waits; takes at most one key. A pending break request arrives as
  // the one-character text of code 3.
  virtual KeyText readKey() = 0;
  // Takes a pending break request, if there is one.
  virtual bool takeBreakRequest() = 0;

  // Starts the quarter-hour tone (800 Hz, about 0.22 s) and returns at once.
  virtual void startTone() = 0;
  virtual void stopTone() = 0;

  // Shows the screen as it stands (its mode, colours and pixels).
  virtual void present(const GraphicsScreen& screen) = 0;

  // Sleeps until a key arrives, the time has passed, or the system clock is
  // set, whichever comes first. The program always presents before waiting.
  virtual void wait(std::int32_t hundredths) = 0;

  // A line for the user that must outlast the screen (the failure report).
  virtual void errorLine(std::string_view line) = 0;
};

// A host that hands every call on to the host it wraps: a wrapper derives
// from it and overrides only the calls it changes. Every call of Host is
// pure, so a call added there is missing here until it is handed on.
class ForwardingHost : public Host {
 public:
  explicit ForwardingHost(Host& inner) : inner_(inner) {}

  TimeOfDay timeOfDay() override { return inner_.timeOfDay(); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override { return inner_.timeOfDayAhead(hundredths); }
  CalendarDate date() override { return inner_.date(); }
  KeyText readKey() override { return inner_.readKey(); }
  bool takeBreakRequest() override { return inner_.takeBreakRequest(); }
  void startTone() override { inner_.startTone(); }
  void stopTone() override { inner_.stopTone(); }
  void present(const GraphicsScreen& screen) override { inner_.present(screen); }
  void wait(std::int32_t hundredths) override { inner_.wait(hundredths); }
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override {
    return inner_.openFile(bareName, error);
  }
  void errorLine(std::string_view line) override { inner_.errorLine(line); }

 protected:
  [[nodiscard]] Host& inner() const { return inner_; }

 private:
  Host& inner_;
};

// Thrown by a host to end the program: on a signal, or when its display is
// lost. main exits with status once the display is given back, after the
// line (when there is one) on standard error.
struct HostExit {
  explicit HostExit(int exitStatus, std::string reason = {}) : status(exitStatus), line(std::move(reason)) {}
  int status = 0;
  std::string line;
};

// The time of day `hundredths` (0 or more) after now, its hours counted on
// from 24 past midnight, on a clock whose offset does not change.
inline TimeOfDay timeOfDayAfter(TimeOfDay now, std::int32_t hundredths) {
  const std::int64_t total =
      ((now.hours * 60LL + now.minutes) * 60 + now.seconds) * 100 + now.hundredths + hundredths;
  return TimeOfDay{static_cast<int>(total / 360'000), static_cast<int>(total / 6000 % 60),
                   static_cast<int>(total / 100 % 60), static_cast<int>(total % 100)};
}

}  // namespace dialclock
