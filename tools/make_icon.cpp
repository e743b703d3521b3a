// Draws the clock's icon from the clock itself: the clock program runs on a
// simulated machine at ten past ten with our dial picture, and the framed
// face is cut out of its screen, shown in the 4:3 shape of the original
// display and scaled down by area into a square with clear sides.
//   dialclock-make-icon DIAL.4BL FOLDER SIZE...
// writes FOLDER/SIZExSIZE/apps/dialclock.png for each size;
//   dialclock-make-icon --argb FILE DIAL.4BL SIZE...
// writes the sizes into FILE as the numbers of an X window's icon property
// (width, height, then each pixel as 0xAARRGGBB), for a C++ initialiser.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "arguments.hpp"
#include "host/scripted_host.hpp"
#include "output_file.hpp"
#include "png_file.hpp"
#include "system/dial_file.hpp"

namespace {

using namespace dialclock;

// The frame around the face, with its green border; right and bottom just
// past it.
constexpr int frameLeft = faceFrame.left, frameTop = faceFrame.top, frameRight = faceFrame.right + 1,
              frameBottom = faceFrame.bottom + 1;
// A pixel of the 320 x 200 screen shown at 4:3 is 1.2 times as high as wide.
constexpr double pixelHeight = 1.2;

class IconHost final : public ScriptedHost {
 public:
  explicit IconHost(std::string dial)
      : ScriptedHost(LocalMoment::at(2026, 12, 22, 10, 10, 0)), dial_(std::move(dial)) {}
  std::unique_ptr<InputFile> openFile(std::string_view, FileError& error) override {
    return openFileAt(dial_, error);
  }

 private:
  std::string dial_;
};

// How much of the source span [from, to) each source pixel lo <= i < hi
// covers, as (i, weight) pairs.
std::vector<std::pair<int, double>> coverage(double from, double to, int lo, int hi) {
  std::vector<std::pair<int, double>> parts;
  for (int i = std::max(lo, static_cast<int>(from)); i < hi && i < to; ++i) {
    const double overlap = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
    if (overlap > 0) parts.emplace_back(i, overlap);
  }
  return parts;
}

// The face in a size x size square: colours by area, alpha by how much of
// each pixel the face covers.
void drawIcon(const RgbImage& screen, int size, RgbImage& icon, std::vector<std::uint8_t>& alpha) {
  const double frameWidth = frameRight - frameLeft;
  const double frameHeight = (frameBottom - frameTop) * pixelHeight;
  const double scale = size / std::max(frameWidth, frameHeight);  // icon pixels per shown unit
  const double left = (size - frameWidth * scale) / 2;
  const double top = (size - frameHeight * scale) / 2;
  icon = RgbImage{size, size, {}};
  alpha.clear();
  for (int j = 0; j < size; ++j) {
    const auto rows = coverage(frameTop + (j - top) / (scale * pixelHeight),
                               frameTop + (j + 1 - top) / (scale * pixelHeight), frameTop, frameBottom);
    for (int i = 0; i < size; ++i) {
      const auto columns =
          coverage(frameLeft + (i - left) / scale, frameLeft + (i + 1 - left) / scale, frameLeft, frameRight);
      double r = 0, g = 0, b = 0, covered = 0;
      for (const auto& [y, wy] : rows) {
        for (const auto& [x, wx] : columns) {
          const Rgb c =
              screen.pixels[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * screen.width + x)];
          const double w = wx * wy;
          r += w * c.r;
          g += w * c.g;
          b += w * c.b;
          covered += w;
        }
      }
      // The share of the icon pixel's own area that the face covers.
      const double area = 1 / (scale * scale * pixelHeight);
      const auto channel = [&](double v) {
        return static_cast<std::uint8_t>(covered > 0 ? std::clamp(v / covered + 0.5, 0.0, 255.0) : 0);
      };
      icon.pixels.push_back(Rgb{channel(r), channel(g), channel(b)});
      alpha.push_back(static_cast<std::uint8_t>(std::clamp(covered / area * 255 + 0.5, 0.0, 255.0)));
    }
  }
}

// The icon's pixels as the numbers an X window's icon property holds.
void appendArgb(const RgbImage& icon, const std::vector<std::uint8_t>& alpha, std::string& out) {
  out += std::to_string(icon.width) + ", " + std::to_string(icon.height) + ",\n";
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    const Rgb c = icon.pixels[i];
    const std::uint32_t argb =
        (std::uint32_t{alpha[i]} << 24) | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
    std::array<char, 16> number{};
    std::snprintf(number.data(), number.size(), "0x%08X,", argb);
    out += number.data();
    out += (i + 1) % 8 == 0 ? "\n" : " ";
  }
}

int run(int argc, char** argv) {
  const bool argb = argc > 1 && std::string_view(argv[1]) == "--argb";
  const int shift = argb ? 1 : 0;  // the arguments after the option
  if (argc - shift < 4) {
    std::cerr << "Usage: dialclock-make-icon DIAL.4BL FOLDER SIZE...\n"
                 "       dialclock-make-icon --argb FILE DIAL.4BL SIZE...\n";
    return 2;
  }
  // With --argb the file comes first.
  const std::string dial = argb ? argv[3] : argv[1];
  const std::string place = argv[2];  // the file, or the folder
  IconHost host(dial);
  host.stopAtWait(1);
  static ClockProgram program;
  try {
    const int status = runClock(program, host);
    std::cerr << "dialclock-make-icon: the clock ended with " << status << '\n';
    return 1;
  } catch (const ScriptedHost::Stop&) {
  }
  const RgbImage screen = screenImage(program.screen, 1);
  std::string numbers = "// Drawn by dialclock-make-icon.\n";
  for (int i = 3 + shift; i < argc; ++i) {
    const auto size = parseCount(argv[i], 16, 1024);
    if (!size) {
      std::cerr << "dialclock-make-icon: not a size: " << argv[i] << '\n';
      return 2;
    }
    RgbImage icon;
    std::vector<std::uint8_t> alpha;
    drawIcon(screen, *size, icon, alpha);
    if (argb) {
      appendArgb(icon, alpha, numbers);
      continue;
    }
    const std::string name = std::to_string(*size) + "x" + std::to_string(*size);
    const std::filesystem::path folder = std::filesystem::path(place) / name / "apps";
    std::filesystem::create_directories(folder);
    std::string why;
    if (!writePng((folder / "dialclock.png").string(), icon, why, &alpha)) {
      std::cerr << "dialclock-make-icon: " << why << '\n';
      return 1;
    }
  }
  if (argb) {
    std::string why;
    if (!writeOutputFile(
            place, std::span(reinterpret_cast<const std::uint8_t*>(numbers.data()), numbers.size()), why)) {
      std::cerr << "dialclock-make-icon: " << why << '\n';
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("dialclock-make-icon", [&] { return run(argc, argv); });
}
