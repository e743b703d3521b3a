// Which picture the policy sends for the terminal's size and abilities.
#include "terminal/picture_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/cell_pictures.hpp"
#include "support/dial_clock.hpp"
#include "support/sixel_canvas.hpp"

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
  ASSERT_TRUE(policy.draw(out, s, false, {}));
  EXPECT_TRUE(out.starts_with(clear));
  EXPECT_TRUE(policy.showsCells());
  out.clear();
  ASSERT_TRUE(policy.draw(out, s, false, {}));
  EXPECT_EQ(out, "\x1b[0m");  // nothing changed
  out.clear();
  ASSERT_TRUE(policy.draw(out, s, true, {}));
  EXPECT_TRUE(out.starts_with(clear));
}

TEST(PicturePolicy, SixelWhereTheTerminalShowsItAndTellsItsPixels) {
  PicturePolicy policy(ColourDepth::Direct, SymbolSet::Quadrants);
  policy.resize({80, 24, 800, 480});
  const GraphicsScreen s = clockScreen();
  std::string out;
  ASSERT_TRUE(policy.draw(out, s, false, {true}));
  EXPECT_NE(out.find("\x1bP"), std::string::npos);
  EXPECT_FALSE(policy.showsCells());
  out.clear();
  EXPECT_FALSE(policy.draw(out, s, false, {true}));  // the same image is shown
  EXPECT_TRUE(out.empty());
  // Where the exact picture fits, it is preferred to the image.
  policy.resize({320, 100, 3200, 2000});
  ASSERT_TRUE(policy.draw(out, s, false, {true}));
  EXPECT_TRUE(policy.showsCells());
}

TEST(PicturePolicy, SixelWhereItsColoursAreTruerThanTheCells) {
  // The exact picture fits each of these terminals; the image is chosen
  // where the cells cannot show the clock's colours (brown, say) as they are;
  // the console has the clock's colours.
  struct Case {
    ColourDepth depth;
    bool sixel;
  };
  for (const Case& c : {Case{ColourDepth::Direct, false}, Case{ColourDepth::Indexed256, true},
                        Case{ColourDepth::Indexed16, true}, Case{ColourDepth::Indexed8, true},
                        Case{ColourDepth::Console16, false}}) {
    PicturePolicy policy(c.depth, SymbolSet::Quadrants);
    policy.resize({320, 100, 3200, 2000});
    std::string out;
    ASSERT_TRUE(policy.draw(out, clockScreen(), false, {true}));
    EXPECT_EQ(!policy.showsCells(), c.sixel) << static_cast<int>(c.depth);
    // Without sixel, the exact cells.
    out.clear();
    ASSERT_TRUE(policy.draw(out, clockScreen(), false, {}));
    EXPECT_TRUE(policy.showsCells());
  }
}

TEST(PicturePolicy, SixelWithinTheLargestImageTheTerminalTakes) {
  // 1920 x 1080 in cells of 10 x 20: scale 4 fits, 3 within 1000 x 1000.
  struct Case {
    SixelAbility ability;
    std::string_view raster;  // "" for cells
  };
  for (const Case& c : {Case{{true, 0, 0}, "\"1;1;1280;960"}, Case{{true, 1000, 1000}, "\"1;1;960;720"},
                        Case{{true, 300, 300}, ""}}) {
    PicturePolicy policy(ColourDepth::Direct, SymbolSet::Quadrants);
    policy.resize({192, 54, 1920, 1080});
    std::string out;
    ASSERT_TRUE(policy.draw(out, clockScreen(), false, c.ability));
    if (c.raster.empty()) {
      EXPECT_TRUE(policy.showsCells());
      EXPECT_EQ(out.find("\x1bP"), std::string::npos);
    } else {
      EXPECT_NE(out.find(c.raster), std::string::npos) << c.raster;
    }
  }
}

TEST(PicturePolicy, SixelSendsOnlyWhatEachMinuteChanged) {
  // The terminal's pixels, fed every byte the policy sends, show the whole
  // image of each minute's screen, though each minute sends only a little.
  auto clock = support::clockOnDial(DIALCLOCK_DIAL_PICTURE);
  struct Case {
    TerminalSize size;
    int scale = 1;
  };
  for (const Case& c :
       {Case{{80, 24, 800, 480}, 1}, Case{{192, 54, 1920, 1080}, 4}, Case{{150, 40, 1350, 680}, 2}}) {
    PicturePolicy policy(ColourDepth::Direct, SymbolSet::Quadrants);
    policy.resize(c.size);
    const int cellWidth = c.size.pixelWidth / c.size.columns, cellHeight = c.size.pixelHeight / c.size.rows;
    const int width = 320 * c.scale, height = 240 * c.scale;
    const int left = (c.size.pixelWidth - width) / 2 / cellWidth * cellWidth;
    const int top = (c.size.pixelHeight - height) / 2 / cellHeight * cellHeight;
    support::SixelCanvas canvas(c.size.pixelWidth, c.size.pixelHeight, cellWidth, cellHeight);
    std::string out;
    support::showTime(*clock, 10, 0);
    ASSERT_TRUE(policy.draw(out, clock->screen, false, {true}));
    const std::size_t whole = out.size();
    for (int minute = 1; minute <= 62; ++minute) {
      canvas.apply(out);
      ASSERT_EQ(canvas.strayBytes(), 0);
      int wrong = 0;
      const GraphicsScreen& s = clock->screen;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const Rgb shown = sixelShownColour(shownColour(s, getPixel(s, x * 320 / width, y * 200 / height)));
          wrong += canvas.at(left + x, top + y) != shown;
        }
      }
      ASSERT_EQ(wrong, 0) << "scale " << c.scale << ", minute " << minute;
      support::showTime(*clock, 10 + minute / 60, minute % 60);
      out.clear();
      ASSERT_TRUE(policy.draw(out, clock->screen, false, {true}));
      EXPECT_LT(out.size() * 5, whole) << "scale " << c.scale << ", minute " << minute;
    }
    // Nothing changed, nothing sent; a full redraw is the whole image again.
    out.clear();
    EXPECT_FALSE(policy.draw(out, clock->screen, false, {true}));
    ASSERT_TRUE(policy.draw(out, clock->screen, true, {true}));
    EXPECT_EQ(out.find(clear), 0U);
    EXPECT_EQ(canvas.images() > 0, true);
  }
}

TEST(PicturePolicy, TheTextDisplayIsAnEmptyScreen) {
  PicturePolicy policy(ColourDepth::Indexed16, SymbolSet::Quadrants);
  std::string out;
  ASSERT_TRUE(policy.draw(out, GraphicsScreen{}, false, {}));
  EXPECT_EQ(out, clear);
  out.clear();
  ASSERT_TRUE(policy.draw(out, GraphicsScreen{}, false, {}));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace dialclock
