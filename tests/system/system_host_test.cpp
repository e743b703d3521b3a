// The one real host around a display back-end of the test's: what wakes its
// wait, where the signals go, and the tone's child and bell.
#include "system/system_host.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace dialclock {
namespace {

using namespace std::chrono_literals;

// What the host asked of the display and the tone, as each saw it.
struct Seen {
  // Attached shares one Seen between its display and its tone, so a test reads what both were
  // asked here, after the host has taken them over.
  std::vector<int> signals;
  int signalsTaken = 0;
  int endingStatus = 0;
  int bells = 0;
  int childEnds = 0;
  std::vector<std::string> lines;
};

// A display whose one descriptor, an eventfd, stands for its input: each
// count written to it is a key 'k'. The first signalsTaken says it was
// stopped and continued, when told to.
class TestDisplay final : public Display {
 public:
  TestDisplay(Seen& seen, bool stopsOnce) : seen_(seen), stopsOnce_(stopsOnce) {}
  ~TestDisplay() override { close(fd_); }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;
  [[nodiscard]] int fd() const { return fd_; }

  void present(const GraphicsScreen&) override {}
  int watch(std::span<pollfd> fds, std::size_t& count) override {
    // Reports one filled slot, which the host polls for a pressed key.
    fds[0] = pollfd{fd_, POLLIN, 0};
    count = 1;
    return -1;
  }
  void handle(std::span<const pollfd> /*fds*/, KeyQueue& keys) override { takeInput(keys); }
  void takeInput(KeyQueue& keys) override {
    std::uint64_t n = 0;
    // The descriptor does not block, so with no key waiting the read fails and nothing is pushed.
    // A successful read takes the whole count and sets it back to zero: two presses before one
    // read give n = 2 and two keys.
    if (read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return;
    for (std::uint64_t i = 0; i < n; ++i) keys.push(KeyText::character('k'));
  }
  void onSignal(int signal) override { seen_.signals.push_back(signal); }
  bool signalsTaken() override {
    ++seen_.signalsTaken;
    // Gives the old value and clears it, so a display made with stopsOnce answers true, then
    // false.
    return std::exchange(stopsOnce_, false);
  }
  void ending(int status) override { seen_.endingStatus = status; }
  void bell() override { ++seen_.bells; }
  void errorLine(std::string_view line) override { seen_.lines.emplace_back(line); }

 private:
  Seen& seen_;
  bool stopsOnce_;
  // Opened with the object and closed by its destructor; copying is deleted because two owners
  // would close it twice.
  int fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

// A tone whose silence, told later, is a count written to an eventfd.
class TestTone final : public Tone {
 public:
  TestTone(Seen& seen, bool sounds) : seen_(seen), sounds_(sounds) {}
  ~TestTone() override { close(silence_); }
  TestTone(const TestTone&) = delete;
  TestTone& operator=(const TestTone&) = delete;
  bool start() override { return sounds_; }
  void stop() override {}
  void childEnded() override { ++seen_.childEnds; }
  [[nodiscard]] int silenceFd() const override { return silence_; }
  bool takeSilence() override {
    std::uint64_t n = 0;
    return read(silence_, &n, sizeof n) == static_cast<ssize_t>(sizeof n);
  }

 private:
  Seen& seen_;
  bool sounds_;
  int silence_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

void press(int fd) {
  const std::uint64_t one = 1;
  // Adds one to the eventfd's count, which makes it readable. ASSERT_EQ returns from the function
  // on failure, so this has to be void.
  ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}

sigset_t currentMask() {
  sigset_t mask;
  // With a null set the call changes nothing and just reads the mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

struct Attached {
  Seen seen;
  std::unique_ptr<SystemHost> host;
  TestDisplay* display = nullptr;
  TestTone* tone = nullptr;

  explicit Attached(std::initializer_list<int> displaySignals = {}, bool stopsOnce = false,
                    bool toneSounds = true)
      : host(std::make_unique<SystemHost>(displaySignals, std::vector<std::string>{})) {
    auto owned = std::make_unique<TestDisplay>(seen, stopsOnce);
    display = owned.get();
    auto ownedTone = std::make_unique<TestTone>(seen, toneSounds);
    tone = ownedTone.get();
    host->attach(std::move(owned), std::move(ownedTone));
  }
};

TEST(SystemHost, AKeyEndsTheWaitAtOnceAndTheTimerOtherwise) {
  Attached a;
  const auto start = std::chrono::steady_clock::now();
  a.host->wait(20);
  // The wait counts hundredths of a second, so 20 is 200 ms; 10 ms are left for rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_TRUE(a.host->readKey().empty());

  std::thread presser([fd = a.display->fd()] {
    std::this_thread::sleep_for(50ms);
    press(fd);
  });
  const auto before = std::chrono::steady_clock::now();
  a.host->wait(6000);
  presser.join();
  // The wait asked for a minute, so ending within five seconds shows that the key ended it, not
  // the timer.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  const KeyText key = a.host->readKey();
  ASSERT_EQ(key.size(), 1U);
  EXPECT_EQ(key[0], 'k');
  EXPECT_TRUE(a.host->readKey().empty());

  // A key already taken ends the next wait before it sleeps.
  press(a.display->fd());
  a.host->wait(6000);
  EXPECT_FALSE(a.host->readKey().empty());
}

TEST(SystemHost, AnEndingSignalEndsTheWaitWithItsStatusAndTheDisplayHearsOfIt) {
  for (const int signal : {SIGTERM, SIGHUP, SIGUSR1}) {
    Attached a;
    // Sent after the host is built, which has blocked these signals: it stays pending until the
    // wait takes it. Sent earlier, its default action would end the test program.
    pthread_kill(pthread_self(), signal);
    try {
      a.host->wait(6000);
      // A wait that returns without throwing would otherwise pass unnoticed.
      ADD_FAILURE() << "the wait went on after signal " << signal;
    } catch (const HostExit& exit) {
      EXPECT_EQ(exit.status, 128 + signal);
      EXPECT_EQ(a.seen.endingStatus, 128 + signal);
    }
  }
}

TEST(SystemHost, TheDisplaysSignalsGoToItAndAfterAStopThePendingOnesAreTakenAgain) {
  Attached a({SIGWINCH, SIGCONT}, /*stopsOnce=*/true);
  // The default action of SIGWINCH is to do nothing, so it reaches the display just because the
  // host holds it blocked and pending.
  pthread_kill(pthread_self(), SIGWINCH);
  a.host->wait(1);
  EXPECT_EQ(a.seen.signals, std::vector<int>{SIGWINCH});
  // Stopped once: the host looked again, and found nothing more.
  EXPECT_EQ(a.seen.signalsTaken, 2);
}

TEST(SystemHost, AChildsEndGoesToTheToneAndAToneThatCannotSoundRingsTheBell) {
  Attached a({}, false, /*toneSounds=*/false);
  a.host->startTone();
  EXPECT_EQ(a.seen.bells, 1);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  // Makes sure the child has ended, and its SIGCHLD has been raised, before the host looks.
  // Reaping the child does not take the signal away.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  a.host->wait(1);
  EXPECT_EQ(a.seen.childEnds, 1);

  a.host->errorLine("dialclock: a report");
  EXPECT_EQ(a.seen.lines, std::vector<std::string>{"dialclock: a report"});
}

// A tone that began on its way but could not sound after all (a sound
// server that never took it, say) rings the bell in the wait, once; the
// wait goes on to its time. (The silence is told before the wait sleeps, as
// it may be; told while it sleeps, it wakes the same poll.)
TEST(SystemHost, AToneThatWentSilentAfterItsStartRingsTheBellInTheWait) {
  Attached a;
  a.host->startTone();
  EXPECT_EQ(a.seen.bells, 0);
  press(a.tone->silenceFd());
  const auto before = std::chrono::steady_clock::now();
  a.host->wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 290ms);
  EXPECT_EQ(a.seen.bells, 1);
  a.host->wait(1);
  EXPECT_EQ(a.seen.bells, 1);
}

TEST(SystemHost, WithoutADisplayTheSignalMaskIsGivenBack) {
  const sigset_t before = currentMask();
  { const SystemHost host({SIGWINCH}, {}); }
  const sigset_t after = currentMask();
  // A sigset_t has no comparison of its own, so membership is compared signal by signal, which
  // also names the one that differs.
  for (int signal = 1; signal < SIGRTMAX; ++signal)
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "signal " << signal;
}

}  // namespace
}  // namespace dialclock
