// dialclock-dial: makes and checks dial pictures. to-png shows what a
// picture file puts on the screen, from-png makes one from a PNG, and check
// tells what the clock will make of one.
#include <array>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "arguments.hpp"
#include "dial_check.hpp"
#include "dial_picture.hpp"
#include "output_file.hpp"
#include "png_file.hpp"
#include "programs/command_line.hpp"
#include "system/dial_file.hpp"

namespace {

using namespace dialclock;
using namespace dialclock::dial;

constexpr std::string_view program = "dialclock-dial";

constexpr std::string_view usage =
    R"(Usage: dialclock-dial to-png FILE.4BL OUT.png [--scale N]
       dialclock-dial from-png IN.png OUT.4BL
       dialclock-dial check FILE.4BL
       dialclock-dial VERB --help
       dialclock-dial --version

Makes and checks dial pictures for the clock: memory image files such as
ZORLEK.4BL, loaded into the screen memory before the face is drawn over them.

  to-png    the picture a file puts on the screen, as a PNG
  from-png  a 320 x 200 PNG as a picture file
  check     what the clock will make of a picture file

Colours: 0 blue 0000AA (the background), 1 green 00AA00, 2 red AA0000,
3 brown AA5500.

Exit status: 0 done, 1 bad input or output that cannot be written, 2 bad
usage; check has its own (see 'dialclock-dial check --help').
)";

constexpr std::string_view toPngUsage =
    R"(Usage: dialclock-dial to-png FILE.4BL OUT.png [--scale N]

Loads FILE.4BL as the clock loads its dial picture and writes the screen it
leaves as a 320 x 200 indexed PNG with the four colours: 0 blue 0000AA, 1 green
00AA00, 2 red AA0000, 3 brown AA5500. A file that fills only part of the screen
memory, or names a destination outside it, shows what it puts there over an
empty (blue) screen.

  --scale N   enlarge each pixel N times (1 to 16, default 1)
  --help      show this text

Exit status: 0 written, 1 when the clock refuses the file or OUT.png cannot be
written (nothing is left behind), 2 bad usage.
)";

constexpr std::string_view fromPngUsage =
    R"(Usage: dialclock-dial from-png IN.png OUT.4BL

Turns a 320 x 200 PNG (indexed, grey, RGB or RGBA; alpha is ignored) into a
dial picture file: marker 253, segment 0xB800, offset 0, length 16384, then the
screen memory in its two banks (even rows, then odd rows). A pixel of one of the
four colours keeps it exactly: 0 blue 0000AA, 1 green 00AA00, 2 red AA0000,
3 brown AA5500. Any other colour becomes the nearest of them, and the tool says
how many pixels it moved to each.

  --help      show this text

Exit status: 0 written, 1 when IN.png is not a 320 x 200 PNG or OUT.4BL cannot
be written (nothing is left behind), 2 bad usage.
)";

constexpr std::string_view checkUsage =
    R"(Usage: dialclock-dial check FILE.4BL

Loads FILE.4BL as the clock loads its dial picture, draws the face over it and
the hands at all 720 times, and reports in plain lines: the header, where the
data land, the bytes after them, and what the picture means for the clock.
Lines that begin with "problem:" name what keeps the picture from suiting the
face:

  - a part of the ring between frame and circle that does not end in colour 3:
    colour 1 there bounds the ring fill, so what it closes off stays unfilled,
    and the fill does not spread through runs of colour 3;
  - hands that show otherwise than over an empty dial at one of the 720 times:
    colour 1 where the minute hand sweeps, colour 3 where the hour hand or the
    hub sweeps can stop that hand's fill, so the hand shows partly empty;
  - anything at x 0 to 287 of rows 192 to 199: the date line blanks it;
  - data that end early or land outside the screen memory.

Such colours that the fills reach round are listed too, but are no problem:
the verdict follows from what the clock shows.

  --help      show this text

Exit status: 0 the picture suits the face, 1 it loads but has problems (or the
report cannot be written), 2 bad usage; for a file the clock refuses, the
clock's own status (53 no file, 54 not a memory image, 62 the data end early,
70 to 72 read faults, 7 a fill that runs out of memory) with the clock's own
message on standard error.
)";

// Every usage mistake in this tool leaves through here, which puts the tool's name to the message;
// the callers return the result as the exit status.
int badUsage(const std::string& why) {
  return usageError(program, why);
}

// For trouble with the input or output rather than with the command line: the reason goes to
// standard error and the status is 1, where bad usage gives 2.
int failed(const std::string& why) {
  std::cerr << program << ": " << why << '\n';
  return 1;
}

// What run hands to a verb once the options are parsed: files holds the operands after the verb,
// and scale keeps 1 unless to-png was given another value.
struct Arguments {
  std::vector<std::string> files;
  int scale = 1;
  bool help = false;
};

// Writes status only when it returns false, so a caller returns status at once then and ignores it
// otherwise. With two files wanted, one gives "missing file name" and three give "too many file
// names".
bool checkFileCount(const Arguments& a, std::size_t wanted, int& status) {
  if (a.files.size() == wanted) return true;
  status = badUsage(a.files.size() < wanted ? "missing file name" : "too many file names");
  return false;
}

