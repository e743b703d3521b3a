// Finds the tones in recorded 16-bit mono samples and measures them: where
// each begins and ends, and its frequency from the spacing of its sign
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dialclock::testing {

struct ToneFound {
  std::size_t first = 0;  // first sample of the tone
  std::size_t last = 0;   // last sample of the tone
  double seconds = 0;
  double hertz = 0;
};

// Raw little-endian signed 16-bit samples, as the disk audio driver writes
// them for a mono 16-bit device.
inline std::vector<std::int16_t> readRawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// A tone is a run of loud samples; a quiet stretch of more than gapSeconds
// ends it.
inline std::vector<ToneFound> findTones(const std::vector<std::int16_t>& samples, int rate,
                                        double gapSeconds = 0.01, int loud = 1000) {
  std::vector<ToneFound> tones;
  const auto gap = static_cast<std::size_t>(gapSeconds * rate);
  std::size_t i = 0;
  while (i < samples.size()) {
    if (std::abs(samples[i]) < loud) {
      ++i;
      continue;
    }
    ToneFound t;
    t.first = i;
    t.last = i;
    std::size_t quiet = 0;
    std::size_t edges = 0;
    std::size_t firstEdge = 0;
    std::size_t lastEdge = 0;
    int sign = samples[i] > 0 ? 1 : -1;
    for (++i; i < samples.size() && quiet <= gap; ++i) {
      if (std::abs(samples[i]) < loud) {
        ++quiet;
        continue;
      }
      quiet = 0;
      t.last = i;
      const int s = samples[i] > 0 ? 1 : -1;
      if (s != sign) {
        if (edges == 0) firstEdge = i;
        lastEdge = i;
        ++edges;
        sign = s;
      }
    }
    t.seconds = static_cast<double>(t.last - t.first + 1) / rate;
    // Two sign changes a period.
    if (edges >= 2) {
      t.hertz = static_cast<double>(edges - 1) / 2.0 / (static_cast<double>(lastEdge - firstEdge) / rate);
    }
    tones.push_back(t);
  }
  return tones;
}

}  // namespace dialclock::testing
