// The dial tool: PNG to picture file and back, the checker's findings, and
// the files the clock refuses. The verbs run as the built program does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "dial_check.hpp"
#include "dial_picture.hpp"
#include "host/scripted_host.hpp"
#include "png_file.hpp"
#include "support/test_files.hpp"

namespace dialclock::dial {
namespace {

namespace fs = std::filesystem;
using support::Bytes;

using support::readBytes;
using support::writeBytes;

// A whole-screen picture file painted by `paint` on an empty screen.
Bytes pictureBytes(const std::function<void(GraphicsScreen&)>& paint) {
  // The screen is held on the heap, and only its memory image, header included, outlives the call.
  auto screen = std::make_unique<GraphicsScreen>();
  prepareScreen(*screen);
  paint(*screen);
  return screenMemoryImage(*screen);
}

// A 320 x 200 image whose pixel (x, y) has the palette colour colourAt(x, y).
RgbImage paletteImage(const std::function<int(int, int)>& colourAt) {
  // The pixels are appended row by row from the top, the order in which pixelOf finds them: index
  // y * width + x. colourAt must give a palette number, 0 to 3 in these tests.
  RgbImage image{pictureWidth, pictureHeight, {}};
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) image.pixels.push_back(paletteColour(colourAt(x, y)));
  }
  return image;
}

// Gives a reference, so tests can both change and read a pixel. There is no range check: x and y
// must lie inside the image. In a 320-pixel-wide image (10, 10) is index 10 * 320 + 10 = 3210.
Rgb& pixelOf(RgbImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * image.width + x)];
}

// The line the clock itself reports for a picture file, or "" when it loads.
std::string clockLine(const std::function<void(ScriptedHost&)>& setUp) {
  // Runs the clock's own loader in this process on a scripted host, which setUp gives the file or
  // the error. Tests compare the tool's message with this line instead of keeping a copy of the
  // text. Only a Failure is turned into a line; another exception would fail the test.
  ScriptedHost host(LocalMoment::at(1985, 3, 5, 10, 0, 0));
  setUp(host);
  auto program = std::make_unique<ClockProgram>();
  setMode(program->screen, 1);
  try {
    loadDialPicture(*program, host);
  } catch (const Failure& failure) {
    return std::string(failureLine(failure).view());
  }
  return "";
}

struct Outcome {
  // Stays -1 unless the command exited normally, so a crash cannot be taken for an exit status a
  // test expects.
  int status = -1;
  std::string out, err;
};

