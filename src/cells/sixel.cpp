// The screen as a sixel image, the parts of it a change touched, and the
// scale it is shown at.
#include "cells/cells.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dialclock {

namespace {

constexpr int bandRows = 6;

// A row of the screen as colour numbers, one byte a pixel.
using PixelRow = std::array<std::uint8_t, 640>;

void unpackRow(const GraphicsScreen& s, int y, PixelRow& row) {
  unpackPixels(s, y, 0, static_cast<int>(rowBytes), row.data());
}

// The screen pixels the first and last pixel of row y that differ from
// before's; false when none does.
bool changedColumns(const GraphicsScreen& before, const GraphicsScreen& now, int y, int& first, int& last) {
  const std::uint8_t* a = &before.pixelStore[rowOffset(y)];
  const std::uint8_t* b = &now.pixelStore[rowOffset(y)];
  if (std::memcmp(a, b, rowBytes) == 0) return false;
  int from = 0, to = static_cast<int>(rowBytes) - 1;
  while (a[from] == b[from]) ++from;
  while (a[to] == b[to]) --to;
  const int pixelsPerByte = screenWidth(now) / static_cast<int>(rowBytes);
  first = from * pixelsPerByte;
  last = (to + 1) * pixelsPerByte - 1;
  return true;
}

// Sixel colours are given in whole percent.
int percentOf(std::uint8_t v) {
  return static_cast<int>(std::lround(v * 100.0 / 255.0));
}

void appendColourDefinition(std::string& out, int colour, Rgb rgb) {
  out += '#';
  appendNumber(out, colour);
  out += ";2;";
  appendNumber(out, percentOf(rgb.r));
  out += ';';
  appendNumber(out, percentOf(rgb.g));
  out += ';';
  appendNumber(out, percentOf(rgb.b));
}

// One colour's sixels along a band, run-length coded, without the
// transparent ones at its end: bits[i] for widths[i] columns of the image.
void appendSixels(std::string& out, const std::uint8_t* bits, const std::vector<int>& widths) {
  std::size_t count = widths.size();
  while (count > 0 && bits[count - 1] == 0) --count;
  for (std::size_t i = 0; i < count;) {
    int run = 0;
    std::size_t j = i;
    for (; j < count && bits[j] == bits[i]; ++j) run += widths[j];
    const char ch = static_cast<char>(63 + bits[i]);
    if (run > 3) {
      out += '!';
      appendNumber(out, run);
      out += ch;
    } else {
      out.append(static_cast<std::size_t>(run), ch);
    }
    i = j;
  }
}

}  // namespace

Rgb sixelShownColour(Rgb c) {
  const auto shown = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::lround(percentOf(v) * 255.0 / 100.0));
  };
  return Rgb{shown(c.r), shown(c.g), shown(c.b)};
}

int sixelScale(int screenWidth, int rows, int pixelWidth, int pixelHeight, int maxWidth, int maxHeight) {
  if (screenWidth <= 0 || rows <= 0 || pixelWidth <= 0 || pixelHeight <= 0) return 0;
  // A terminal larger than the largest displays (7680 x 4320, either way up)
  // reports no real size; a picture for it would take minutes to make.
  constexpr int longestSide = 7680, shortestSide = 4320;
  if (std::max(pixelWidth, pixelHeight) > longestSide || std::min(pixelWidth, pixelHeight) > shortestSide)
    return 0;
  const int cellHeight = pixelHeight / rows;
  const int imageHeight = screenWidth * 3 / 4;
  int scale = std::min(pixelWidth / screenWidth, (pixelHeight - cellHeight) / imageHeight);
  // The largest image the terminal takes, where it tells one.
  if (maxWidth > 0) scale = std::min(scale, maxWidth / screenWidth);
  if (maxHeight > 0) scale = std::min(scale, maxHeight / imageHeight);
  return std::max(0, scale);
}

std::string sixelPicture(const GraphicsScreen& s, int width, int height) {
  std::string out;
  appendSixelArea(out, s, width, height, SixelArea{0, 0, width, height});
  return out;
}

