/*
 * Turns a graphics screen into a grid of character cells and keeps enough from one call to the
 * next to redo just what changed. render compares its arguments with the stored ones: a difference
 * rebuilds everything through start and renderAll, otherwise takeChanges finds the altered pixel
 * runs and renderChanges redraws the cells over them. blocks_ holds the picture without text, and
 * grid_ the same picture with recognised text laid over it; exact pictures are returned from
 * blocks_. While allChanged_ is false, dirty_ marks the cells that were redrawn.
 */
#include "cells/block_renderer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "cells/text_overlay.hpp"

namespace dialclock {

namespace {

// For each pixel along an axis, the first and last cell whose parts take
// some of it.
std::vector<std::pair<int, int>> cellsOfPixels(const std::vector<PixelSpan>& spans, int partsPerCell,
                                               int length) {
  // The pair -1, -1 means that no part has reached the pixel yet. Parts come in ascending order,
  // so the first to reach a pixel sets first and later ones move second on. With 3 pixels, 2 parts
  // and one part per cell, the parts cover 0 to 1.5 and 1.5 to 3, so pixel 1 gets cells 0 and 1.
  std::vector<std::pair<int, int>> cells(static_cast<std::size_t>(length), {-1, -1});
  for (std::size_t part = 0; part < spans.size(); ++part) {
    const int cell = static_cast<int>(part) / partsPerCell;
    for (std::size_t k = 0; k < spans[part].weights.size(); ++k) {
      auto& c = cells[static_cast<std::size_t>(spans[part].first) + k];
      if (c.first < 0) c.first = cell;
      c.second = cell;
    }
  }
  return cells;
}

}  // namespace

// An exact picture takes its size from the screen, so the zeros are replaced, and the symbol set
// and blend do not affect it. The grid is returned as a copy, since the renderer ends with the
// call.
CellGrid halfBlockPicture(const GraphicsScreen& s) {
  BlockRenderer renderer;
  return renderer.render(s, 0, 0, SymbolSet::Quadrants, true, true);
}

Cell BlockRenderer::freshCell(int column, int row) const {
  if (!exact_) return blockCell(pixels_, xs_, ys_, column, row, symbols_, blend_, colours_);
  const Rgb upper = colours_[static_cast<std::size_t>(pixels_.at(column, 2 * row))];
  const Rgb lower = colours_[static_cast<std::size_t>(pixels_.at(column, 2 * row + 1))];
  return upper == lower ? Cell{U' ', lower, lower} : Cell{upperHalf, upper, lower};
}

const CellGrid& BlockRenderer::render(const GraphicsScreen& s, int columns, int rows, SymbolSet symbols,
                                      bool blend, bool exact) {
  const int width = screenWidth(s), height = screenHeight(s);
  const std::array<Rgb, 4> colours = shownColours(s);
  if (exact) {
    columns = width;
    rows = height / 2;
  }
  // The colours are compared too, because they can change while the screen bytes stay the same,
  // and takeChanges looks at the bytes alone.
  const bool fresh = !valid_ || s.mode != last_.mode || width != pixels_.width || height != pixels_.height ||
                     columns != columns_ || rows != rows_ || symbols != symbols_ || blend != blend_ ||
                     exact != exact_ || colours != colours_;
  if (fresh) {
    columns_ = columns;
    rows_ = rows;
    symbols_ = symbols;
    blend_ = blend;
    exact_ = exact;
    colours_ = colours;
    start(s);
    renderAll();
    allChanged_ = true;
  } else if (takeChanges(s)) {
    renderChanges();
  } else {
    // Marks left from an earlier call would otherwise still name cells that did not change this
    // time.
    dirty_.assign(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(columns_) * rows_), 0);
    allChanged_ = false;
  }
  return exact_ ? blocks_ : grid_;
}

void BlockRenderer::start(const GraphicsScreen& s) {
  pixels_ = PixelMap(s);
  if (&s != &last_) last_ = s;
  const int width = pixels_.width, height = pixels_.height;
  blocks_ = CellGrid(columns_, rows_);
  xs_ = spansFor(width, columns_ * shapeOf(symbols_).across);
  ys_ = spansFor(height, rows_ * shapeOf(symbols_).down);
  textColumns_ = width / 8;
  textRows_ = height / 8;
  cellsOfX_ = cellsOfPixels(xs_, shapeOf(symbols_).across, width);
  cellsOfY_ = cellsOfPixels(ys_, shapeOf(symbols_).down, height);
  text_.assign(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(textColumns_) * textRows_), TextCell{});
  valid_ = true;
}

bool BlockRenderer::drawable() const {
  // With nothing to draw the span lists can be empty, and blockCell would index past their end.
  return pixels_.width > 0 && columns_ > 0 && rows_ > 0;
}

void BlockRenderer::renderAll() {
  if (!drawable()) {
    grid_ = blocks_;
    return;
  }
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) blocks_.at(column, row) = freshCell(column, row);
  }
  if (exact_) return;
  readScreenText(pixels_, text_, glyphs_, screenText_);
  layText();
}