// Gives each test an empty folder of its own and runs the built tool on files in it. As the folder
// holds only what the test and the tool put there, comparing names() before and after a run shows
// whether a failed verb left a file behind.
class DialTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running side by side apart, and the counter keeps
    // apart the tests within one program.
    static int counter = 0;
    dir_ = fs::temp_directory_path() /
           ("dialclock-dial-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A run that was broken off may have left a folder under the same name once process numbers
    // repeat.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  [[nodiscard]] fs::path file(const std::string& name) const { return dir_ / name; }

  // Runs the built tool with the arguments, each quoted for the shell; one
  // that hangs is ended after 60 s.
  Outcome run(const std::vector<std::string>& args) const {
    // The single quotes keep spaces in a path together. An argument must not contain a single
    // quote itself, as that would end the quoting.
    std::string command = std::string("timeout 60 '") + DIALCLOCK_DIAL_TOOL + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    const fs::path out = dir_ / "..stdout";
    const fs::path err = dir_ / "..stderr";
    command += " >'" + out.string() + "' 2>'" + err.string() + "'";
    // The shell passes on the status of timeout, which passes on the tool's own. A tool that ran
    // out of its 60 s therefore shows as 124, which no test expects.
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = support::readText(out);
    r.err = support::readText(err);
    // Both capture files lie in the test folder, so they must go before names() is called, or
    // every run would seem to have added files.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The names in the test folder: what a failed verb must not add to.
  [[nodiscard]] std::vector<std::string> names() const { return support::namesIn(dir_); }

  fs::path dir_;
};

TEST(DialPalette, OtherColoursGoToTheNearest) {
  struct Case {
    Rgb colour;
    int expected{};
  };
  // The first row holds the exact palette colours in order, the second a slightly shifted form of
  // each. For yellow, brown differs by 85 in red and 170 in green, while green and red each differ
  // by 255 in one channel and 85 in another. Black is 170 away in a single channel from blue,
  // green and red, but brown adds another 85, so the tie is among the first three.
  const Case cases[] = {
      {{0x00, 0x00, 0xAA}, 0}, {{0x00, 0xAA, 0x00}, 1}, {{0xAA, 0x00, 0x00}, 2}, {{0xAA, 0x55, 0x00}, 3},
      {{0x10, 0x10, 0xB0}, 0}, {{0x10, 0xB0, 0x10}, 1}, {{0xB0, 0x10, 0x10}, 2}, {{0xA0, 0x50, 0x10}, 3},
      {{0xFF, 0xFF, 0x00}, 3},  // brown is nearer than green or red
      {{0x00, 0x00, 0x00}, 0},  // as near to blue, green and red: the lowest number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearestColour(c.colour), c.expected)
        << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
  }
}

// Follows one picture from PNG to picture file, to PNG and back to a picture file. The input has
// only palette colours, so nothing may be moved and the pixels and bytes must come back unchanged.
// A byte holds four pixels, and x / 7 shifts the pattern so that a colour does not stay at one
// position in the byte.
TEST_F(DialTool, PaletteColoursSurvivePngToFileToPng) {
  // Every colour in both banks and at every position within a byte.
  const RgbImage input = paletteImage([](int x, int y) { return (x + x / 7 + 3 * y) % 4; });
  std::string why;
  ASSERT_TRUE(writePng(file("in.png").string(), input, why)) << why;

  const Outcome from = run({"from-png", file("in.png").string(), file("dial.4BL").string()});
  ASSERT_EQ(from.status, 0) << from.err;
  EXPECT_EQ(from.out, "");  // nothing moved
  const Bytes dial = readBytes(file("dial.4BL"));
  ASSERT_EQ(dial.size(), 7U + 16384U);
  // The header is the marker 253 and three words, low byte first: segment 0xB800, offset 0 and
  // length 0x4000, which is 16384.
  EXPECT_EQ(Bytes(dial.begin(), dial.begin() + 7), (Bytes{253, 0x00, 0xB8, 0x00, 0x00, 0x00, 0x40}));
  // Pixel (1, 1) is bits 5-4 of the odd bank's first byte; (319, 199) bits 1-0 of its last pixel byte.
  EXPECT_EQ((dial[7 + 8192] >> 4) & 3, (1 + 0 + 3) % 4);
  // The odd bank starts at 8192, and row 199 is its row 99, so the last byte is 8192 + 99 * 80 +
  // 79 = 16191. The colour expected there is (319 + 45 + 597) % 4 = 961 % 4 = 1.
  EXPECT_EQ(dial[7 + 16191] & 3, (319 + 319 / 7 + 3 * 199) % 4);

  const Outcome to = run({"to-png", file("dial.4BL").string(), file("out.png").string()});
  ASSERT_EQ(to.status, 0) << to.err;
  const Bytes png = readBytes(file("out.png"));
  ASSERT_GT(png.size(), 26U);
  // A PNG starts with an 8-byte signature, then the header chunk's length and name at 4 bytes
  // each, then width and height at 4 bytes each. That puts the bit depth at offset 24 and the
  // colour type at 25.
  EXPECT_EQ(png[24], 2);  // bit depth: four colours
  EXPECT_EQ(png[25], 3);  // colour type: indexed
  RgbImage output;
  ASSERT_TRUE(readPng(file("out.png").string(), output, why)) << why;
  EXPECT_EQ(output.width, 320);
  EXPECT_EQ(output.height, 200);
  EXPECT_TRUE(output.pixels == input.pixels);

  // The indexed PNG goes back to the same file.
  ASSERT_EQ(run({"from-png", file("out.png").string(), file("again.4BL").string()}).status, 0);
  // Comparing whole files covers the header and the bytes between and after the pixel rows as
  // well, which no pixel comparison would reach.
  EXPECT_EQ(readBytes(file("again.4BL")), dial);
}

TEST_F(DialTool, OtherColoursAreMovedAndCounted) {
  // Everything else is exactly colour 0, so only the pixels set below can be counted as moved.
  RgbImage input = paletteImage([](int, int) { return 0; });
  pixelOf(input, 10, 10) = {0x10, 0xB0, 0x10};
  pixelOf(input, 11, 10) = {0x20, 0xC0, 0x00};
  pixelOf(input, 12, 11) = {0xA0, 0x50, 0x10};
  pixelOf(input, 13, 11) = {0x00, 0xAA, 0x00};  // exactly green: not moved
  std::string why;
  ASSERT_TRUE(writePng(file("in.png").string(), input, why)) << why;

  const Outcome from = run({"from-png", file("in.png").string(), file("dial.4BL").string()});
  ASSERT_EQ(from.status, 0) << from.err;
  // The count is of pixels, not of different colours: two different greens both count under colour
  // 1. Colours that received nothing are not named.
  EXPECT_EQ(from.out,
            "moved 3 pixels to the nearest palette colour: 2 to colour 1 (green), 1 to colour 3 (brown)\n");
  const auto picture = loadPicture(file("dial.4BL").string());
  // loadPicture reports a file it cannot load in this field, so it is checked before the pixels
  // are used.
  ASSERT_FALSE(picture->failure);
  EXPECT_EQ(getPixel(picture->screen, 10, 10), 1);
  EXPECT_EQ(getPixel(picture->screen, 11, 10), 1);
  EXPECT_EQ(getPixel(picture->screen, 12, 11), 3);
  EXPECT_EQ(getPixel(picture->screen, 13, 11), 1);
  // A pixel beside the changed ones, to show that they did not spill over within the byte or into
  // the next.
  EXPECT_EQ(getPixel(picture->screen, 14, 11), 0);
}

TEST_F(DialTool, ScaleEnlargesEveryPixel) {
  writeBytes(file("dial.4BL"), pictureBytes([](GraphicsScreen& s) {
               setPixel(s, 0, 0, 2);
               setPixel(s, 319, 199, 3);
             }));
  // With scale 3, pixel (x, y) fills columns 3x to 3x + 2 and rows 3y to 3y + 2. Pixel (0, 0)
  // therefore ends at column 2, and pixel (319, 199) starts at column 957 and row 597. The checks
  // below look at both sides of these two borders.
  ASSERT_EQ(run({"to-png", file("dial.4BL").string(), file("big.png").string(), "--scale", "3"}).status, 0);
  RgbImage big;
  std::string why;
  ASSERT_TRUE(readPng(file("big.png").string(), big, why)) << why;
  ASSERT_EQ(big.width, 960);
  ASSERT_EQ(big.height, 600);
  EXPECT_EQ(pixelOf(big, 2, 2), paletteColour(2));
  EXPECT_EQ(pixelOf(big, 3, 0), paletteColour(0));
  EXPECT_EQ(pixelOf(big, 957, 597), paletteColour(3));
  EXPECT_EQ(pixelOf(big, 956, 597), paletteColour(0));
}

TEST_F(DialTool, PartOfTheScreenShowsOverAnEmptyScreen) {
  // Pixel row 2 in green, the only row the file fills; a destination
  // outside the screen memory shows nothing at all.
  writeBytes(file("row.4BL"), memoryImage(0xB800, 80, 80, Bytes(80, 0x55)));
  // The two files differ in where they land. Offset 80 of segment 0xB800 is the second row of the
  // even bank, which is pixel row 2, while 0x1000:0 is far below the screen memory. The byte 0x55
  // is 01 four times in bits, so each byte makes four pixels of colour 1.
  writeBytes(file("away.4BL"), memoryImage(0x1000, 0, 80, Bytes(80, 0x55)));
  ASSERT_EQ(run({"to-png", file("row.4BL").string(), file("row.png").string()}).status, 0);
  ASSERT_EQ(run({"to-png", file("away.4BL").string(), file("away.png").string()}).status, 0);
  RgbImage row, away;
  std::string why;
  ASSERT_TRUE(readPng(file("row.png").string(), row, why)) << why;
  ASSERT_TRUE(readPng(file("away.png").string(), away, why)) << why;
  for (int y = 0; y < 4; ++y) {
    // The first, a middle and the last column, so a row filled only in part would be noticed.
    for (const int x : {0, 160, 319}) {
      EXPECT_EQ(pixelOf(row, x, y), paletteColour(y == 2 ? 1 : 0)) << x << "," << y;
      EXPECT_EQ(pixelOf(away, x, y), paletteColour(0)) << x << "," << y;
    }
  }
}

// ------------------------------------------------------------ the checker

struct Finding {
  const char* name;
  // A function, so that a picture is painted only when its case runs.
  std::function<Bytes()> file;
  // What the report's status must be: 1 when a line starts a problem, 0 when the lines only
  // inform.
  int status;
  std::vector<std::string> lines;  // each must appear as a whole line
  std::vector<std::string> parts;  // each must appear within some line
};

// A short name for pictureBytes that keeps the table below readable.
Bytes painted(const std::function<void(GraphicsScreen&)>& paint) {
  return pictureBytes(paint);
}

// The table of pictures and what the checker must say of each: the ring first, then the hands, the
// date line, and the header and data. Neighbouring cases often differ by a few pixels and end with
// different statuses, which pins down where a mark starts to matter. The pixel positions and
// counts belong to the shape of the face, so a change to the face's drawing changes them too.
std::vector<Finding> findings() {
  // The cases built on this copy it into their lambdas with [=]. They run after this function has
  // returned, when a reference to the local would no longer be valid.
  Bytes whole = painted([](GraphicsScreen&) {});
  // The hands are checked at the 720 minutes of twelve hours, so a mark that disturbs one minute
  // position counts 12 times, once an hour. For the header cases, an address is segment * 16 +
  // offset: 0xB000:0x8000 is 0xB8000, the same place as 0xB800:0. With offset 0xFFF0 the first 16
  // of 32 bytes fall beyond the 16384 of the screen, then the offset wraps and the other 16 land
  // at 0 to 15.
  return {
      {"empty picture",
       [=] { return whole; },
       0,
       {"suits the face", "date line: rows 192 to 199 are empty"},
       {}},
      {"ring mark of colour 1",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 64, 50, 1); }); },
       1,
       {"problem: ring: once the face is drawn, 1 of its 9240 pixels are not colour 3, at (64, 50)",
        "ring: 1 pixel of colour 1 at (64, 50); colour 1 bounds the ring fill and keeps what it closes off "
        "unfilled",
        "loads, with 1 problem"},
       {}},
      {"closed outline of colour 1 in the ring",
       [] {
         return painted([](GraphicsScreen& s) {
           // Draws the four sides of a 5 x 5 square at (240, 177), with each corner set twice. The
           // outline has 16 pixels and shuts in 9 that the fill cannot reach, which makes the 25
           // expected below.
           for (int i = 0; i < 5; ++i) {
             for (const int edge : {0, 4}) {
               setPixel(s, 240 + i, 177 + edge, 1);
               setPixel(s, 240 + edge, 177 + i, 1);
             }
           }
         });
       },
       1,
       {},
       {"problem: ring: once the face is drawn, 25 of its 9240 pixels are not colour 3"}},
      // The fill reaches round a run of its own colour that closes nothing off.
      {"colour-3 run at row 60",
       [] {
         return painted([](GraphicsScreen& s) {
           // From 63 to 75 with both ends counted is 13 pixels. The ring stays connected round its
           // other side, so a single cut leaves nothing unreached.
           for (int x = 63; x <= 75; ++x) setPixel(s, x, 60, 3);
         });
       },
       0,
       {"ring: 1 run of colour 3 (13 pixels): x 63 to 75 at y 60; the ring fill does not spread through runs "
        "that already have its colour",
        "ring: once the face is drawn, all of its 9240 pixels are colour 3", "suits the face"},
       {}},
      {"3 x 3 dot of colour 3 in the ring",
       [] {
         return painted([](GraphicsScreen& s) {
           for (int y = 30; y <= 32; ++y) {
             // This dot is used again further down, on the project's own dial and with the clock's
             // whole screen.
             for (int x = 68; x <= 70; ++x) setPixel(s, x, y, 3);
           }
         });
       },
       0,
       {"ring: once the face is drawn, all of its 9240 pixels are colour 3", "suits the face"},
       {}},
      {"colour-3 runs at rows 60 and 140 close off the left part",
       [] {
         return painted([](GraphicsScreen& s) {
           // The first run is the harmless one of the case above. A second cut removes the way
           // round: the stretch between rows 60 and 140 loses its link to the rest, and its 506
           // pixels stay unfilled. The runs have 13 and 14 pixels, 27 together.
           for (int x = 63; x <= 75; ++x) setPixel(s, x, 60, 3);
           for (int x = 63; x <= 76; ++x) setPixel(s, x, 140, 3);
         });
       },
       1,
       {},
       {"ring: 2 runs of colour 3 (27 pixels): x 63 to 75 at y 60, x 63 to 76 at y 140;",
        "problem: ring: once the face is drawn, 506 of its 9240 pixels are not colour 3"}},
      // At 12:00 the minute hand is one pixel wide there: the dot cuts its tip off.
      {"colour-1 dot inside the minute hand's sweep",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 159, 40, 1); }); },
       1,
       {"problem: hands: at 12 of the 720 times the hands show 120 pixels unlike over an empty dial, first "
        "at "
        "12:00",
        "hands: 1 pixel of colour 1 where the minute hand sweeps, at (159, 40); colour 1 stops the minute "
        "hand's fill"},
       {}},
      // Where the hand is wide its fill reaches round the dot.
      {"colour-1 dot the minute hand's fill reaches round",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 168, 31, 1); }); },
       0,
       {"hands: 1 pixel of colour 1 where the minute hand sweeps, at (168, 31); colour 1 stops the minute "
        "hand's fill",
        "hands: at all 720 times the hands show as over an empty dial", "suits the face"},
       {}},
      {"colour 1 on the minute hand's fill point empties the hand",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 159, 74, 1); }); },
       1,
       {},
       {"problem: hands: at ", "first at 12:00",
        "hands: 1 pixel of colour 1 where the minute hand sweeps, at (159, 74)"}},
      {"colour 3 where only the minute hand goes is painted over",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 159, 40, 3); }); },
       0,
       {"suits the face"},
       {}},
      {"colour 3 that cuts the hour hand short",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 160, 64, 3); }); },
       1,
       {"hands: 1 pixel of colour 3 where the hour hand or the hub sweeps, at (160, 64); colour 3 stops the "
        "fill of the hour hand and of the hub"},
       {"problem: hands: at 2 of the 720 times", "first at 12:02"}},
      {"colour 3 in the hour hand's sweep that its fill reaches round",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 159, 70, 3); }); },
       0,
       {"hands: at all 720 times the hands show as over an empty dial", "suits the face"},
       {"hands: 1 pixel of colour 3 where the hour hand or the hub sweeps, at (159, 70)"}},
      {"colour 2 anywhere inside the circle",
       [] {
         return painted([](GraphicsScreen& s) {
           // Colour 1 stops the minute hand's fill and colour 3 those of the hour hand and the
           // hub. Colour 2 stops none of them, so even a line across the middle does no harm.
           for (int x = 100; x <= 220; ++x) setPixel(s, x, 99, 2);
         });
       },
       0,
       {"suits the face"},
       {}},
      {"picture under the blanked date line",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 10, 195, 2); }); },
       1,
       {"problem: date line: 1 pixel in rows 192 to 199 at x 0 to 287, at (10, 195); the date line blanks "
        "them at "
        "start-up"},
       {}},
      {"picture beside the date line",
       [] { return painted([](GraphicsScreen& s) { setPixel(s, 300, 195, 1); }); },
       0,
       {"date line: 1 pixel in rows 192 to 199 at x 288 to 319, beside the date line, which keep the picture",
        "suits the face"},
       {}},
      {"bytes after the data",
       [=] {
         Bytes b = whole;
         // The header still gives the length as 16384, so these 5 bytes lie behind what it
         // announces.
         b.insert(b.end(), 5, 0xEE);
         return b;
       },
       0,
       {"after the data: 5 bytes, which the clock never reads"},
       {}},
      // 16,391 bytes are 128 blocks and 7 bytes: 5 fewer still start the last block.
      {"data ending early within the last block",
       [=] { return Bytes(whole.begin(), whole.end() - 5); },
       1,
       {"problem: data: the file holds only 16379 of them; the clock completes its last 128-byte block with "
        "zeros and reads the missing 5 bytes as 0"},
       {}},
      {"another segment that lands on the screen memory",
       [] { return memoryImage(0xB000, 0x8000, 16384, Bytes(16384, 0)); },
       0,
       {"header: marker 253, segment 0xB000, offset 0x8000, length 16384",
        "screen memory: all 16384 bytes set"},
       {}},
      {"destination outside the screen memory",
       [] { return memoryImage(0x1000, 0, 100, Bytes(100, 0)); },
       1,
       {"problem: outside the screen memory: 100 bytes land, which the clock drops"},
       {"problem: screen memory: no byte lands in it"}},
      {"offset wrapping within the segment",
       [] { return memoryImage(0xB800, 0xFFF0, 32, Bytes(32, 0)); },
       1,
       {"data: 32 bytes to 0xB800:0xFFF0 through 0xB800:0x000F, the offset wrapping to 0",
        "screen memory: 16 of its 16384 bytes set, offsets 0 to 15; pixel rows: 0 whole, 1 in part, 199 "
        "untouched (shown as over an empty screen)",
        "problem: outside the screen memory: 16 bytes land, which the clock drops"},
       {}},
  };
}

