// Any bytes as the PNG that dialclock-dial from-png converts: decoded and
// mapped onto the four colours, or refused with a reason, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "dial_picture.hpp"
#include "png_file.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): libFuzzer calls its entry point by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  dialclock::RgbImage image;
  std::string why;
  const dialclock::PngSize picture{dialclock::dial::pictureWidth, dialclock::dial::pictureHeight};
  if (!dialclock::readPngBytes(bytes, image, why, picture)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (image.width != picture.width || image.height != picture.height ||
      image.pixels.size() !=
          static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    std::abort();
  }
  const dialclock::dial::PaletteMapping mapped = dialclock::dial::mapToPalette(image);
  if (dialclock::screenMemoryImage(*mapped.screen).size() != 7 + 16384) std::abort();
  return 0;
}
