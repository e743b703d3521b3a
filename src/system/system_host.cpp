/*
 * Runs a display and a tone around a single poll loop. readKey, takeBreakRequest and wait begin
 * with takeSignals, so an ending signal comes out of them as HostExit. Keys go from the display
 * into keys_ and are read from there. As these calls, like startTone and errorLine, use display_
 * unchecked, attach must have given a display first.
 */
#include "system/system_host.hpp"

#include <signal.h>

#include <array>
#include <utility>

namespace dialclock {

namespace {

std::vector<int> withChildEnd(std::initializer_list<int> signals) {
  std::vector<int> all(signals);
  all.push_back(SIGCHLD);
  return all;
}

}  // namespace

SystemHost::SystemHost(std::initializer_list<int> displaySignals, std::vector<std::string> dialFolders)
    : signals_(withChildEnd(displaySignals)),
      dialFolders_(std::move(dialFolders)),
      tone_(std::make_unique<NoTone>()) {}

SystemHost::~SystemHost() {
  tone_->stop();
  tone_.reset();
  if (display_ != nullptr) signals_.leaveBlocked();
  display_.reset();
}

void SystemHost::attach(std::unique_ptr<Display> display, std::unique_ptr<Tone> tone) {
  display_ = std::move(display);
  tone_ = tone != nullptr ? std::move(tone) : std::make_unique<NoTone>();
}

void SystemHost::takeSignals() {
  // The end stays the end: every later call ends too.
  if (endingStatus_ != 0) throw HostExit{endingStatus_};
  for (;;) {
    int exitStatus = 0;
    while (const std::optional<int> signal = signals_.next()) {
      if (signals_.ends(*signal)) {
        // The first ending signal sets the status; draining goes on, so that a child's end queued
        // behind it still reaches the tone.
        if (exitStatus == 0) exitStatus = endingStatus(*signal);
      } else if (*signal == SIGCHLD) {
        tone_->childEnded();
      } else if (display_ != nullptr) {
        display_->onSignal(*signal);
      }
    }
    if (exitStatus != 0) {
      // Stored before the display is told, so that a takeSignals reached from ending throws at
      // once.
      endingStatus_ = exitStatus;
      if (display_ != nullptr) display_->ending(exitStatus);
      throw HostExit{exitStatus};
    }
    if (display_ == nullptr || !display_->signalsTaken()) return;
  }
}

KeyText SystemHost::readKey() {
  takeSignals();
  if (keys_.empty()) display_->takeInput(keys_);
  return keys_.readKey();
}

bool SystemHost::takeBreakRequest() {
  takeSignals();
  // Read even with keys queued, unlike in readKey, so that a break request behind them is noticed.
  display_->takeInput(keys_);
  return keys_.takeBreakRequest();
}

void SystemHost::startTone() {
  if (!tone_->start()) display_->bell();
}

TimeOfDay SystemHost::timeOfDayAhead(std::int32_t hundredths) {
  lastReading_ = systemClock().now();
  return localTimeOfDayAhead(*lastReading_, hundredths);
}

void SystemHost::wait(std::int32_t hundredths) {
  takeSignals();
  display_->takeInput(keys_);
  if (!keys_.empty()) return;
  if (lastReading_) {
    waker_.armAfterReading(*lastReading_, hundredths);
  } else {
    waker_.arm(hundredths);
  }
  for (;;) {
    // The display's descriptors, then the tone's.
    std::array<pollfd, maxOwnDescriptors> fds{};
    std::size_t count = 0;
    // The display gets one entry less than the array holds: of 6 it may fill 5, so that fds[count]
    // is left for the tone.
    const int timeoutMs = display_->watch(std::span(fds.data(), fds.size() - 1), count);
    const std::span<pollfd> own(fds.data(), count);
    fds[count] = pollfd{tone_->silenceFd(), POLLIN, 0};
    const Readiness ready = sleepOn(std::span(fds.data(), count + 1), signals_.fd(), waker_.fd(), timeoutMs);
    // An ending signal throws here, before the tone and the display are served.
    if (ready.signals != 0) takeSignals();
    if (fds[count].revents != 0 && tone_->takeSilence()) display_->bell();
    display_->handle(own, keys_);
    if (!keys_.empty()) return;
    if (ready.timer != 0) {
      // A due time and a set clock both end the wait, as the answer is not used.
      waker_.acknowledge();
      return;
    }
  }
}

std::unique_ptr<InputFile> SystemHost::openFile(std::string_view bareName, FileError& error) {
  // A slow pipe or device does not hold back the ending signals.
  return openDialFile(bareName, error, ReadWatch{signals_.fd(), [this] { takeSignals(); }}, dialFolders_);
}

void SystemHost::errorLine(std::string_view line) {
  // A report ends the run: the tone is cut first, which also gives back
  // whatever it took from the program (its standard error, say).
  tone_->stop();
  display_->errorLine(line);
}

}  // namespace dialclock