// Matches the whole line, so a changed number or ending in the report is noticed.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Matches within a line, for cases that leave the rest of the text open. It also searches a case's
// own expected lines, not only a report.
bool hasPart(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != l.npos; });
}

TEST_F(DialTool, CheckerFindsWhatThePictureMeansForTheClock) {
  for (const Finding& f : findings()) {
    SCOPED_TRACE(f.name);
    // Each case writes over the same file, so the picture also passes through the loader as it
    // would from disk.
    writeBytes(file("dial.4BL"), f.file());
    const CheckReport report = checkPicture(*loadPicture(file("dial.4BL").string()));
    // The whole report is joined here so that a failed expectation can show it.
    std::string all;
    for (const std::string& l : report.lines) all += l + "\n";
    EXPECT_EQ(report.status(), f.status) << all;
    for (const std::string& l : f.lines) EXPECT_TRUE(hasLine(report.lines, l)) << l << "\nin:\n" << all;
    for (const std::string& p : f.parts) EXPECT_TRUE(hasPart(report.lines, p)) << p << "\nin:\n" << all;
    // Holds both ways: status 1 needs a problem line, and a report with status 0 must not contain
    // one. A case thus cannot pass with a problem it does not mention.
    EXPECT_EQ(hasPart(report.lines, "problem: "), f.status == 1) << all;
    // Only a case that names the first time the hands show otherwise has one.
    EXPECT_EQ(hasPart(report.lines, "problem: hands: at "),
              hasPart(f.lines, "first at ") || hasPart(f.parts, "first at "))
        << all;
  }
}

