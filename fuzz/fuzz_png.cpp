// Any bytes as the PNG that dialclock-dial from-png converts: decoded and
// mapped onto the four colours, or refused with a reason, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dial_picture.hpp"
#include "png_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  dialclock::RgbImage image;
  std::string why;
  if (!dialclock::readPngBytes(bytes, image, why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    std::abort();
  }
  if (image.width == dialclock::dial::pictureWidth && image.height == dialclock::dial::pictureHeight) {
    const dialclock::dial::PaletteMapping mapped = dialclock::dial::mapToPalette(image);
    if (dialclock::dial::encodeMemoryImage(*mapped.screen).size() != 7 + 16384) std::abort();
  }
  return 0;
}
