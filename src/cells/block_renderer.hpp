// Making the block pictures of cells/cells.hpp again and again for one
// terminal, working out only the cells whose pixels changed since the
// picture before: a clock that moves its hands once a minute costs little
// to show.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "cells/block_fit.hpp"
#include "cells/cells.hpp"
#include "cells/screen_text.hpp"

namespace dialclock {

class BlockRenderer {
 public:
  // With exact, the half-block picture; otherwise blockPicture with the
  // text laid over it.
  const CellGrid& render(const GraphicsScreen& screen, int columns, int rows, SymbolSet symbols, bool blend,
                         bool exact);
  // The screen as last rendered (its pixels and colours; the drawing state
  // may lag behind).
  [[nodiscard]] const GraphicsScreen& screen() const { return last_; }
  // The cells of the last picture that may differ from the one before it,
  // one mark a cell (1 where it may); nullptr where any may.
  [[nodiscard]] const std::vector<char>* changedCells() const { return allChanged_ ? nullptr : &dirty_; }

 private:
  struct Change {
    int y, from, to;  // pixels from..to - 1 of row y
  };
  // A picture of new settings: the screen's pixels decoded, and what
  // depends on the size worked out.
  void start(const GraphicsScreen& screen);
  [[nodiscard]] bool drawable() const;
  void renderAll();
  // Decodes the runs of pixels that changed since the last picture (only
  // they); false when none did.
  bool takeChanges(const GraphicsScreen& screen);
  void renderChanges();
  void markChangedCells();
  // Reads the text again where pixels changed; true when it reads
  // otherwise than before.
  bool readChangedText();
  // Works out the changed cells again, in the grid too unless the text
  // changed; true when the text laid over the blocks had changed one of
  // them.
  bool redrawChangedCells(bool textChanged);
  // The grid: the blocks with the text recognised laid over them.
  void layText();
  [[nodiscard]] Cell freshCell(int column, int row) const;

  bool valid_ = false;
  bool allChanged_ = true;
  std::vector<Change> changes_;
  std::vector<char> dirty_, textDirty_;
  std::vector<char> textTouched_;  // how laying the text changed each cell of the grid
  std::vector<std::pair<int, int>> cellsOfX_, cellsOfY_;
  GraphicsScreen last_{};
  PixelMap pixels_;
  int columns_ = 0, rows_ = 0;
  SymbolSet symbols_ = SymbolSet::Quadrants;
  bool blend_ = false, exact_ = false;
  std::array<Rgb, 4> colours_{};
  std::vector<PixelSpan> xs_, ys_;
  int textColumns_ = 0, textRows_ = 0;
  std::vector<TextCell> text_;
  GlyphSearch glyphs_;
  ScreenText screenText_, readText_;  // the text laid, and the text read since
  PixelMap shown_;                    // the pixels with the text's taken as its background
  CellGrid blocks_, grid_;
};

}  // namespace dialclock