// The screen the clock shows at start with a picture file.
std::vector<std::uint8_t> clockScreen(const Bytes& picture) {
  // The moment is fixed, so two calls draw the same hands and date, and a difference between their
  // screens can come only from the picture.
  ScriptedHost host(LocalMoment::at(2026, 12, 22, 10, 9, 0));
  host.setFile(std::string(dialPictureName), picture);
  // The clock would otherwise go on running. The host ends it by throwing Stop, which is the
  // expected end and is caught below; what was drawn until then stays in the program's screen.
  host.stopAtWait(1);
  auto program = std::make_unique<ClockProgram>();
  try {
    runClock(*program, host);
  } catch (const ScriptedHost::Stop&) {
  }
  // The pixels are copied out, as the program and its screen are gone once the function returns.
  return {program->screen.pixelStore.begin(), program->screen.pixelStore.end()};
}

// Compares the checker's judgement with what the clock really draws. A dot in the ring's own fill
// colour is changed in the file but vanishes once the face is drawn, so the checker has to accept
// it.
TEST_F(DialTool, ABrownDotInTheRingShowsAsOurDialDoesAndSuitsTheFace) {
  const Bytes ours = readBytes(DIALCLOCK_DIAL_PICTURE);
  const auto picture = loadPicture(DIALCLOCK_DIAL_PICTURE);
  ASSERT_FALSE(picture->failure);
  for (int y = 30; y <= 32; ++y) {
    for (int x = 68; x <= 70; ++x) setPixel(picture->screen, x, y, 3);
  }
  const Bytes dotted = screenMemoryImage(picture->screen);
  // Makes sure the dot changed the file. If the dial already had colour 3 there, the equal screens
  // below would prove nothing.
  ASSERT_NE(dotted, ours);
  ASSERT_EQ(clockScreen(dotted), clockScreen(ours));

  writeBytes(file("dotted.4BL"), dotted);
  const Outcome checked = run({"check", file("dotted.4BL").string()});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out.find("problem:"), std::string::npos) << checked.out;
}

