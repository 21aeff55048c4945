// What the alert sends a terminal, read once from its terminfo entry: the
// modes, the attributes and colours, the cursor, the mouse, and how its
// lines and corners are drawn.
#pragma once

#include <optional>
#include <string>

#include "terminfo.h"

namespace wexel::tty {

// The ANSI terminals' colours the alert uses, as setaf numbers them.
enum Color {
    kBlack = 0,
    kRed = 1,
    kGreen = 2,
    kYellow = 3,
    kBlue = 4,
    kCyan = 6,
    kWhite = 7,
};
// A terminal with sixteen colours has a bright form of each of these, this far on.
constexpr int kBrightColors = 16;
constexpr int kBrightOffset = 8;

// The line-drawing characters the box uses.
enum class Glyph {
    UpperLeft,
    UpperRight,
    LowerLeft,
    LowerRight,
    Horizontal,
    Vertical,
    UpArrow,
    DownArrow,
};
constexpr int kGlyphs = 8;

// How a glyph is drawn: text (UTF-8) in the terminal's alternate character
// set, or in its ordinary one.
struct GlyphForm {
    std::string text;
    bool alternate = false;
};

struct Capabilities {
    // Nothing for a terminal that cannot place the cursor, and for a
    // printing or generic one, which ncurses would not draw on either.
    static std::optional<Capabilities> Read(const Terminfo& entry, const char* term, bool unicodeLocale);

    std::string Move(int row, int column) const;
    // The scrolling region set to the whole of a screen this many lines high.
    std::string WholeScrollRegion(int rows) const;
    std::string Foreground(int color) const;
    std::string Background(int color) const;
    bool HasColors() const { return colors > 0; }

    std::string enterScreen, leaveScreen;  // the alternate screen
    std::string carriageReturn;
    std::string enableAlternate;  // makes the alternate character set usable
    std::string exitInsert, enterAutoMargins;
    std::string clear;  // empty when the terminal has none
    std::string bold, underline, reverse, normal, altOn, altOff;
    std::string hideCursor, showCursor;
    std::string keypadOn, keypadOff;
    std::string mouseOn, mouseOff;
    std::string defaultColors;
    int colors = 0;
    int lines = -1, columns = -1;
    // A write to the last cell of the screen scrolls it.
    bool lastCellScrolls = false;
    // The cursor can be moved while attributes are on.
    bool moveInAttributes = false;
    GlyphForm glyphs[kGlyphs];

private:
    std::string fCursorAddress;
    std::string fScrollRegion;
    std::string fSetForeground, fSetBackground;
    bool fAnsiColors = false;
};

}  // namespace wexel::tty
