#include "terminal/picture_policy.hpp"

#include <algorithm>
#include <string>

namespace dialclock {

namespace {

constexpr std::string_view clearSequence = "\x1b[0m\x1b[2J";

}  // namespace

SymbolSet symbolsFor(ColourDepth depth, std::string_view term, bool utf8) {
  // Without colours every cell is one character.
  return !utf8 || depth == ColourDepth::None ? SymbolSet::Spaces
         : term == "linux"                   ? SymbolSet::HalfBlocks
                                             : SymbolSet::Quadrants;
}

void PicturePolicy::keep(const GraphicsScreen& s) {
  if (&s != &last_) last_ = s;
  lastInRenderer_ = false;
}

const GraphicsScreen& PicturePolicy::lastScreen() const {
  return lastInRenderer_ ? renderer_.screen() : last_;
}

bool PicturePolicy::exactFits(const GraphicsScreen& s) const {
  return symbols_ != SymbolSet::Spaces && size_.columns >= screenWidth(s) &&
         size_.rows >= screenHeight(s) / 2;
}

const CellGrid& PicturePolicy::cellPicture(const GraphicsScreen& s) {
  const bool exact = exactFits(s);
  const double cellAspect = size_.pixelWidth > 0 && size_.pixelHeight > 0
                                ? (static_cast<double>(size_.pixelHeight) / size_.rows) /
                                      (static_cast<double>(size_.pixelWidth) / size_.columns)
                                : 2.0;
  const PictureSize size = fitPicture(size_.columns, size_.rows, cellAspect);
  const CellGrid& grid =
      renderer_.render(s, size.columns, size.rows, symbols_, depth_ == ColourDepth::Direct, exact);
  if (depth_ != ColourDepth::None) return grid;
  characters_ = grid;
  toCharacters(characters_, s);
  return characters_;
}

bool PicturePolicy::draw(std::string& out, const GraphicsScreen& s, bool full, bool sixel) {
  if (s.mode == ScreenMode::Text) {
    // The text display the clock goes back to is empty.
    keep(s);
    if (full || shown_ != Shown::Blank) out += clearSequence;
    shown_ = Shown::Blank;
    shownGrid_ = CellGrid{};
    return true;
  }
  const int scale = !exactFits(s) && sixel
                        ? sixelScale(screenWidth(s), size_.rows, size_.pixelWidth, size_.pixelHeight)
                        : 0;
  if (scale >= 1) return drawSixel(out, s, full, scale);
  drawCells(out, s, full);
  return true;
}

bool PicturePolicy::drawSixel(std::string& out, const GraphicsScreen& s, bool full, int scale) {
  keep(s);
  const int width = screenWidth(s);
  const int w = width * scale, h = width * 3 / 4 * scale;
  const bool same = shown_ == Shown::Sixel && w == sixelWidth_ && h == sixelHeight_ &&
                    sixelShown_.pixelStore == s.pixelStore && sixelShown_.mode == s.mode &&
                    sixelShown_.background == s.background && sixelShown_.palette == s.palette;
  if (same && !full) return false;
  const int cellWidth = size_.pixelWidth / size_.columns, cellHeight = size_.pixelHeight / size_.rows;
  const int column = std::max(0, (size_.pixelWidth - w) / 2 / std::max(cellWidth, 1));
  const int row = std::max(0, (size_.pixelHeight - h) / 2 / std::max(cellHeight, 1));
  if (shown_ != Shown::Sixel || full || w != sixelWidth_) out += clearSequence;
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  // A full redraw of the same screen at the same size sends the same image.
  if (!same) sixelImage_ = sixelPicture(s, w, h);
  out += sixelImage_;
  sixelShown_ = s;
  sixelWidth_ = w;
  sixelHeight_ = h;
  shown_ = Shown::Sixel;
  shownGrid_ = CellGrid{};
  return true;
}

void PicturePolicy::drawCells(std::string& out, const GraphicsScreen& s, bool full) {
  const CellGrid& grid = cellPicture(s);
  lastInRenderer_ = true;
  const int originColumn = (size_.columns - grid.columns) / 2, originRow = (size_.rows - grid.rows) / 2;
  const bool redrawAll = full || shown_ != Shown::Cells || grid.columns != shownGrid_.columns ||
                         grid.rows != shownGrid_.rows || originColumn != originColumn_ ||
                         originRow != originRow_;
  if (redrawAll) out += clearSequence;
  appendChangedCells(out, redrawAll ? nullptr : &shownGrid_, grid, originColumn, originRow, depth_);
  shownGrid_ = grid;
  originColumn_ = originColumn;
  originRow_ = originRow;
  shown_ = Shown::Cells;
}

}  // namespace dialclock