bool BlockRenderer::takeChanges(const GraphicsScreen& s) {
  const int width = pixels_.width, height = pixels_.height;
  const int pixelsPerByte = width / static_cast<int>(rowBytes);
  changes_.clear();
  for (int y = 0; y < height; ++y) {
    std::uint8_t* a = &last_.pixelStore[rowOffset(y)];
    const std::uint8_t* b = &s.pixelStore[rowOffset(y)];
    if (std::memcmp(a, b, rowBytes) == 0) continue;
    std::uint8_t* out = &pixels_.colours[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(y) * width)];
    for (int i = 0; i < static_cast<int>(rowBytes); ++i) {
      if (a[i] == b[i]) continue;
      // Neighbouring changed bytes join into one run with an exclusive end: at 4 pixels to a byte,
      // bytes 5 and 6 give pixels 20 up to 28.
      int j = i;
      while (j + 1 < static_cast<int>(rowBytes) && a[j + 1] != b[j + 1]) ++j;
      unpackPixels(s, y, i, j + 1, out);
      changes_.push_back({y, i * pixelsPerByte, (j + 1) * pixelsPerByte});
      i = j;
    }
    // Copied once the runs of this row are found, so that the next call compares against this
    // screen.
    std::memcpy(a, b, rowBytes);
  }
  return !changes_.empty();
}

void BlockRenderer::renderChanges() {
  allChanged_ = true;
  if (!drawable()) {
    grid_ = blocks_;
    return;
  }
  // This must come before readChangedText, which may replace screenText_: the blanking needs the
  // text that grid_ was last drawn with.
  markChangedCells();
  const bool textChanged = !exact_ && readChangedText();
  // Text that reads as before is laid again only where the changes are:
  // the cells changed are then the cells worked out again, and no others.
  const bool underText = redrawChangedCells(textChanged);
  if (underText && !textChanged)
    writeCharacters(screenText_, pixels_.width, pixels_.height, colours_, grid_, &textTouched_);
  if (textChanged) layText();
  allChanged_ = textChanged || underText;
}

void BlockRenderer::markChangedCells() {
  // Only the cells whose pixels changed are worked out again (with a cell's
  // margin, since a pixel on a border counts towards both sides).
  dirty_.assign(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(columns_) * rows_), 0);
  textDirty_.assign(text_.size(), 0);
  for (const Change& c : changes_) {
    if (exact_) {
      for (int x = c.from; x < c.to; ++x)
        dirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.y) / 2 * columns_ + x)] = 1;
      continue;
    }
    glyphs_.pixelsChanged(pixels_, c.y, c.from, c.to);
    const std::size_t at =
        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.y) * pixels_.width + c.from);
    // shown_ gets the new pixels before blankUnderText works on it; the other way round, the copy
    // would overwrite that work.
    std::copy(pixels_.colours.begin() + static_cast<std::ptrdiff_t>(at),
              pixels_.colours.begin() + static_cast<std::ptrdiff_t>(at) + (c.to - c.from),
              shown_.colours.begin() + static_cast<std::ptrdiff_t>(at));
    blankUnderText(screenText_, grid_, c.y, c.from, c.to, shown_);
    const auto [rowFirst, rowLast] = cellsOfY_[static_cast<std::size_t>(c.y)];
    const int columnFirst = cellsOfX_[static_cast<std::size_t>(c.from)].first;
    const int columnLast = cellsOfX_[static_cast<std::size_t>(c.to - 1)].second;
    for (int r = rowFirst; r <= rowLast; ++r) {
      for (int column = columnFirst; column <= columnLast; ++column)
        dirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r) * columns_ + column)] = 1;
    }
    const int tr = c.y / 8;
    if (tr >= textRows_) continue;
    for (int tc = c.from / 8; tc <= (c.to - 1) / 8 && tc < textColumns_; ++tc)
      textDirty_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tr) * textColumns_ + tc)] = 1;
  }
}

bool BlockRenderer::readChangedText() {
  bool cellsChanged = false;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (textDirty_[i] == 0) continue;
    const TextCell read =
        readTextCell(pixels_, static_cast<int>(i) % textColumns_, static_cast<int>(i) / textColumns_);
    cellsChanged = cellsChanged || read != text_[i];
    text_[i] = read;
  }
  // A change in the glyphs can alter the reading even where no text cell differs, so both are
  // checked before giving up.
  const bool glyphsChanged = glyphs_.searchChanged();
  if (!cellsChanged && !glyphsChanged) return false;
  // Hands passing make text cells picture and plain background by turns,
  // which seldom changes the text.
  recogniseText(text_, textColumns_, textRows_, glyphs_.glyphs(), readText_);
  if (readText_ == screenText_) return false;
  // The swap keeps the old text's storage as the buffer for the next reading.
  std::swap(readText_, screenText_);
  return true;
}

bool BlockRenderer::redrawChangedCells(bool textChanged) {
  bool underText = false;
  // Most cells are clean: the scan goes from one changed cell to the next.
  const char* const dirty = dirty_.data();
  const std::size_t count = dirty_.size();
  for (std::size_t i = nextMarked(dirty, 0, count); i < count; i = nextMarked(dirty, i + 1, count)) {
    const int column = static_cast<int>(i) % columns_, row = static_cast<int>(i) / columns_;
    const Cell cell = freshCell(column, row);
    blocks_.at(column, row) = cell;
    // Changed text makes layText rebuild grid_ from blocks_, and exact pictures are not read from
    // grid_, so blocks_ is enough in both cases.
    if (exact_ || textChanged) continue;
    // A cell covered by text is fitted from shown_, while blocks_ keeps the fit of the screen's
    // own pixels for the next layText.
    grid_.cells[i] = (textTouched_[i] & coveredByText) != 0
                         ? blockCell(shown_, xs_, ys_, column, row, symbols_, blend_, colours_)
                         : cell;
    underText = underText || textTouched_[i] != 0;
  }
  return underText;
}

void BlockRenderer::layText() {
  // Starting again from the picture without text removes the previous characters, and their marks
  // are cleared along with them.
  grid_ = blocks_;
  textTouched_.assign(blocks_.cells.size(), 0);
  layTextOver(screenText_, pixels_, shown_, xs_, ys_, symbols_, blend_, colours_, grid_, &textTouched_);
}

}  // namespace dialclock
