/*
 * Reads a command line with getopt_long according to a table of OptionSpec entries. The
 * constructor does all the parsing and stops at the first mistake, leaving its description in
 * error_; otherwise given_ holds the options under their long names and operands_ the remaining
 * words. has and value then search given_, so error() should be consulted before them.
 */
#include "programs/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace dialclock {

namespace {

// getopt_long hands back long options as these values plus their index.
constexpr int longBase = 0x100;

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

}  // namespace

CommandLine::CommandLine(int argc, const char* const* argv, std::span<const OptionSpec> options) {
  // getopt_long reorders what it reads, so it reads a copy.
  std::vector<std::string> words(argv, argv + argc);
  // These point into words, which must not change from here on. The null at the end completes the
  // list in the form argv has.
  std::vector<char*> wordPointers;
  wordPointers.reserve(words.size() + 1);
  for (std::string& w : words) wordPointers.push_back(w.data());
  wordPointers.push_back(nullptr);

  // Filled completely before the table is built: the table keeps c_str() pointers, and a growing
  // vector could move the strings away from under them.
  std::vector<std::string> names;
  for (const OptionSpec& o : options) names.emplace_back(o.name);
  std::vector<option> table;
  std::string shortOptions = ":";  // a missing value is told apart from an unknown option
  for (std::size_t i = 0; i < options.size(); ++i) {
    // The value returned for a long option is its index plus longBase, above any character, so it
    // cannot be mistaken for a short letter. The option at index 2 comes back as 0x102.
    table.push_back({names[i].c_str(), options[i].takesValue ? required_argument : no_argument, nullptr,
                     longBase + static_cast<int>(i)});
    if (options[i].shortName != 0) {
      shortOptions += options[i].shortName;
      if (options[i].takesValue) shortOptions += ':';
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  const auto byShortName = [&](int c) {
    for (std::size_t i = 0; i < options.size(); ++i)
      if (options[i].shortName != 0 && options[i].shortName == c) return static_cast<int>(i);
    return -1;
  };
  const auto spelled = [&](int index) { return "--" + names[static_cast<std::size_t>(index)]; };

  // Silences getopt_long's own messages; the reasons go into error_ instead.
  opterr = 0;
  optind = 0;  // starts afresh, also after an earlier command line
  for (;;) {
    const int c = getopt_long(argc, wordPointers.data(), shortOptions.c_str(), table.data(), nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      const std::string word =
          optind > 0 && optind <= argc ? wordPointers[static_cast<std::size_t>(optind - 1)] : "";
      if (c == ':') {
        const std::string shortName(1, static_cast<char>(optopt));
        error_ = "option " + quoted(optopt >= longBase ? spelled(optopt - longBase) : "-" + shortName) +
                 " needs a value";
      } else if (optopt >= longBase) {
        // optopt carries a table value only when the name was recognised, so what is wrong is the
        // value, as in --quiet=yes.
        error_ = "option " + quoted(spelled(optopt - longBase)) + " takes no value";
      } else if (optopt != 0) {
        error_ = "unknown option " + quoted("-" + std::string(1, static_cast<char>(optopt)));
      } else {
        // An unknown long option, or a shortening that fits more than one.
        const std::string name =
            word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
        const auto fits = std::count_if(names.begin(), names.end(),
                                        [&](const std::string& n) { return n.starts_with(name); });
        error_ = (fits > 1 ? "ambiguous option " : "unknown option ") + quoted("--" + name);
      }
      return;
    }
    const int index = c >= longBase ? c - longBase : byShortName(c);
    const std::string& name = names[static_cast<std::size_t>(index)];
    // Short, long and shortened spellings have all become the full long name by now, so -h
    // together with --help counts as a repeat.
    if (has(name)) {
      error_ = "option " + quoted("--" + name) + " given more than once";
      return;
    }
    given_.push_back({name, optarg != nullptr ? std::string(optarg) : std::string()});
  }
  // getopt_long has moved the operands behind the options, so they are what remains from optind
  // on.
  for (int i = optind; i < argc; ++i) operands_.emplace_back(wordPointers[static_cast<std::size_t>(i)]);
}

bool CommandLine::has(std::string_view name) const {
  return std::any_of(given_.begin(), given_.end(), [&](const Given& g) { return g.name == name; });
}

// An absent option and one given an empty value both yield an empty string; has tells them apart.
std::string CommandLine::value(std::string_view name) const {
  for (const Given& g : given_)
    if (g.name == name) return g.value;
  return {};
}

int usageError(std::string_view program, std::string_view why) {
  // The explicit lengths are needed because a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(why.size()), why.data());
  return 2;
}

}  // namespace dialclock
