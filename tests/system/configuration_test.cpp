// The environment read once: what the terminal and the window learn from it.
#include "system/configuration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace dialclock {
namespace {

// Puts a map in the place of the process environment, so each test decides exactly which variables
// readConfiguration can see. The lookup answers as getenv does, with a null pointer for a name
// that is not there. Its pointers lead into the map, which in calls such as from({...}) is gone
// once the statement ends.
Configuration from(const std::map<std::string, std::string>& variables) {
  return readConfiguration([&variables](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

TEST(Configuration, TheFirstLocaleVariableThatIsSetSaysWhetherCharactersAreUtf8) {
  // LC_ALL comes before LC_CTYPE and LC_CTYPE before LANG: with LC_CTYPE=POSIX, a LANG of
  // en_US.UTF-8 no longer counts. Both spellings, "UTF-8" and "utf8", are accepted.
  const struct {
    std::map<std::string, std::string> variables;
    bool utf8;
  } cases[] = {
      {{}, false},
      {{{"LANG", "en_GB.UTF-8"}}, true},
      {{{"LANG", "de_DE.utf8"}}, true},
      {{{"LANG", "C"}}, false},
      {{{"LANG", "en_US.ISO-8859-1"}}, false},
      {{{"LC_CTYPE", "POSIX"}, {"LANG", "en_US.UTF-8"}}, false},
      {{{"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}}, false},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, true},
  };
  for (const auto& c : cases) {
    std::string given;
    // Listed in the map's alphabetical order, not in order of precedence.
    for (const auto& [name, value] : c.variables) given.append(name).append("=").append(value).append(" ");
    EXPECT_EQ(from(c.variables).terminal.utf8, c.utf8) << given;
  }
}

TEST(Configuration, DisplaysAreThereOnlyWhenTheirVariablesAreSetAndNotEmpty) {
  const Configuration none = from({{"DISPLAY", ""}, {"TERM", "xterm"}});
  EXPECT_FALSE(none.window.x11);
  EXPECT_FALSE(none.window.wayland);
  EXPECT_EQ(none.terminal.term, "xterm");
  const Configuration both = from({{"DISPLAY", ":0"},
                                   {"WAYLAND_DISPLAY", "wayland-0"},
                                   {"DIALCLOCK_DISPLAY", "window"},
                                   {"DIALCLOCK_WINDOW_DUMP", "/tmp/x/f"}});
  EXPECT_TRUE(both.window.x11);
  EXPECT_TRUE(both.window.wayland);
  EXPECT_EQ(both.displayChoice, "window");
  EXPECT_EQ(both.window.dumpPrefix, "/tmp/x/f");
}

TEST(Configuration, TheDialIsLookedForInTheDataFoldersOfTheEnvironmentGiven) {
  const Configuration c = from({{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/opt/share"}});
  // Guards the two lookups below; more folders may follow them.
  ASSERT_GE(c.dialFolders.size(), 2U);
  // With no XDG_DATA_HOME given, the user's folder is built from HOME, and it comes before the
  // system's.
  EXPECT_EQ(c.dialFolders[0], "/home/u/.local/share/dialclock");
  EXPECT_EQ(c.dialFolders[1], "/opt/share/dialclock");
}

}  // namespace
}  // namespace dialclock
