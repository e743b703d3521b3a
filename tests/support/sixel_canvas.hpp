// The pixels of a terminal that shows sixel images, as far as the clock's
// sixel pictures use it: the cursor placed by cell, the screen cleared, and
// sixel images drawn at the cursor, each with colours of its own, the
// pixels they do not set left as they were. Anything else it is sent is
// counted as stray, so that a test sees bytes that would show as text.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock::support {

class SixelCanvas {
 public:
  static constexpr Rgb blank{1, 2, 3};  // a cleared pixel

  SixelCanvas(int width, int height, int cellWidth, int cellHeight)
      : width_(width),
        height_(height),
        cellWidth_(cellWidth),
        cellHeight_(cellHeight),
        pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), blank) {}

  [[nodiscard]] Rgb at(int x, int y) const {
    return pixels_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width_ + x)];
  }
  [[nodiscard]] int strayBytes() const { return stray_; }
  [[nodiscard]] int images() const { return images_; }

  void apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes.substr(i).starts_with("\x1bP")) {
        const std::size_t end = bytes.find("\x1b\\", i);
        if (end == std::string_view::npos) {
          ++stray_;
          return;
        }
        image(bytes.substr(i + 2, end - i - 2));
        i = end + 2;
      } else if (bytes.substr(i).starts_with("\x1b[")) {
        std::size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
        if (j == bytes.size()) {
          ++stray_;
          return;
        }
        control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else {
        ++stray_;
        ++i;
      }
    }
  }

 private:
  static std::vector<int> numbers(std::string_view text) {
    std::vector<int> values(1, 0);
    for (const char c : text) {
      if (c == ';') {
        values.push_back(0);
      } else if (c >= '0' && c <= '9') {
        values.back() = values.back() * 10 + (c - '0');
      }
    }
    return values;
  }

  void control(std::string_view parameters, char final) {
    const std::vector<int> p = numbers(parameters);
    if (final == 'H') {
      row_ = (p.empty() || p[0] == 0 ? 1 : p[0]) - 1;
      column_ = (p.size() < 2 || p[1] == 0 ? 1 : p[1]) - 1;
    } else if (final == 'J' && parameters == "2") {
      pixels_.assign(pixels_.size(), blank);
    } else if (final != 'm') {
      ++stray_;
    }
  }

  // A sixel image: parameters, 'q', then its data. Only images whose
  // unset pixels are transparent (a second parameter of 1) are known here.
  void image(std::string_view data) {
    const std::size_t q = data.find('q');
    if (q == std::string_view::npos || numbers(data.substr(0, q)).size() < 2 ||
        numbers(data.substr(0, q))[1] != 1) {
      ++stray_;
      return;
    }
    ++images_;
    const int left = column_ * cellWidth_, top = row_ * cellHeight_;
    std::vector<Rgb> registers(256);
    int colour = 0, x = 0, band = 0, rasterWidth = width_, rasterHeight = height_;
    std::size_t i = q + 1;
    const auto number = [&] {
      int v = 0;
      while (i < data.size() && data[i] >= '0' && data[i] <= '9') v = v * 10 + (data[i++] - '0');
      return v;
    };
    while (i < data.size()) {
      const char c = data[i];
      if (c == '"') {
        std::vector<int> p;
        do {
          ++i;
          p.push_back(number());
        } while (i < data.size() && data[i] == ';');
        if (p.size() >= 4) rasterWidth = p[2], rasterHeight = p[3];
        continue;
      }
      if (c == '#') {
        ++i;
        colour = number();
        if (i < data.size() && data[i] == ';') {
          std::vector<int> p;
          while (i < data.size() && data[i] == ';') {
            ++i;
            p.push_back(number());
          }
          if (p.size() == 4 && p[0] == 2) {
            const auto channel = [](int percent) {
              return static_cast<std::uint8_t>(std::lround(percent * 255.0 / 100.0));
            };
            registers.at(static_cast<std::size_t>(colour)) = Rgb{channel(p[1]), channel(p[2]), channel(p[3])};
          }
        }
        continue;
      }
      int repeat = 1;
      if (c == '!') {
        ++i;
        repeat = number();
      }
      const char s = i < data.size() ? data[i] : '\0';
      if (s == '$') {
        x = 0;
      } else if (s == '-') {
        x = 0;
        ++band;
      } else if (s >= '?' && s <= '~') {
        for (int r = 0; r < repeat; ++r, ++x) {
          for (int k = 0; k < 6; ++k) {
            const int y = band * 6 + k;
            if ((((s - '?') >> k) & 1) == 0 || x >= rasterWidth || y >= rasterHeight) continue;
            if (left + x >= width_ || top + y >= height_) {
              ++stray_;  // drawn off the terminal
              continue;
            }
            pixels_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(top + y) * width_ + left + x)] =
                registers.at(static_cast<std::size_t>(colour));
          }
        }
      } else {
        ++stray_;
      }
      ++i;
    }
  }

  int width_, height_, cellWidth_, cellHeight_;
  std::vector<Rgb> pixels_;
  int row_ = 0, column_ = 0;
  int stray_ = 0, images_ = 0;
};

}  // namespace dialclock::support