// The cases above call the checker within this process. Here the built tool runs, so the way from
// the report's status to the exit status and the printed lines is covered too.
TEST_F(DialTool, CheckExitsWithTheFindingsStatus) {
  writeBytes(file("good.4BL"), pictureBytes([](GraphicsScreen&) {}));
  writeBytes(file("ring.4BL"), pictureBytes([](GraphicsScreen& s) { setPixel(s, 64, 50, 1); }));
  const Outcome good = run({"check", file("good.4BL").string()});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.err, "");
  const Outcome ring = run({"check", file("ring.4BL").string()});
  EXPECT_EQ(ring.status, 1) << ring.out << ring.err;
  EXPECT_NE(ring.out.find("problem: ring: once the face is drawn, 1 of its 9240 pixels are not colour 3"),
            std::string::npos)
      << ring.out;
}

TEST(DialZones, FollowTheFaceAndTheHands) {
  const FaceZones& z = faceZones();
  // The same 9240 that the ring messages above name as the ring's size.
  EXPECT_EQ(z.ring.count(), 9240U);
  // The triangles drawn hand by hand cover what the clock's own drawing of
  // the hands covers at the 720 times.
  EXPECT_EQ(z.minuteSweep | z.hourSweep, z.handsSweep);
  // No pixel belongs to both zones, so a mark in the picture is judged by the rules of the ring or
  // by those of the hands, not by both.
  EXPECT_TRUE((z.ring & z.handsSweep).none());
  // The minute hand's tips reach x 74 to 244 and y 24 to 174.
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      if (!z.handsSweep.test(pixelIndex(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // The limits lie evenly round (159, 99): 85 pixels to the left and right, 75 up and down.
  EXPECT_EQ(left, 74);
  EXPECT_EQ(right, 244);
  EXPECT_EQ(top, 24);
  EXPECT_EQ(bottom, 174);
  EXPECT_TRUE(z.hourSweep.test(pixelIndex(159, 59)));  // the hour hand's tip at 12:00
  // Above the hour hand's tip only the minute hand passes. That is why the table above accepts
  // colour 3 at (159, 40) but not colour 1.
  EXPECT_FALSE(z.hourSweep.test(pixelIndex(159, 40)));
  EXPECT_TRUE(z.minuteSweep.test(pixelIndex(159, 40)));
}

// ------------------------------------------------------- what the clock refuses

TEST_F(DialTool, RefusedFilesGiveTheClocksStatusAndMessage) {
  // The lambdas below may hold this by reference, as they all run before the test ends.
  const Bytes whole = pictureBytes([](GraphicsScreen&) {});
  struct Case {
    const char* name;
    // Puts the bad file on disk for the built tool, while the member below gives the scripted host
    // the same situation. The two must match, since the clock's answer to the second is what the
    // tool must say about the first.
    std::function<void(const fs::path&)> make;  // nothing for no file
    std::function<void(ScriptedHost&)> asTheClockSeesIt;
    // The exit status of check, which differs from case to case; to-png answers each of them with
    // 1.
    int status;
    // Why it cannot be opened, for check's line that names it.
    const char* reason = nullptr;
  };
  const std::string name(dialPictureName);
  // The file cut to 1000 bytes ends in its eighth 128-byte block, which could be completed to 1024
  // at most, far short of the 16391 needed. It is therefore refused, unlike the picture in the
  // table above that lacks only 5 bytes of its last block.
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, [](ScriptedHost&) {}, 53, "No such file or directory"},
      {"wrong marker",
       [&](const fs::path& p) {
         Bytes b = whole;
         // The first byte is the marker, which is 253 in a valid file. The rest stays valid, so
         // only the marker can be the cause.
         b[0] = 254;
         writeBytes(p, b);
       },
       [&](ScriptedHost& h) {
         Bytes b = whole;
         b[0] = 254;
         h.setFile(name, b);
       },
       54},
      {"data ending early",
       [&](const fs::path& p) { writeBytes(p, Bytes(whole.begin(), whole.begin() + 1000)); },
       [&](ScriptedHost& h) { h.setFile(name, Bytes(whole.begin(), whole.begin() + 1000)); }, 62},
      {"empty file", [](const fs::path& p) { writeBytes(p, {}); },
       [&](ScriptedHost& h) { h.setFile(name, {}); }, 62},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       [&](ScriptedHost& h) { h.setFileError(name, FileError::MediaError); }, 72, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path picture = file("dial.4BL");
    // The case before may have left a file here, and the first case needs none. remove_all also
    // takes a folder.
    fs::remove_all(picture);
    c.make(picture);
    const std::string expected = clockLine(c.asTheClockSeesIt);
    // An empty text is found in every string, so the searches below would pass without meaning
    // anything.
    ASSERT_NE(expected, "");

    const Outcome checked = run({"check", picture.string()});
    EXPECT_EQ(checked.status, c.status) << checked.out;
    // Compared in full, so an extra line on the error output fails the test as well.
    EXPECT_EQ(checked.err,
              expected + "\n" +
                  (c.reason != nullptr ? "dialclock-dial: " + picture.string() + ": " + c.reason + "\n"
                                       : std::string()));
    EXPECT_NE(checked.out.find("refused: the clock ends at start-up with " + expected), std::string::npos)
        << checked.out;

    // to-png says so too, and leaves nothing behind.
    const std::vector<std::string> before = names();
    const Outcome shown = run({"to-png", picture.string(), file("out.png").string()});
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.err.find(expected), std::string::npos) << shown.err;
    // Neither the picture asked for nor a half-written or temporary file may remain.
    EXPECT_EQ(names(), before);
  }
}

