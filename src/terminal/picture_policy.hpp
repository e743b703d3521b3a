// Which picture of the screen a terminal gets, by its size and what it can
// show: a sixel image where the terminal shows them and tells its size in
// pixels, and the exact half-block picture does not fit or shows the colours
// less truly; the exact half-block picture where it fits; a scaled block picture
// with the text as characters otherwise (in characters alone without
// colours), an empty screen for the text display; and the bytes that turn
// what it shows into that picture, only the changed cells (or, of an image,
// pixels) where they can.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cells/block_renderer.hpp"
#include "cells/cells.hpp"

namespace dialclock {

// A terminal's size in cells, and in pixels where it tells them (0 where not).
struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// The block characters a terminal gets: none without UTF-8 or colours, the
// half blocks on the Linux console, the quadrants elsewhere.
SymbolSet symbolsFor(ColourDepth depth, std::string_view term, bool utf8);

// What the terminal has told of its sixel images: whether it shows them,
// and the largest it takes (0 x 0 where it has not told).
struct SixelAbility {
  bool shown = false;
  int maxWidth = 0, maxHeight = 0;
};

class PicturePolicy {
 public:
  PicturePolicy(ColourDepth depth, SymbolSet symbols) : depth_(depth), symbols_(symbols) {}

  void resize(TerminalSize size) { size_ = size; }
  // The terminal shows nothing of ours (its screen was cleared).
  void forget() { shown_ = Shown::Nothing; }
  [[nodiscard]] bool showsCells() const { return shown_ == Shown::Cells; }

  // Appends what shows the screen, all of it with full; true when out is to
  // be sent (even empty), false when the terminal shows that picture
  // already.
  bool draw(std::string& out, const GraphicsScreen& s, bool full, SixelAbility sixel);
  // Keeps the screen as the newest, to be drawn later.
  void keep(const GraphicsScreen& s);
  // The newest screen drawn or kept.
  [[nodiscard]] const GraphicsScreen& lastScreen() const;

 private:
  enum class Shown : std::uint8_t { Nothing, Blank, Cells, Sixel };

  // Whether the exact half-block picture fits in the terminal.
  [[nodiscard]] bool exactFits(const GraphicsScreen& s) const;
  // Whether a sixel image shows the screen's colours more truly than the
  // terminal's cells can.
  [[nodiscard]] bool sixelColoursTruer(const GraphicsScreen& s) const;
  // The screen in cells for the terminal; without colours, the picture in
  // characters.
  const CellGrid& cellPicture(const GraphicsScreen& s);
  // False when the same image is shown already (and full is not asked).
  bool drawSixel(std::string& out, const GraphicsScreen& s, bool full, int scale);
  void drawCells(std::string& out, const GraphicsScreen& s, bool full);

  ColourDepth depth_;
  SymbolSet symbols_;
  TerminalSize size_;

  // The cell pictures keep their own copy of the screen, updated where it
  // changed; the other pictures keep one here.
  GraphicsScreen last_{};
  bool lastInRenderer_ = false;
  Shown shown_ = Shown::Nothing;
  CellGrid shownGrid_;
  CellGrid characters_;  // the picture in characters, without colours
  BlockRenderer renderer_;
  int originColumn_ = 0, originRow_ = 0;
  GraphicsScreen sixelShown_{};
  int sixelWidth_ = 0, sixelHeight_ = 0;
  // The whole image of sixelShown_, empty once a change has been drawn over
  // it.
  std::string sixelImage_;
};

}  // namespace dialclock
