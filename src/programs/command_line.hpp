// The command line of the clock and its tools, read one way for all of them
// (getopt_long): --name=value or --name value, a long name shortened while it
// stays unambiguous, "--" ending the options, options anywhere among the
// operands. An option given twice is a usage error like an unknown one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialclock {

struct OptionSpec {
  std::string_view name;  // the long name, without the dashes
  bool takesValue = false;
  char shortName = 0;  // also written -c; 0 for none
};

class CommandLine {
 public:
  // Reads argv[1] to argv[argc - 1]; argv is left as it was.
  CommandLine(int argc, const char* const* argv, std::span<const OptionSpec> options);

  // Empty for a well-formed command line; otherwise one line saying what is
  // wrong with it, such as "unknown option '--colour'".
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] bool has(std::string_view name) const;
  // The value given to the option; empty when it was not given.
  [[nodiscard]] std::string value(std::string_view name) const;
  // What is not an option, in order.
  [[nodiscard]] const std::vector<std::string>& operands() const { return operands_; }

 private:
  struct Given {
    std::string name;
    std::string value;
  };
  std::vector<Given> given_;
  std::vector<std::string> operands_;
  std::string error_;
};

// Says "PROGRAM: WHY" on standard error, one line, and gives the status of
// bad usage, 2.
int usageError(std::string_view program, std::string_view why);

}  // namespace dialclock
