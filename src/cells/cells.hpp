// Cells: the graphics screen as a character terminal shows it, with no
// terminal in sight. Colour depths and the nearest colours of each; block
// pictures, each cell fitted with a block character and two colours; the
// text of the screen laid over them as characters; the picture in
// characters alone; sixel images; and the escape sequences that write
// cells. The renderer that makes these pictures minute after minute, working
// out only what changed, is in cells/block_renderer.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace dialclock {

// How many colours the terminal can show: any; the 256 of xterm's palette;
// 16 or 8 in xterm's colours (which most terminal programs follow); the PC
// console's 16 (8 behind the characters); none (the picture in characters).
enum class ColourDepth : std::uint8_t { Direct, Indexed256, Indexed16, Indexed8, Console16, None };

// Which block characters a picture may use: the four quadrants of a cell,
// its upper and lower half only, or none (a cell shows one colour).
enum class SymbolSet : std::uint8_t { Quadrants, HalfBlocks, Spaces };

struct Cell {
  char32_t symbol = U' ';
  Rgb fg{}, bg{};  // a blank shows bg only
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellGrid {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;

  CellGrid() = default;
  CellGrid(int c, int r)
      : columns(c), rows(r), cells(static_cast<std::size_t>(c) * static_cast<std::size_t>(r)) {}
  Cell& at(int column, int row) {
    return cells[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * columns + column)];
  }
  [[nodiscard]] const Cell& at(int column, int row) const {
    return cells[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) * columns + column)];
  }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

// From COLORTERM and TERM as the environment gives them; nullopt for a
// terminal that cannot show the clock at all (one that cannot place the
// cursor, or of no known type).
std::optional<ColourDepth> colourDepthFor(std::string_view colorterm, std::string_view term);
// Nearest entry of the 6 x 6 x 6 cube and grey ramp of 256-colour terminals
// (16 to 255), and of the colours of a terminal of 8 or 16 (0 to 7 or 15, in
// terminal order).
int nearest256(Rgb c);
int nearestIndexed(Rgb c, ColourDepth depth);
// The squared distance of two colours.
int colourDistance(Rgb a, Rgb b);
// How a terminal of the depth is told a colour in front (or behind): its 24
// bits, or its number among the terminal's colours, the same for colours it
// shows alike (0 without colours).
int terminalColour(Rgb c, bool background, ColourDepth depth);
// The colour a terminal of the depth shows for c, in front of its
// characters or behind them (black without colours).
Rgb shownInTerminal(Rgb c, ColourDepth depth, bool background);
// Appends the colour-setting sequence for a foreground and a background as
// terminalColour gives them, either of them -1 to leave it as it is (nothing
// when both are, or without colours).
void appendTerminalColours(std::string& out, int fg, int bg, ColourDepth depth);
// The same for both colours as they are.
void appendColours(std::string& out, Rgb fg, Rgb bg, ColourDepth depth);

// Exact pixels: one cell a column and two pixel rows (upper half block).
CellGrid halfBlockPicture(const GraphicsScreen& screen);
// The screen scaled to columns x rows cells, each cell fitted with the block
// character and two colours that come nearest to the pixels its parts cover,
// area-weighted. With blend the colours are means of the covered pixels
// (for terminals that show any colour); without, colours of the screen.
CellGrid blockPicture(const GraphicsScreen& screen, int columns, int rows, SymbolSet symbols, bool blend);
// Replaces the text of the screen (recogniseText's: runs of its 8 x 8 text
// cells, and numerals and words drawn anywhere) by its characters, so that
// text stays readable at any size; the grid is blockPicture's with the same
// symbols and blend. The text's pixels show only as the characters: cells
// that cover some of them show the picture beside them only.
void overlayText(const GraphicsScreen& screen, CellGrid& grid, SymbolSet symbols, bool blend);

// For a terminal without colours: every blank cell of a picture of the
// screen (of SymbolSet::Spaces, not blended) becomes a character for its
// colour, a space for the background; the text stays as it is.
void toCharacters(CellGrid& grid, const GraphicsScreen& screen);

// The largest picture of the screen's 4:3 shape that fits the terminal, for
// cells cellAspect times as high as wide.
struct PictureSize {
  int columns = 0;
  int rows = 0;
};
PictureSize fitPicture(int terminalColumns, int terminalRows, double cellAspect);

// The screen as a sixel image of width x height pixels (nearest neighbour).
std::string sixelPicture(const GraphicsScreen& screen, int width, int height);
// A part of that image, in its pixels.
struct SixelArea {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const SixelArea&, const SixelArea&) = default;
};
// Appends the area of the width x height image as a sixel image of its own,
// every pixel set, to be shown with its top left where the area's is. Only
// the colours it uses are defined.
void appendSixelArea(std::string& out, const GraphicsScreen& screen, int width, int height, SixelArea area);
// The areas of the width x height image whose pixels differ between before
// and now (of the same mode): one for each run of rows of cells (cellWidth x
// cellHeight pixels, counted from the image's top left) with changes, each
// of the whole cells from its leftmost change to its rightmost (or the
// image's edge).
std::vector<SixelArea> changedSixelAreas(const GraphicsScreen& before, const GraphicsScreen& now, int width,
                                         int height, int cellWidth, int cellHeight);
// The colour a sixel image shows for c (sixel colours are whole percent).
Rgb sixelShownColour(Rgb c);
// The whole-number scale of a sixel picture of a screen screenWidth pixels
// wide, in its 4:3 shape, on a terminal of pixelWidth x pixelHeight pixels in
// rows lines: the largest that fits with a line to spare below, and within
// maxWidth x maxHeight, the largest image the terminal takes (0 where it
// tells none). 0 when none fits, or when the terminal reports a pixel size
// larger than any display's (the picture is then drawn in cells).
int sixelScale(int screenWidth, int rows, int pixelWidth, int pixelHeight, int maxWidth = 0,
               int maxHeight = 0);

// Writes the cells of now that differ from before (all of them without a
// before of the same size), placed with its top left at the given 0-based
// terminal cell.
// With mayDiffer (a mark for each cell, 1 where it may have changed), the
// cells not marked are taken to be as before, and not looked at.
void appendChangedCells(std::string& out, const CellGrid* before, const CellGrid& now, int originColumn,
                        int originRow, ColourDepth depth, const std::vector<char>* mayDiffer = nullptr);
// The first of count cells from `from` on that marks (one a cell) mark as
// changed (1); count when none is.
std::size_t nextMarked(const char* marks, std::size_t from, std::size_t count);
// Writes the grid as lines of text at the cursor, for the normal screen.
void appendGridLines(std::string& out, const CellGrid& grid, ColourDepth depth);

// Places the cursor at a 0-based terminal cell, the sequence's defaults
// left out.
void appendPlace(std::string& out, int row, int column);
void appendUtf8(std::string& out, char32_t c);
// A number in decimal digits.
void appendNumber(std::string& out, int n);

}  // namespace dialclock
