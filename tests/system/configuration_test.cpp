// Whether the terminal may draw in UTF-8 block characters: the first of the
// locale's variables that is set decides, as the C library's own lookup
// does.
#include "system/configuration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace dialclock {
namespace {

struct LocaleCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  bool utf8;
};

TEST(Configuration, TheFirstLocaleVariableSetDecidesOnUtf8) {
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},  // either spelling, any case
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {"C", nullptr, "en_US.UTF-8", false},      // LC_ALL over LANG
      {nullptr, "POSIX", "en_US.UTF-8", false},  // LC_CTYPE over LANG
      {"", "C.UTF-8", "C", true},                // an empty one counts as unset
      {"C.UTF-8", "C", "C", true},
  };
  const auto shown = [](const char* value) { return value == nullptr ? "(unset)" : value; };
  for (const LocaleCase& c : cases) {
    const std::map<std::string, const char*> variables{
        {"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}};
    const Configuration configuration = readConfiguration([&variables](const char* name) -> const char* {
      const auto found = variables.find(name);
      return found == variables.end() ? nullptr : found->second;
    });
    EXPECT_EQ(configuration.terminal.utf8, c.utf8)
        << "LC_ALL=" << shown(c.lcAll) << " LC_CTYPE=" << shown(c.lcCtype) << " LANG=" << shown(c.lang);
  }
}

}  // namespace
}  // namespace dialclock
