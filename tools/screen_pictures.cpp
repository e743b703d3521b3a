// The screen as an RGB picture, and pictures in any colours mapped onto the
// clock's four: no PNG library and no file, so that the web page runs them
// too.
#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "dial_picture.hpp"
#include "png_file.hpp"

namespace dialclock {

RgbImage screenImage(const GraphicsScreen& screen, int scale) {
  const int w = screen.mode == ScreenMode::TwoColour ? 640 : 320;
  const int h = 200;
  const std::array<Rgb, 4> colours = shownColours(screen);
  RgbImage image;
  image.width = w * scale;
  image.height = h * scale;
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Dividing whole numbers repeats each screen pixel across and down: at scale 3, columns 3 to
      // 5 show screen column 1.
      const int colour = getPixel(screen, x / scale, y / scale);
      image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                   static_cast<std::size_t>(x)] = colours[static_cast<std::size_t>(colour)];
    }
  }
  return image;
}

}  // namespace dialclock

namespace dialclock::dial {

// The mode and colours set here must stay those of paletteColour, or nearestColour would measure
// against other colours than the screen shows.
void prepareScreen(GraphicsScreen& screen) {
  setMode(screen, 1);
  setColours(screen, 1, 0);
  clearScreen(screen);
}

Rgb paletteColour(int colour) {
  // Worked out on the first call and kept; the screen is needed only to ask for its four colours
  // and is released straight after.
  static const std::array<Rgb, 4> colours = [] {
    const auto screen = std::make_unique<GraphicsScreen>();  // too large for a small stack
    setMode(*screen, 1);
    setColours(*screen, 1, 0);
    return shownColours(*screen);
  }();
  // The mask keeps the index within the table: 5 gives 1.
  return colours[static_cast<std::size_t>(colour & 3)];
}

const char* colourName(int colour) {
  static constexpr std::array<const char*, 4> names{"blue", "green", "red", "brown"};
  return names[static_cast<std::size_t>(colour & 3)];
}

// Compares squared distances in RGB, which order the colours as the distances themselves would:
// differences of 10, 0 and 5 give 125. The largest, 3 x 255 x 255 = 195075, fits a long.
int nearestColour(Rgb c) {
  int best = 0;
  long bestDistance = -1;
  for (int colour = 0; colour < 4; ++colour) {
    const Rgb p = paletteColour(colour);
    const long dr = long{c.r} - long{p.r};
    const long dg = long{c.g} - long{p.g};
    const long db = long{c.b} - long{p.b};
    const long distance = dr * dr + dg * dg + db * db;
    // The negative start lets colour 0 in; after that only a strictly smaller distance wins, so a
    // tie goes to the lower number.
    if (bestDistance < 0 || distance < bestDistance) {
      best = colour;
      bestDistance = distance;
    }
  }
  return best;
}

// The image must be at least pictureWidth x pictureHeight, which is not checked here;
// dialclock_dial_from_pixels refuses other sizes first.
PaletteMapping mapToPalette(const RgbImage& image) {
  PaletteMapping mapping;
  mapping.screen = std::make_unique<GraphicsScreen>();
  prepareScreen(*mapping.screen);
  for (int y = 0; y < pictureHeight; ++y) {
    for (int x = 0; x < pictureWidth; ++x) {
      const Rgb c = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                 static_cast<std::size_t>(x)];
      const int colour = nearestColour(c);
      // Counted under the colour a pixel moves to; a pixel that already has a palette colour is
      // not counted.
      if (paletteColour(colour) != c) ++mapping.moved[static_cast<std::size_t>(colour)];
      setPixel(*mapping.screen, x, y, colour);
    }
  }
  return mapping;
}

// Empty when no pixel moved. Counts of 0, 3, 0 and 1 are listed as "3 to colour 1 (green), 1 to
// colour 3 (brown)", leaving out the zeros.
std::string movedSummary(const PaletteMapping& mapping) {
  std::string line;
  if (mapping.movedTotal() == 0) return line;
  line = "moved " + std::to_string(mapping.movedTotal()) +
         (mapping.movedTotal() == 1 ? " pixel" : " pixels") + " to the nearest palette colour:";
  bool first = true;
  for (int colour = 0; colour < 4; ++colour) {
    const std::size_t n = mapping.moved[static_cast<std::size_t>(colour)];
    if (n == 0) continue;
    line += std::string(first ? " " : ", ") + std::to_string(n) + " to colour " + std::to_string(colour) +
            " (" + colourName(colour) + ")";
    first = false;
  }
  return line;
}

}  // namespace dialclock::dial