TEST_F(DialTool, OurOwnDialSuitsTheFace) {
  const std::string ours = DIALCLOCK_DIAL_PICTURE;
  const Outcome checked = run({"check", ours});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.err, "");
  // The line breaks on both sides make this a whole line of its own, with other findings before
  // it.
  EXPECT_NE(checked.out.find("\nsuits the face\n"), std::string::npos) << checked.out;

  // It keeps colours 1 and 3 out of all the hands sweep, not only where they
  // would stop a fill, and to-png and from-png give it back byte for byte.
  const auto picture = loadPicture(ours);
  ASSERT_FALSE(picture->failure);
  // Counts pixels of the two colours that can stop a hand's fill. This asks more than the checker,
  // which accepts such a pixel when the fill reaches round it.
  std::size_t stoppers = 0;
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      const int c = getPixel(picture->screen, x, y);
      if (faceZones().handsSweep.test(pixelIndex(x, y)) && (c == 1 || c == 3)) ++stoppers;
    }
  }
  EXPECT_EQ(stoppers, 0U);
  ASSERT_EQ(run({"to-png", ours, file("ours.png").string()}).status, 0);
  ASSERT_EQ(run({"from-png", file("ours.png").string(), file("ours.4BL").string()}).status, 0);
  // This holds only if the dial has the header that from-png writes.
  EXPECT_EQ(readBytes(file("ours.4BL")), readBytes(ours));
}

