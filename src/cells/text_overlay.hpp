// Laying the recognised text over a block picture, within the room: the
// whole of it, or again where pixels changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cells/block_fit.hpp"
#include "cells/cells.hpp"
#include "cells/screen_text.hpp"

namespace dialclock {

// What laying the text did to a cell of the grid.
enum TextTouch : char { coveredByText = 1, characterOfText = 2 };

// The text the screen's pixels show: its aligned text cells and the glyphs
// found anywhere, read into cells, glyphs and text.
void readScreenText(const PixelMap& p, std::vector<TextCell>& cells, GlyphSearch& glyphs, ScreenText& text);

// Pixels from..to - 1 of row y of shown under the text laid become its
// background.
void blankUnderText(const ScreenText& text, const CellGrid& grid, int y, int from, int to, PixelMap& shown);

// The characters of the text in the grid, marked in touched when given.
void writeCharacters(const ScreenText& text, int width, int height, const std::array<Rgb, 4>& colours,
                     CellGrid& grid, std::vector<char>* touched);

// The whole text over a grid of blocks of p, with shown set to p with the
// text's pixels taken as its background; touched, when given, marks the
// cells it changed.
void layTextOver(const ScreenText& text, const PixelMap& p, PixelMap& shown, const std::vector<PixelSpan>& xs,
                 const std::vector<PixelSpan>& ys, SymbolSet symbols, bool blend,
                 const std::array<Rgb, 4>& colours, CellGrid& grid, std::vector<char>* touched);

}  // namespace dialclock
