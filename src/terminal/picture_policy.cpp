/*
 * Produces the bytes that take the terminal from what it shows now to a given screen. draw chooses
 * between an empty display, a sixel image and cells, and records its choice in shown_ with
 * shownGrid_ or the sixel fields, against which the next draw compares. That record holds only if
 * the appended bytes reach the terminal in order, and forget must follow when its screen is
 * cleared by other means.
 */
#include "terminal/picture_policy.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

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
  // lastScreen can hand out last_ itself, and drawing that again needs no copy.
  if (&s != &last_) last_ = s;
  lastInRenderer_ = false;
}

const GraphicsScreen& PicturePolicy::lastScreen() const {
  return lastInRenderer_ ? renderer_.screen() : last_;
}

// A half block shows two pixels one above the other, so a screen 200 pixels high needs 100 rows,
// and one column for each pixel of its width.
bool PicturePolicy::exactFits(const GraphicsScreen& s) const {
  return symbols_ != SymbolSet::Spaces && size_.columns >= screenWidth(s) &&
         size_.rows >= screenHeight(s) / 2;
}

const CellGrid& PicturePolicy::cellPicture(const GraphicsScreen& s) {
  const bool exact = exactFits(s);
  // Height over width of one cell: 800 x 480 pixels in 80 x 24 cells make cells of 10 x 20, which
  // gives 2.0, also the value assumed when the pixel size is not known.
  const double cellAspect = size_.pixelWidth > 0 && size_.pixelHeight > 0
                                ? (static_cast<double>(size_.pixelHeight) / size_.rows) /
                                      (static_cast<double>(size_.pixelWidth) / size_.columns)
                                : 2.0;
  const PictureSize size = fitPicture(size_.columns, size_.rows, cellAspect);
  const CellGrid& grid =
      renderer_.render(s, size.columns, size.rows, symbols_, depth_ == ColourDepth::Direct, exact);
  if (depth_ != ColourDepth::None) return grid;
  // The characters are made in a copy, which leaves the renderer's own grid as it was.
  characters_ = grid;
  toCharacters(characters_, s);
  return characters_;
}

bool PicturePolicy::sixelColoursTruer(const GraphicsScreen& s) const {
  if (depth_ == ColourDepth::None) return true;
  const int colourCount = s.mode == ScreenMode::TwoColour ? 2 : 4;
  // The worst colour decides, not the average. Each is tried as foreground and as background,
  // since a terminal may show the two differently; on a tie the cells win.
  int cellError = 0, sixelError = 0;
  for (int c = 0; c < colourCount; ++c) {
    const Rgb rgb = shownColour(s, c);
    for (const bool background : {false, true})
      cellError = std::max(cellError, colourDistance(rgb, shownInTerminal(rgb, depth_, background)));
    sixelError = std::max(sixelError, colourDistance(rgb, sixelShownColour(rgb)));
  }
  return cellError > sixelError;
}

bool PicturePolicy::draw(std::string& out, const GraphicsScreen& s, bool full, SixelAbility sixel) {
  if (s.mode == ScreenMode::Text) {
    // The text display the clock goes back to is empty.
    keep(s);
    if (full || shown_ != Shown::Blank) out += clearSequence;
    shown_ = Shown::Blank;
    shownGrid_ = CellGrid{};
    return true;
  }
  const int scale = sixel.shown ? sixelScale(screenWidth(s), size_.rows, size_.pixelWidth, size_.pixelHeight,
                                             sixel.maxWidth, sixel.maxHeight)
                                : 0;
  if (scale >= 1 && (!exactFits(s) || sixelColoursTruer(s))) return drawSixel(out, s, full, scale);
  drawCells(out, s, full);
  return true;
}