// ------------------------------------------------------ bad input and usage

TEST_F(DialTool, BadInputIsRefusedAndLeavesNothingBehind) {
  writeBytes(file("text.png"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  std::string why;
  // A valid PNG with its 10 * 10 = 100 pixels, so it can be refused for its size alone.
  ASSERT_TRUE(writePng(file("small.png").string(), RgbImage{10, 10, std::vector<Rgb>(100)}, why)) << why;
  // A good picture, so the to-png case can fail only at its output path.
  writeBytes(file("dial.4BL"), pictureBytes([](GraphicsScreen&) {}));
  // Opening a pipe without a writer can block for good. Should the tool wait on it, the time limit
  // in run() ends it and the status check fails.
  ASSERT_EQ(::mkfifo(file("pipe.png").c_str(), 0600), 0);  // no one writes it
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"from-png", file("text.png").string(), file("out.4BL").string()}, "text.png: not a PNG file"},
      {{"from-png", file("small.png").string(), file("out.4BL").string()},
       "small.png: 10 x 10 pixels, not 320 x 200"},
      {{"from-png", file("none.png").string(), file("out.4BL").string()},
       "cannot open " + file("none.png").string() + ": no such file"},
      {{"from-png", dir_.string(), file("out.4BL").string()},
       "cannot open " + dir_.string() + ": not a readable"},
      // Read as the clock reads its dial: a pipe must deliver within 2 s.
      {{"from-png", file("pipe.png").string(), file("out.4BL").string()},
       "cannot read " + file("pipe.png").string() + ": not ready"},
      {{"to-png", file("dial.4BL").string(), file("no/such/folder/out.png").string()}, "cannot write"},
  };
  // Taken once all the inputs exist, so they count as present and only a new file makes a
  // difference.
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome r = run(c.args);
    // A file that cannot be used gives 1; a wrong command line gives 2, as the next test shows.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(names(), before);
  }
}

