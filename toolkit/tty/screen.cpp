/*
 * Keeps the frame being drawn in fCells and the one last sent in fShown, and turns the difference
 * into terminal bytes. The drawing calls only alter cells; Frame then compares the grids row by
 * row, moves the cursor to each changed run and writes its text with the style codes it needs.
 * fStyle and fCursorShown follow what the returned bytes do to the terminal, so the strings from
 * Frame and Leave have to be written whole and in order. Resize comes before any drawing, for the
 * grid starts without cells.
 */
#include "screen.h"

#include "text/display_width.h"

namespace wexel::tty {

namespace {

// Unchanged cells between two changed ones are written again when there are
// no more of them than this, for a cursor address costs as many bytes.
constexpr int kRewriteCells = 8;

bool hasColor(const Style& s)
{
    return s.foreground != kDefaultColor || s.background != kDefaultColor;
}

}  // namespace

void Screen::Resize(int rows, int columns)
{
    fRows = rows > 0 ? rows : 0;
    fColumns = columns > 0 ? columns : 0;
    fCells.assign(static_cast<size_t>(fRows) * static_cast<size_t>(fColumns), Cell{});
    // fShown may still have the old size here; Frame rebuilds it before any cell is compared.
    fKnown = false;
}

void Screen::Erase()
{
    // fShown is left alone, so cells redrawn just as they were cost no bytes in the next frame.
    fCells.assign(fCells.size(), Cell{});
}

Screen::Cell* Screen::at(int row, int column)
{
    // Rows lie one after another: with 80 columns, row 2, column 5 is cell 165. Nothing is checked
    // here, so callers keep to the grid.
    return &fCells[static_cast<size_t>(row) * static_cast<size_t>(fColumns) + static_cast<size_t>(column)];
}

void Screen::set(int row, int column, std::string text, Style style, int width)
{
    Cell* cell = at(row, column);
    // What is left of a wide character that is written over is blank.
    if (cell->text.empty() && column > 0)
        at(row, column - 1)->text = " ";
    // A narrow character put on the left half of a wide one at columns 4 and 5 leaves column 5
    // empty, and it is blanked here.
    const int after = column + width;
    if (after < fColumns && at(row, after)->text.empty())
        at(row, after)->text = " ";
    cell->text = std::move(text);
    cell->style = style;
    if (width > 1) {
        Cell* right = at(row, column + 1);
        right->text.clear();
        // The right half takes the style too, so that a change of style marks both cells as
        // changed.
        right->style = style;
    }
}

void Screen::Put(int row, int column, std::string_view text, Style style)
{
    if (row < 0 || row >= fRows || column < 0)
        return;
    int x = column;
    for (size_t i = 0; i < text.size() && x < fColumns;) {
        const text::Character c = text::CharacterAt(text, i);
        i = c.end;
        if (c.width <= 0)
            continue;
        // A wide character is not split at the edge: at column 79 of 80 it would need 81, so the
        // text ends before it.
        if (x + c.width > fColumns)
            break;
        set(row, x, std::string(text.substr(c.begin, c.end - c.begin)), style, c.width);
        x += c.width;
    }
}

void Screen::Put(int row, int column, Glyph glyph, Style style)
{
    if (row < 0 || row >= fRows || column < 0 || column >= fColumns)
        return;
    const GlyphForm& form = fTerminal.glyphs[static_cast<int>(glyph)];
    // The glyph's form decides the character set, whatever the caller's style says.
    style.alternate = form.alternate;
    set(row, column, form.text, style, 1);
}

void Screen::HorizontalLine(int row, int column, int count, Glyph glyph, Style style)
{
    // Put drops the cells outside the grid one by one, so a line may start or end beyond the edge.
    for (int i = 0; i < count; i++)
        Put(row, column + i, glyph, style);
}

void Screen::VerticalLine(int row, int column, int count, Glyph glyph, Style style)
{
    for (int i = 0; i < count; i++)
        Put(row + i, column, glyph, style);
}

void Screen::Blank(int row, int column, int count, Style style)
{
    for (int i = 0; i < count && column + i < fColumns; i++) {
        if (row >= 0 && row < fRows && column + i >= 0)
            set(row, column + i, " ", style, 1);
    }
}

void Screen::PlaceCursor(int row, int column, bool visible)
{
    fCursorRow = row;
    fCursorColumn = column;
    fCursorVisible = visible;
}

std::string Screen::changeStyle(const Style& to)
{
    const Capabilities& t = fTerminal;
    Style now = fStyle;
    std::string out;
    if (now == to)
        return out;
    if (hasColor(now) && !hasColor(to) && !t.defaultColors.empty()) {
        out += t.defaultColors;
        now.foreground = now.background = kDefaultColor;
    }
    // An attribute ends only with all of them, and the colours may end too.
    if ((now.bold && !to.bold) || (now.underline && !to.underline) || (now.reverse && !to.reverse) ||
        (hasColor(fStyle) && !hasColor(to))) {
        out += t.normal;
        if (now.alternate)
            out += t.altOff;
        // What the new style keeps was ended as well and is sent again below: from bold and
        // reverse to reverse alone gives normal, then reverse.
        now = Style{};
    }
    if (now.alternate != to.alternate)
        out += to.alternate ? t.altOn : t.altOff;
    if (to.bold && !now.bold)
        out += t.bold;
    if (to.underline && !now.underline)
        out += t.underline;
    if (to.reverse && !now.reverse)
        out += t.reverse;
    if (hasColor(to) && (to.foreground != now.foreground || to.background != now.background)) {
        if (to.foreground != kDefaultColor)
            out += t.Foreground(to.foreground);
        if (to.background != kDefaultColor)
            out += t.Background(to.background);
    }
    fStyle = to;
    return out;
}

void Screen::writeRow(std::string& out, int row)
{
    const size_t base = static_cast<size_t>(row) * static_cast<size_t>(fColumns);
    auto same = [&](int column) {
        const size_t i = base + static_cast<size_t>(column);
        // With fShown empty no cell counts as the same, and the whole row is written.
        return !fShown.empty() && fCells[i] == fShown[i];
    };
    for (int column = 0; column < fColumns;) {
        if (same(column)) {
            column++;
            continue;
        }
        int start = column;
        // A change found on a right half starts the run one cell earlier, where the character's
        // text is.
        if (start > 0 && at(row, start)->text.empty())
            start--;
        int end = column;
        // Each changed cell moves end, and the reach of the search with it; unchanged cells after
        // the last change stay out of the run.
        for (int next = column + 1; next < fColumns && next - end <= kRewriteCells; next++) {
            if (!same(next))
                end = next;
        }
        if (end + 1 < fColumns && at(row, end + 1)->text.empty())
            end++;
        // Where the cursor cannot be moved with attributes on, they are ended first and set again
        // for the run's cells.
        if (!fTerminal.moveInAttributes)
            out += changeStyle(Style{});
        out += fTerminal.Move(row, start);
        std::string run;
        for (int x = start; x <= end; x++) {
            // On such a terminal, filling the last cell would scroll the screen and shift every
            // row.
            if (fTerminal.lastCellScrolls && row == fRows - 1 && x == fColumns - 1)
                break;
            const Cell& cell = *at(row, x);
            if (cell.text.empty())
                continue;
            if (!(cell.style == fStyle)) {
                // The text gathered so far belongs to the old style, so it goes out before the
                // codes for the new one.
                out += fFilter.Encoded(run);
                run.clear();
                out += changeStyle(cell.style);
            }
            run += cell.text;
        }
        out += fFilter.Encoded(run);
        column = end + 1;
    }
}

std::string Screen::Frame()
{
    std::string out;
    // Hidden before the drawing and shown again only after the last move, so that the cursor is
    // not seen running over the screen.
    if (!fCursorVisible && fCursorShown && !fTerminal.hideCursor.empty()) {
        out += fTerminal.hideCursor;
        fCursorShown = false;
    }
    if (!fKnown) {
        // Cleared in the terminal's own colours; without a way to clear,
        // every cell is written.
        out += changeStyle(Style{});
        out += fTerminal.clear;
        fShown.clear();
        // A cleared screen equals a grid of blank cells, so only cells that differ from a plain
        // blank are written.
        if (!fTerminal.clear.empty())
            fShown.assign(fCells.size(), Cell{});
        fKnown = true;
    }
    for (int row = 0; row < fRows; row++)
        writeRow(out, row);
    if (!fTerminal.moveInAttributes)
        out += changeStyle(Style{});
    // Drawing moves the cursor, so it is placed last; a position outside the grid leaves it where
    // the drawing ended.
    if (fCursorRow >= 0 && fCursorRow < fRows && fCursorColumn >= 0 && fCursorColumn < fColumns)
        out += fTerminal.Move(fCursorRow, fCursorColumn);
    if (fCursorVisible && !fCursorShown) {
        out += fTerminal.showCursor;
        fCursorShown = true;
    }
    fShown = fCells;
    return out;
}

std::string Screen::Leave()
{
    std::string out = changeStyle(Style{});
    if (fRows > 0)
        out += fTerminal.Move(fRows - 1, 0);
    if (!fCursorShown) {
        out += fTerminal.showCursor;
        fCursorShown = true;
    }
    // The terminal may be written to by others after this, so a later Frame clears and draws
    // everything.
    fKnown = false;
    return out;
}

}  // namespace wexel::tty
