// Any bytes as a PNG file: decoded or refused with a reason, never more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "png_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  dialclock::RgbImage image;
  std::string why;
  if (dialclock::readPngBytes(bytes, image, why)) {
    volatile std::size_t n = image.pixels.size();
    (void)n;
  }
  return 0;
}