TEST_F(DialTool, UsageErrorsAndHelp) {
  writeBytes(file("dial.4BL"), pictureBytes([](GraphicsScreen& s) { setPixel(s, 5, 5, 2); }));
  std::string why;
  ASSERT_TRUE(writePng(file("in.png").string(), paletteImage([](int, int) { return 2; }), why)) << why;
  // Both inputs are kept as they are now, to be compared after all the wrong calls have run.
  const Bytes dial = readBytes(file("dial.4BL"));
  const Bytes png = readBytes(file("in.png"));
  // The calls that name an output use x.png or x.4BL, or the input itself. The list of names at
  // the end shows the first kind, the two byte comparisons the second.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"paint"},
      {"check"},
      {"check", file("dial.4BL").string(), file("in.png").string()},
      {"to-png", file("dial.4BL").string(), file("x.png").string(), "--scale", "0"},
      {"to-png", file("dial.4BL").string(), file("x.png").string(), "--scale"},
      {"from-png", file("in.png").string(), file("x.4BL").string(), "--scale", "2"},
      {"check", "--verbose", file("dial.4BL").string()},
      // Neither verb writes over its own input.
      {"to-png", file("dial.4BL").string(), file("dial.4BL").string()},
      {"from-png", file("in.png").string(), file("in.png").string()},
  };
  for (const auto& args : bad) {
    const Outcome r = run(args);
    // The first case has no arguments at all, so args[0] may not be read for its message.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << " " << r.err;
    // rfind with position 0 looks only at the start, so this asks whether the text begins with the
    // tool's name.
    EXPECT_EQ(r.err.rfind("dialclock-dial: ", 0), 0U) << r.err;
    // The first line break must also be the last character. An empty text would pass here, as both
    // sides would then be the largest size value, but the check above has already failed it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  EXPECT_EQ(readBytes(file("dial.4BL")), dial);
  EXPECT_EQ(readBytes(file("in.png")), png);
  EXPECT_EQ(names(), (std::vector<std::string>{"dial.4BL", "in.png"}));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"to-png", "--help"}, {"from-png", "--help"}, {"check", "--help"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    // Help for a verb must name that verb right after the tool's name. For --help alone nothing is
    // added, so any usage line of the tool fits.
    EXPECT_EQ(r.out.rfind("Usage: dialclock-dial " + (args.size() > 1 ? args[0] : std::string()), 0), 0U)
        << r.out;
  }
}

}  // namespace
}  // namespace dialclock::dial