void appendSixelArea(std::string& out, const GraphicsScreen& s, int width, int height, SixelArea area) {
  const int sourceWidth = screenWidth(s), sourceHeight = screenHeight(s);
  const int colourCount = s.mode == ScreenMode::TwoColour ? 2 : 4;
  // The image's columns in runs that show one screen column each.
  std::vector<int> sourceX, widths;
  for (int x = area.left; x < area.left + area.width; ++x) {
    const int source = x * sourceWidth / width;
    if (!sourceX.empty() && sourceX.back() == source) {
      ++widths.back();
    } else {
      sourceX.push_back(source);
      widths.push_back(1);
    }
  }
  const std::size_t columns = sourceX.size();
  // Each colour's sixels along the band being written, a run at a time.
  std::vector<std::uint8_t> bits(columns * static_cast<std::size_t>(colourCount));
  std::array<PixelRow, bandRows> rows{};
  std::array<int, bandRows> sourceRow{};
  std::array<bool, 4> used{};
  std::string body;
  int current = -1;
  const int bottom = std::min(area.top + area.height, height);
  for (int top = area.top; top < bottom; top += bandRows) {
    const int count = std::min(bandRows, bottom - top);
    for (int k = 0; k < count; ++k) {
      const int y = (top + k) * sourceHeight / height;
      // Rows of the image that show the same screen row are unpacked once.
      if (k == 0 || y != sourceRow[static_cast<std::size_t>(k - 1)]) {
        unpackRow(s, y, rows[static_cast<std::size_t>(k)]);
      } else {
        rows[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k - 1)];
      }
      sourceRow[static_cast<std::size_t>(k)] = y;
    }
    std::fill(bits.begin(), bits.end(), std::uint8_t{0});
    for (int k = 0; k < count; ++k) {
      const PixelRow& row = rows[static_cast<std::size_t>(k)];
      const auto bit = static_cast<std::uint8_t>(1 << k);
      for (std::size_t i = 0; i < columns; ++i)
        bits[static_cast<std::size_t>(row[static_cast<std::size_t>(sourceX[i])]) * columns + i] |= bit;
    }
    bool firstColour = true;
    for (int c = 0; c < colourCount; ++c) {
      const std::uint8_t* colourBits = &bits[static_cast<std::size_t>(c) * columns];
      if (std::all_of(colourBits, colourBits + columns, [](std::uint8_t b) { return b == 0; })) continue;
      used[static_cast<std::size_t>(c)] = true;
      if (!firstColour) body += '$';
      firstColour = false;
      // The colour chosen stays chosen from band to band.
      if (c != current) {
        body += '#';
        appendNumber(body, c);
        current = c;
      }
      appendSixels(body, colourBits, widths);
    }
    body += '-';
  }
  // Bands with nothing set at the end need no new lines.
  while (!body.empty() && body.back() == '-') body.pop_back();
  // Every pixel is set: where an image is laid over another, terminals
  // differ in what the pixels it leaves unset show.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(out, area.width);
  out += ';';
  appendNumber(out, bottom - area.top);
  for (int c = 0; c < colourCount; ++c) {
    if (used[static_cast<std::size_t>(c)]) appendColourDefinition(out, c, shownColour(s, c));
  }
  out += body;
  out += "\x1b\\";
}

std::vector<SixelArea> changedSixelAreas(const GraphicsScreen& before, const GraphicsScreen& now, int width,
                                         int height, int cellWidth, int cellHeight) {
  std::vector<SixelArea> areas;
  const int sourceWidth = screenWidth(now), sourceHeight = screenHeight(now);
  if (sourceWidth == 0 || cellWidth <= 0 || cellHeight <= 0) return areas;
  // Each screen row's changed pixels, first to last (first > last: none).
  std::vector<std::pair<int, int>> changed(static_cast<std::size_t>(sourceHeight), {1, 0});
  for (int y = 0; y < sourceHeight; ++y) {
    auto& [first, last] = changed[static_cast<std::size_t>(y)];
    if (!changedColumns(before, now, y, first, last)) first = 1, last = 0;
  }
  // Rows of whole cells, one area for each run of them with changes; an
  // area starts at a cell's left edge so that the cursor can place it.
  SixelArea run{};
  int runLeft = 0, runRight = -1;
  bool open = false;
  const auto close = [&] {
    if (!open) return;
    // Whole cells, up to the image's right edge: a terminal may lay an image
    // over another cell by cell.
    run.left = runLeft / cellWidth * cellWidth;
    run.width = std::min(width, (runRight / cellWidth + 1) * cellWidth) - run.left;
    areas.push_back(run);
    open = false;
  };
  for (int cellTop = 0; cellTop < height; cellTop += cellHeight) {
    int left = width, right = -1;
    for (int y = cellTop; y < std::min(cellTop + cellHeight, height); ++y) {
      const auto [first, last] = changed[static_cast<std::size_t>(y * sourceHeight / height)];
      if (first > last) continue;
      // The image's pixels that show screen pixels first..last.
      left = std::min(left, (first * width + sourceWidth - 1) / sourceWidth);
      right = std::max(right, ((last + 1) * width - 1) / sourceWidth);
    }
    if (right < 0) {
      close();
      continue;
    }
    if (!open) {
      run = SixelArea{0, cellTop, 0, 0};
      runLeft = left;
      runRight = right;
      open = true;
    }
    runLeft = std::min(runLeft, left);
    runRight = std::max(runRight, right);
    run.height = std::min(cellTop + cellHeight, height) - run.top;
  }
  close();
  return areas;
}

}  // namespace dialclock