// Help is answered before the files are counted, so 'to-png --help' works with no file names. The
// other two verbs keep the same order.
int toPng(const Arguments& a) {
  int status = 0;
  if (a.help) {
    std::cout << toPngUsage;
    return 0;
  }
  if (!checkFileCount(a, 2, status)) return status;
  const std::string& in = a.files[0];
  const std::string& out = a.files[1];
  // Tested before anything is loaded or written, since writing the PNG over its own source would
  // destroy the picture.
  if (sameFile(in, out)) return badUsage("OUT.png must not overwrite " + in);

  const auto picture = loadPicture(in);
  // A refused file writes no PNG, even though the screen may hold a part of the picture. Data that
  // end early therefore give status 1 here, while check goes on to report on them.
  if (picture->failure) {
    return failed(in + ": the clock refuses it: " + std::string(failureLine(*picture->failure).view()));
  }
  std::vector<std::uint8_t> png;
  std::string why;
  // The order matters: the output is touched only after the encoding has succeeded, and why then
  // holds the reason of whichever step failed first.
  if (!encodeIndexedPng(picture->screen, a.scale, png, why) || !writeOutputFile(out, png, why)) {
    return failed(why);
  }
  return 0;
}

// Reads the whole PNG, decodes it, maps it to the four colours and writes the memory image. Each
// step runs only if the one before succeeded, so a bad PNG never reaches the output file.
int fromPng(const Arguments& a) {
  int status = 0;
  if (a.help) {
    std::cout << fromPngUsage;
    return 0;
  }
  if (!checkFileCount(a, 2, status)) return status;
  const std::string& in = a.files[0];
  const std::string& out = a.files[1];
  if (sameFile(in, out)) return badUsage("OUT.4BL must not overwrite " + in);

  // A 320 x 200 picture takes far less than this in any PNG form.
  constexpr std::size_t maxPngBytes = 16U << 20;
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!readWholeFile(in, maxPngBytes, bytes, why)) return failed(why);
  RgbImage image;
  // The expected size goes to the reader because mapToPalette needs exactly 320 x 200 pixels; a
  // PNG of another size ends here with the input's name before the reason.
  if (!readPngBytes(bytes, image, why, PngSize{pictureWidth, pictureHeight})) return failed(in + ": " + why);
  const PaletteMapping mapping = mapToPalette(image);
  if (!writeOutputFile(out, screenMemoryImage(*mapping.screen), why)) return failed(why);
  // The summary comes after the write, so it appears only for a file that was really made. It is
  // empty when each pixel already had one of the four colours, and then nothing is printed.
  const std::string moved = movedSummary(mapping);
  if (!moved.empty()) std::cout << moved << '\n';
  return 0;
}

int check(const Arguments& a) {
  int status = 0;
  if (a.help) {
    std::cout << checkUsage;
    return 0;
  }
  if (!checkFileCount(a, 1, status)) return status;
  const auto picture = loadPicture(a.files[0]);
  // Unlike to-png, a failed load is not turned away here: the whole LoadedPicture goes to
  // checkPicture, whose report supplies both the lines and the exit status.
  const CheckReport report = checkPicture(*picture);
  for (const std::string& line : report.lines) std::cout << line << '\n';
  // Standard output is buffered, so without this flush the failure lines on standard error could
  // appear ahead of the report when both go to one terminal.
  std::cout.flush();
  if (report.failure) std::cerr << failureLine(*report.failure).view() << '\n';
  // openErrno stays 0 unless the open itself failed, so this second line, with the file's name and
  // the reason, is not added for a file that opened but was refused later.
  if (picture->openErrno != 0) std::cerr << fileRefusalLine(program, a.files[0], picture->openErrno) << '\n';
  return report.status();
}

// Parses the line, settles the requests that need no verb, checks the verb, then fills Arguments
// and passes it on. The version request comes first, so it wins over --help and over any verb,
// known or not.
int run(int argc, char** argv) {
  static constexpr std::array<OptionSpec, 3> specs{
      {{"help", false, 'h'}, {"version", false}, {"scale", true}}};
  const CommandLine line(argc, argv, specs);
  if (!line.error().empty()) return badUsage(line.error());
  if (line.has("version")) {
    std::cout << program << " " DIALCLOCK_VERSION "\n";
    return 0;
  }
  const std::vector<std::string>& words = line.operands();
  const std::string verb = words.empty() ? std::string() : words.front();
  if (verb != "to-png" && verb != "from-png" && verb != "check") {
    // Reached only without a known verb, so the general text appears for a bare --help, for
    // 'help', and for an unknown verb with --help. A known verb with --help gets its own text
    // further on.
    if (line.has("help") || verb == "help") {
      std::cout << usage;
      return 0;
    }
    if (verb.empty()) return badUsage("a verb is required: to-png, from-png or check");
    return badUsage("unknown verb '" + verb + "'");
  }
  Arguments a;
  // Skipping the first word is valid because the verb test above has shown that there is one: for
  // 'to-png A B' files becomes A and B.
  a.files.assign(words.begin() + 1, words.end());
  a.help = line.has("help");
  // With --help the scale is not looked at, so a wrong value or a verb that takes no scale does
  // not keep the help text from showing.
  if (line.has("scale") && !a.help) {
    if (verb != "to-png") return badUsage("option '--scale' is for to-png only");
    const std::string value = line.value("scale");
    // Both limits are allowed, so 1 and 16 pass while 0 and 17 are bad usage. The limit also
    // bounds the PNG at 5120 x 3200 pixels.
    const auto n = parseCount(value, 1, 16);
    if (!n) return badUsage("--scale wants a whole number from 1 to 16, not '" + value + "'");
    a.scale = *n;
  }
  if (verb == "to-png") return toPng(a);
  if (verb == "from-png") return fromPng(a);
  return check(a);
}

}  // namespace

int main(int argc, char** argv) {
  return runTool(program, [&] { return run(argc, argv); });
}