bool PicturePolicy::drawSixel(std::string& out, const GraphicsScreen& s, bool full, int scale) {
  keep(s);
  const int width = screenWidth(s);
  // The image is 4 to 3: a screen 320 wide at scale 2 gives 640 x 480, whatever its own height in
  // pixels.
  const int w = width * scale, h = width * 3 / 4 * scale;
  const bool sameImage = shown_ == Shown::Sixel && w == sixelWidth_ && h == sixelHeight_ &&
                         sixelShown_.mode == s.mode && sixelShown_.background == s.background &&
                         sixelShown_.palette == s.palette;
  const bool samePixels = sameImage && sixelShown_.pixelStore == s.pixelStore;
  if (samePixels && !full) return false;
  const int cellWidth = std::max(size_.pixelWidth / size_.columns, 1);
  const int cellHeight = std::max(size_.pixelHeight / size_.rows, 1);
  // Centred, rounded down to a whole cell: 800 pixels across, an image of 640 and cells of 10
  // start it at column 8. An image larger than the terminal starts at 0.
  const int column = std::max(0, (size_.pixelWidth - w) / 2 / cellWidth);
  const int row = std::max(0, (size_.pixelHeight - h) / 2 / cellHeight);
  if (sameImage && !full) {
    // Only the cells whose pixels changed, in runs of rows of cells.
    for (const SixelArea& area : changedSixelAreas(sixelShown_, s, w, h, cellWidth, cellHeight)) {
      // Areas are in pixels from the image's corner: a top of 40 with cells 20 high is 2 rows
      // below the image's first.
      appendPlace(out, row + area.top / cellHeight, column + area.left / cellWidth);
      appendSixelArea(out, s, w, h, area);
    }
    // The whole image kept is no longer the one shown.
    sixelImage_.clear();
  } else {
    // At an unchanged width the new image simply covers the old one; otherwise remains of the
    // earlier picture could stay around it.
    if (shown_ != Shown::Sixel || full || w != sixelWidth_) out += clearSequence;
    appendPlace(out, row, column);
    // A full redraw of the same screen at the same size sends the same image.
    if (!samePixels || sixelImage_.empty()) sixelImage_ = sixelPicture(s, w, h);
    out += sixelImage_;
  }
  sixelShown_ = s;
  sixelWidth_ = w;
  sixelHeight_ = h;
  shown_ = Shown::Sixel;
  shownGrid_ = CellGrid{};
  return true;
}

void PicturePolicy::drawCells(std::string& out, const GraphicsScreen& s, bool full) {
  const CellGrid& grid = cellPicture(s);
  // Set only after the renderer has taken in the screen, because lastScreen answers from there
  // from now on.
  lastInRenderer_ = true;
  const int originColumn = (size_.columns - grid.columns) / 2, originRow = (size_.rows - grid.rows) / 2;
  // A grid of another size or at another origin would leave old cells standing, so it starts from
  // a cleared screen.
  const bool redrawAll = full || shown_ != Shown::Cells || grid.columns != shownGrid_.columns ||
                         grid.rows != shownGrid_.rows || originColumn != originColumn_ ||
                         originRow != originRow_;
  if (redrawAll) out += clearSequence;
  // The grid shown is the renderer's last picture, so that only the cells it
  // changed need looking at, and keeping.
  const std::vector<char>* changed = redrawAll ? nullptr : renderer_.changedCells();
  appendChangedCells(out, redrawAll ? nullptr : &shownGrid_, grid, originColumn, originRow, depth_, changed);
  // Null after a full redraw, or when the renderer gives no marks; the whole grid is then kept.
  if (changed == nullptr) {
    shownGrid_ = grid;
  } else {
    const char* marks = changed->data();
    const std::size_t count = changed->size();
    for (std::size_t i = nextMarked(marks, 0, count); i < count; i = nextMarked(marks, i + 1, count))
      shownGrid_.cells[i] = grid.cells[i];
  }
  originColumn_ = originColumn;
  originRow_ = originRow;
  shown_ = Shown::Cells;
}

}  // namespace dialclock
