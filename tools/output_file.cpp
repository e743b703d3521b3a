#include "output_file.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

namespace dialclock {

namespace {

// std::cout's buffer: written to standard output when full, on flush and at
// the end, remembering the reason of the first write that failed (what is
// written after it is dropped).
class StandardOutput final : public std::streambuf {
 public:
  StandardOutput() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (drain() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() == 0 ? 0 : -1; }

 private:
  int drain() {
    if (error_ == 0) {
      const auto* start = reinterpret_cast<const std::uint8_t*>(pbase());
      error_ = writeAll(STDOUT_FILENO, {start, static_cast<std::size_t>(pptr() - pbase())});
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_;
  }

  std::array<char, 8192> buffer_{};
  int error_ = 0;
};

// Puts the buffer under std::cout for as long as it lives.
class CoutThrough {
 public:
  explicit CoutThrough(StandardOutput& buffer) : previous_(std::cout.rdbuf(&buffer)) {}
  CoutThrough(const CoutThrough&) = delete;
  CoutThrough& operator=(const CoutThrough&) = delete;
  ~CoutThrough() {
    std::cout.flush();
    std::cout.rdbuf(previous_);
  }

 private:
  std::streambuf* previous_;
};

int failedRun(std::string_view program, const char* why) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), why);
  return 1;
}

}  // namespace

int runTool(std::string_view program, const std::function<int()>& main) {
  StandardOutput out;
  int status = 0;
  {
    const CoutThrough through(out);
    try {
      status = main();
    } catch (const std::bad_alloc&) {
      return failedRun(program, "out of memory");
    } catch (const std::exception& e) {
      return failedRun(program, e.what());
    } catch (...) {
      return failedRun(program, "unexpected failure");
    }
  }
  // Anything written through stdio as well.
  int error = out.error();
  errno = 0;
  if (error == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) error = errno != 0 ? errno : EIO;
  if (error != 0) {
    const std::string why = std::string("cannot write standard output: ") + std::strerror(error);
    return failedRun(program, why.c_str());
  }
  return status;
}

}  // namespace dialclock
