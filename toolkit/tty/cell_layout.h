// Where the boxed alert's parts go on a screen of rows by columns, in cells.
// The terminal lays the alert out itself, anew whenever the screen's size
// changes.
#pragma once

#include <string>
#include <vector>

#include "alert_content.h"

namespace wexel::tty {

// From the box's edge to its content, in cells.
constexpr int kBorder = 1;
constexpr int kPadX = 2;

// The row of a button, or the field, that the screen has no room for.
constexpr int kHiddenRow = -1;

struct Layout {
    int top = 0, left = 0, height = 0, width = 0;
    // A screen too short for the box's borders shows its content without them.
    bool framed = true;
    int innerLeft = 0, innerRight = 0;  // the content's columns, the right one past it
    int markColumn = 0;                 // where the marks that the message scrolls go
    int iconLeft = 0;
    // A right-to-left alert is the mirror image of the left-to-right one:
    // its lines and the field's text are aligned to the right of their column.
    bool rightToLeft = false;
    int textTop = 0, textLeft = 0, textWidth = 0, textRows = 0;
    std::vector<std::string> lines;
    int fieldRow = 0;                       // or kHiddenRow
    std::vector<std::string> buttonLabels;  // cut to fit
    std::vector<std::string> buttonTexts;   // as drawn, the marks included
    std::vector<int> buttonRow, buttonX, buttonWidth;
};

// Buttons that do not fit side by side are stacked, and labels are cut only
// when one does not fit on a row of its own in either form of its brackets. On a screen too short for all
// of them the default button and the one with the focus (a button's index,
// or kFieldFocus) are among those shown.
Layout LayOut(const Content& c, int rows, int columns, int focus);

// The column where text cells wide starts in the message's column.
int TextColumn(const Layout& l, int cells);

// A button as it is drawn, its label in brackets; the default one's doubled.
// Where the spaced brackets leave no room for the whole label, they close up to it.
std::string ButtonText(const std::string& label, bool isDefault, bool closedUp = false);

}  // namespace wexel::tty
