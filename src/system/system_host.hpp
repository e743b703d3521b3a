// The one real host, made of the shared parts: the local time and date, the
// one wait (the real-time timer, the signals and the display's descriptors
// in one poll), the keys with their break request, the tone and its child,
// and the dial file; around a display back-end (the terminal, the window),
// which shows the screen and turns what it reads into keys.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"
#include "system/dial_file.hpp"
#include "system/key_queue.hpp"
#include "system/real_time.hpp"
#include "system/signal_set.hpp"
#include "system/wait_set.hpp"

namespace dialclock {

// What a display back-end does for the host.
class Display {
 public:
  virtual ~Display() = default;

  // Shows the screen as it stands.
  virtual void present(const GraphicsScreen& screen) = 0;

  // The descriptors the wait watches for the display, at most
  // maxOwnDescriptors - 1 (their events set, a negative one left out), and how
  // long the wait may sleep for it in ms (-1: no limit).
  virtual int watch(std::span<pollfd> fds, std::size_t& count) = 0;
  // After every sleep of the wait, with the revents poll gave the
  // descriptors from watch (none ready when the sleep ended for another
  // reason): takes what came, keys into keys.
  virtual void handle(std::span<const pollfd> fds, KeyQueue& keys) = 0;
  // Takes what has come without waiting, keys into keys.
  virtual void takeInput(KeyQueue& keys) = 0;

  // One of the signals the display asked the host for came.
  virtual void onSignal(int /*signal*/) {}
  // The pending signals have all been taken (and none ends the program);
  // true when the display has meanwhile stopped and been continued, so
  // that the signals that came in between are taken too.
  virtual bool signalsTaken() { return false; }
  // The program is about to end with this status, from an ending signal.
  virtual void ending(int /*status*/) {}

  // The tone cannot sound: the display's own bell, if it has one.
  virtual void bell() {}
  // A line that must outlast the screen (the failure report).
  virtual void errorLine(std::string_view line) = 0;
};

// The quarter hour's tone.
class Tone {
 public:
  virtual ~Tone() = default;
  // Starts it and returns at once; false when it cannot sound at all (the
  // display's bell is rung instead).
  virtual bool start() = 0;
  virtual void stop() = 0;
  // A child process has ended.
  virtual void childEnded() {}
  // A descriptor the wait watches, readable once a tone started could not
  // sound after all (-1: none); takeSilence takes that, and says whether a
  // tone went silent since it was last asked (the display's bell is then
  // rung in its place).
  [[nodiscard]] virtual int silenceFd() const { return -1; }
  virtual bool takeSilence() { return false; }
};

// A tone that never sounds nor rings.
class NoTone final : public Tone {
 public:
  bool start() override { return true; }
  void stop() override {}
};

class SystemHost final : public Host {
 public:
  // Blocks the ending signals, the display's own and the end of children
  // (SIGCHLD) before any thread is started, so that every thread inherits
  // the mask and they are only taken in the wait. Throws std::system_error
  // when it cannot.
  SystemHost(std::initializer_list<int> displaySignals, std::vector<std::string> dialFolders);
  // The tone stops, then the display ends (giving back what it took). Once
  // a display has been attached the signals stay blocked: the program is
  // about to exit, and one arriving now must not cut its last steps short;
  // otherwise the mask is given back (for another display, say).
  ~SystemHost() override;
  SystemHost(const SystemHost&) = delete;
  SystemHost& operator=(const SystemHost&) = delete;

  // Takes the pending signals: an ending one throws HostExit with its
  // status (and so does every later call), the display's own go to it, a
  // child's end to the tone.
  void takeSignals();

  void attach(std::unique_ptr<Display> display, std::unique_ptr<Tone> tone);

  TimeOfDay timeOfDay() override { return timeOfDayAhead(0); }
  TimeOfDay timeOfDayAhead(std::int32_t hundredths) override;
  CalendarDate date() override { return readDate(); }
  KeyText readKey() override;
  bool takeBreakRequest() override;
  void startTone() override;
  void stopTone() override { tone_->stop(); }
  void present(const GraphicsScreen& screen) override { display_->present(screen); }
  // The time is counted from the hundredth the last reading of the time of
  // day showed, so that a wait to a moment worked out from it ends at that
  // very moment (from now, before any reading).
  void wait(std::int32_t hundredths) override;
  std::unique_ptr<InputFile> openFile(std::string_view bareName, FileError& error) override;
  void errorLine(std::string_view line) override;

 private:
  SignalSet signals_;
  RealTimeWaker waker_;
  KeyQueue keys_;
  std::optional<timespec> lastReading_;  // of the time of day
  std::vector<std::string> dialFolders_;
  std::unique_ptr<Tone> tone_;
  std::unique_ptr<Display> display_;
  int endingStatus_ = 0;  // once an ending signal has come
};

}  // namespace dialclock
