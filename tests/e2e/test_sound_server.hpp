// A sound server of the test's own: the desktop's sound server program run
// in a scratch folder, listening on a socket there, with one sink and none
// of the machine's sound devices. Its sink is a null sink, which plays at
// the real rate and whose monitor records what was played (the sink renders
// seconds ahead; without rewinds a stream that comes meanwhile is played
// after that, not mixed into what the monitor has had already), or a pipe sink
// whose samples a reader takes as fast as they come (tones then play out
// at once). It ends, by the process id it was started with, when the
// object goes.
#pragma once

#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace dialclock::testing {

class TestSoundServer {
 public:
  enum class Sink { null, pipe };

  // Starts the server in `folder` (which must exist); running() tells
  // whether its socket came up.
  TestSoundServer(const std::string& folder, Sink sink) : folder_(folder), socket_(folder + "/native") {
    std::vector<std::string> args{"pulseaudio",        "-n",
                                  "--daemonize=no",    "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--system=no",
                                  "--realtime=no",     "--high-priority=no",
                                  "--disable-shm=yes", "--log-target=file:" + folder + "/server.log"};
    if (sink == Sink::null) {
      args.emplace_back("--load=module-null-sink sink_name=tone rate=48000 channels=1 norewinds=1");
    } else {
      args.push_back("--load=module-pipe-sink sink_name=tone rate=48000 channels=1 format=s16le file=" +
                     folder + "/sink.pipe");
    }
    args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
    std::vector<std::string> env{"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder,
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) return;
    for (int i = 0; i < 200 && !running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (sink == Sink::pipe && running()) drainer_ = std::thread([this] { drainPipe(); });
  }
  ~TestSoundServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (drainer_.joinable()) drainer_.join();
  }
  TestSoundServer(const TestSoundServer&) = delete;
  TestSoundServer& operator=(const TestSoundServer&) = delete;

  [[nodiscard]] bool running() const {
    struct stat s {};
    return stat(socket_.c_str(), &s) == 0 && S_ISSOCK(s.st_mode);
  }
  [[nodiscard]] const std::string& socket() const { return socket_; }
  // PULSE_SERVER for a client of this server.
  [[nodiscard]] std::string address() const { return "unix:" + socket_; }
  // How many bytes the pipe sink has played so far.
  [[nodiscard]] std::uintmax_t piped() const { return piped_; }

 private:
  void drainPipe() {
    std::ifstream in(folder_ + "/sink.pipe", std::ios::binary);  // ends when the server closes it
    std::vector<char> buffer(1 << 16);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      piped_ += static_cast<std::uintmax_t>(in.gcount());
    }
  }

  std::string folder_;
  std::string socket_;
  pid_t pid_ = -1;
  std::thread drainer_;
  std::atomic<std::uintmax_t> piped_ = 0;
};

// A recording of the server's null sink (its monitor), 16-bit mono samples
// at 48 kHz, from its construction on: the server keeps what was played
// until it is read.
class ServerRecording {
 public:
  explicit ServerRecording(const std::string& address) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    recorder_ = pa_simple_new(address.c_str(), "dialclock test", PA_STREAM_RECORD, "tone.monitor",
                              "recording", &format, nullptr, nullptr, &error);
  }
  ~ServerRecording() {
    if (recorder_ != nullptr) pa_simple_free(recorder_);
  }
  ServerRecording(const ServerRecording&) = delete;
  ServerRecording& operator=(const ServerRecording&) = delete;

  [[nodiscard]] bool recording() const { return recorder_ != nullptr; }
  // The first `seconds` recorded (waiting for them as they play); empty
  // when they cannot be had.
  std::vector<std::int16_t> samples(double seconds) {
    if (recorder_ == nullptr) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 48000));
    int error = 0;
    if (pa_simple_read(recorder_, samples.data(), samples.size() * sizeof(std::int16_t), &error) != 0)
      samples.clear();
    return samples;
  }

 private:
  pa_simple* recorder_ = nullptr;
};

}  // namespace dialclock::testing
