// Which picture the policy sends for the terminal's size and abilities.
#include "terminal/picture_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/cell_pictures.hpp"

namespace dialclock {
namespace {

using support::clockScreen;

constexpr std::string_view clear = "\x1b[0m\x1b[2J";

TEST(PicturePolicy, SymbolsForTheTerminal) {
  EXPECT_EQ(symbolsFor(ColourDepth::Direct, "xterm-256color", true), SymbolSet::Quadrants);
  EXPECT_EQ(symbolsFor(ColourDepth::Console16, "linux", true), SymbolSet::HalfBlocks);
  EXPECT_EQ(symbolsFor(ColourDepth::Direct, "xterm", false), SymbolSet::Spaces);
  EXPECT_EQ(symbolsFor(ColourDepth::None, "vt100", true), SymbolSet::Spaces);
}

TEST(PicturePolicy, CellsWhereNoSixelIsShownAndOnlyChangesAfterwards) {
  PicturePolicy policy(ColourDepth::Direct, SymbolSet::Quadrants);
  policy.resize({320, 100, 0, 0});
  const GraphicsScreen s = clockScreen();
  std::string out;
  ASSERT_TRUE(policy.draw(out, s, false, false));
  EXPECT_TRUE(out.starts_with(clear));
  EXPECT_TRUE(policy.showsCells());
  out.clear();
  ASSERT_TRUE(policy.draw(out, s, false, false));
  EXPECT_EQ(out, "\x1b[0m");  // nothing changed
  out.clear();
  ASSERT_TRUE(policy.draw(out, s, true, false));
  EXPECT_TRUE(out.starts_with(clear));
}

TEST(PicturePolicy, SixelWhereTheTerminalShowsItAndTellsItsPixels) {
  PicturePolicy policy(ColourDepth::Direct, SymbolSet::Quadrants);
  policy.resize({80, 24, 800, 480});
  const GraphicsScreen s = clockScreen();
  std::string out;
  ASSERT_TRUE(policy.draw(out, s, false, true));
  EXPECT_NE(out.find("\x1bP"), std::string::npos);
  EXPECT_FALSE(policy.showsCells());
  out.clear();
  EXPECT_FALSE(policy.draw(out, s, false, true));  // the same image is shown
  EXPECT_TRUE(out.empty());
  // Where the exact picture fits, it is preferred to the image.
  policy.resize({320, 100, 3200, 2000});
  ASSERT_TRUE(policy.draw(out, s, false, true));
  EXPECT_TRUE(policy.showsCells());
}

TEST(PicturePolicy, TheTextDisplayIsAnEmptyScreen) {
  PicturePolicy policy(ColourDepth::Indexed16, SymbolSet::Quadrants);
  std::string out;
  ASSERT_TRUE(policy.draw(out, GraphicsScreen{}, false, false));
  EXPECT_EQ(out, clear);
  out.clear();
  ASSERT_TRUE(policy.draw(out, GraphicsScreen{}, false, false));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace dialclock
