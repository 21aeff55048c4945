// The terminal's screen as a grid of cells. The alert draws a whole frame
// into it; a frame then goes to the terminal as the bytes that make the
// screen show it: everything after a clear, later only the rows that changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capabilities.h"
#include "charset.h"

namespace wexel::tty {

// The terminal's own colour, which the alert keeps everywhere but on its mark.
constexpr int kDefaultColor = -1;

struct Style {
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool alternate = false;  // the alternate character set, for the lines
    int foreground = kDefaultColor;
    int background = kDefaultColor;
    bool operator==(const Style&) const = default;
};

class Screen {
public:
    Screen(const Capabilities& terminal, const TextFilter& filter) : fTerminal(terminal), fFilter(filter) {}

    int Rows() const { return fRows; }
    int Columns() const { return fColumns; }
    // The next frame clears the screen and draws all of it.
    void Resize(int rows, int columns);
    void Invalidate() { fKnown = false; }

    // Blank cells in the terminal's colours.
    void Erase();
    // Safe UTF-8 text from the cell at row and column on, cut at the edge.
    void Put(int row, int column, std::string_view text, Style style);
    void Put(int row, int column, Glyph glyph, Style style);
    void HorizontalLine(int row, int column, int count, Glyph glyph, Style style);
    void VerticalLine(int row, int column, int count, Glyph glyph, Style style);
    void Blank(int row, int column, int count, Style style);
    void PlaceCursor(int row, int column, bool visible);

    // The bytes that bring the terminal from the last frame to this one.
    std::string Frame();
    // The bytes that end the screen's attributes and leave the cursor on
    // its last row, for the terminal to go on from there.
    std::string Leave();

private:
    struct Cell {
        std::string text = " ";  // empty for the right half of a wide character
        Style style;
        bool operator==(const Cell&) const = default;
    };

    Cell* at(int row, int column);
    void set(int row, int column, std::string text, Style style, int width);
    std::string changeStyle(const Style& to);
    void writeRow(std::string& out, int row);

    const Capabilities& fTerminal;
    const TextFilter& fFilter;
    int fRows = 0, fColumns = 0;
    std::vector<Cell> fCells;
    std::vector<Cell> fShown;  // what the terminal shows, when fKnown
    bool fKnown = false;
    Style fStyle;  // the terminal's current one
    int fCursorRow = 0, fCursorColumn = 0;
    bool fCursorVisible = true;
    bool fCursorShown = true;
};

}  // namespace wexel::tty
