#include "cell_layout.h"

#include <algorithm>

#include "text/display_width.h"
#include "text/wrap.h"

namespace wexel::tty {

namespace {

using text::DisplayWidth;

constexpr int kPreferredTextWidth = 60;
constexpr int kMinFieldWidth = 30;
constexpr int kIconWidth = 3;
constexpr int kIconGap = 2;
constexpr int kButtonGap = 2;
// A label cut to fit keeps at least this many cells, the ellipsis included.
constexpr int kMinLabelCells = 2;
const char* const kEllipsis = "\u2026";
constexpr int kEllipsisCells = 1;
constexpr int kScreenMargin = 1;
// Blank rows above the message, above the buttons and below them, which a
// short screen goes without.
constexpr int kBlankRows = 3;

const char* const kButtonOpen = "< ";
const char* const kButtonClose = " >";
const char* const kDefaultOpen = "<< ";
const char* const kDefaultClose = " >>";
// The brackets closed up to the label.
const char* const kClosedOpen = "<";
const char* const kClosedClose = ">";
const char* const kClosedDefaultOpen = "<<";
const char* const kClosedDefaultClose = ">>";

// The narrowest a button gets: its brackets and the shortest cut label.
int minButtonCells(bool isDefault)
{
    return DisplayWidth(ButtonText("", isDefault)) + kMinLabelCells;
}

std::string cutLabel(const std::string& label, int cells)
{
    cells = std::max(kMinLabelCells, cells);
    if (DisplayWidth(label) <= cells)
        return label;
    return std::string(text::FitPrefix(label, cells - kEllipsisCells)) + kEllipsis;
}

struct Buttons {
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    std::vector<int> widths;
    bool stacked = false;  // one to a row
    int rows = 1;
    int width = 0;  // of the row, or of the widest stacked button
};

// The buttons in a box room cells wide: side by side when they fit whole,
// else stacked. A button too wide for a row closes its brackets up to its
// label; only when that is too wide still is the label cut, in the spaced
// brackets.
Buttons fitButtons(const Content& c, int room)
{
    Buttons b;
    int rowWidth = 0;
    for (size_t i = 0; i < c.labels.size(); i++) {
        const bool isDefault = static_cast<int>(i) == c.defaultButton;
        const int whole = DisplayWidth(ButtonText(c.labels[i], isDefault));
        const int closedUpWidth = DisplayWidth(ButtonText(c.labels[i], isDefault, true));
        const bool closedUp = whole > room && closedUpWidth <= room;
        const int brackets = DisplayWidth(ButtonText("", isDefault));
        b.labels.push_back(closedUp ? c.labels[i] : cutLabel(c.labels[i], room - brackets));
        b.texts.push_back(ButtonText(b.labels.back(), isDefault, closedUp));
        b.widths.push_back(DisplayWidth(b.texts.back()));
        rowWidth += b.widths.back() + (i > 0 ? kButtonGap : 0);
        b.width = std::max(b.width, b.widths.back());
    }
    b.stacked = b.labels.size() > 1 && rowWidth > room;
    if (b.stacked)
        b.rows = static_cast<int>(b.labels.size());
    else
        b.width = rowWidth;
    return b;
}

// Which of count stacked buttons have one of rows rows: the default and the
// focused one, then those nearest the focus.
std::vector<bool> shownButtons(int count, int defaultButton, int focus, int rows)
{
    std::vector<bool> shown(static_cast<size_t>(count), false);
    int left = rows;
    const auto show = [&](int i) {
        if (i >= 0 && i < count && left > 0 && !shown[static_cast<size_t>(i)]) {
            shown[static_cast<size_t>(i)] = true;
            left--;
        }
    };
    show(defaultButton);
    show(focus);
    for (int distance = 1; distance < count; distance++) {
        show(focus - distance);
        show(focus + distance);
    }
    return shown;
}

// Mirrors every column of the layout inside its box.
void mirror(Layout& l)
{
    const auto across = [&](int column, int width) { return 2 * l.left + l.width - column - width; };
    l.rightToLeft = true;
    l.markColumn = across(l.markColumn, 1);
    l.iconLeft = across(l.iconLeft, kIconWidth);
    l.textLeft = across(l.textLeft, l.textWidth);
    for (size_t i = 0; i < l.buttonX.size(); i++)
        l.buttonX[i] = across(l.buttonX[i], l.buttonWidth[i]);
}

}  // namespace

int TextColumn(const Layout& l, int cells)
{
    return l.rightToLeft ? l.textLeft + std::max(0, l.textWidth - cells) : l.textLeft;
}

std::string ButtonText(const std::string& label, bool isDefault, bool closedUp)
{
    if (closedUp)
        return std::string(isDefault ? kClosedDefaultOpen : kClosedOpen) + label +
            (isDefault ? kClosedDefaultClose : kClosedClose);
    return std::string(isDefault ? kDefaultOpen : kButtonOpen) + label + (isDefault ? kDefaultClose : kButtonClose);
}

Layout LayOut(const Content& c, int rows, int columns, int focus)
{
    Layout l;
    const int count = static_cast<int>(c.labels.size());
    const int margin = columns > 2 * kMinFieldWidth ? kScreenMargin : 0;
    const int iconPart = c.type == B_EMPTY_ALERT ? 0 : kIconWidth + kIconGap;
    const int fieldRows = c.field ? 1 : 0;
    const int usableColumns = columns - 2 * margin;
    const int pad = usableColumns - 2 * (kBorder + kPadX) >= minButtonCells(true) ? kPadX : 0;

    // A screen too short for the borders around every button and a row of
    // the message goes without the borders.
    Buttons buttons = fitButtons(c, std::max(1, usableColumns - 2 * (kBorder + pad)));
    l.framed = rows >= 2 * kBorder + 1 + fieldRows + buttons.rows;
    const int border = l.framed ? kBorder : 0;
    if (!l.framed)
        buttons = fitButtons(c, std::max(1, usableColumns - 2 * pad));
    const int maxInner = std::max(1, usableColumns - 2 * (border + pad));

    // Without the border, the marks that the message scrolls take a column of its own.
    const int markColumns = l.framed ? 0 : 1;
    const int wrapWidth = std::max(1, std::min(kPreferredTextWidth, maxInner - iconPart - markColumns));
    l.lines = text::Wrap(c.message, wrapWidth);
    int textWidth = 0;
    for (const std::string& line : l.lines)
        textWidth = std::max(textWidth, DisplayWidth(line));
    if (c.field)
        textWidth = std::max(textWidth, std::min(kMinFieldWidth, maxInner - iconPart));

    const int inner = std::min(maxInner, std::max(iconPart + textWidth + markColumns, buttons.width));
    l.width = inner + 2 * (border + pad);
    l.textWidth = std::max(1, inner - iconPart - markColumns);

    // The field has a blank row below it when the others are there too.
    const int roomy =
        l.framed && rows - 2 * margin >= 2 * kBorder + buttons.rows + kBlankRows + 2 * fieldRows + 1 ? 1 : 0;
    int buttonRows = buttons.rows;
    int chrome = 2 * border + buttonRows + roomy * kBlankRows + fieldRows * (1 + roomy);
    const int rowsForText = rows - 2 * margin * roomy - chrome;
    std::vector<bool> shown(static_cast<size_t>(count), true);
    bool fieldShown = c.field.has_value();
    if (rowsForText >= 1) {
        l.textRows = std::min(static_cast<int>(l.lines.size()), rowsForText);
    } else {
        // Too short for every button: those shown are the default one, the
        // focused one, and as many of their neighbours as there is room for;
        // then a row of the message, then the field, unless it has the focus.
        const bool focusApart = buttons.stacked && focus != kFieldFocus && focus != c.defaultButton;
        const int needed = focusApart ? 2 : 1;
        fieldShown = c.field && (focus == kFieldFocus || rows - needed >= 1);
        const int fieldRowsShown = fieldShown ? 1 : 0;
        l.textRows = rows - fieldRowsShown - needed >= 1 ? 1 : 0;
        buttonRows = std::clamp(rows - fieldRowsShown - l.textRows, needed, buttons.rows);
        if (buttons.stacked)
            shown = shownButtons(count, c.defaultButton, focusApart ? focus : c.defaultButton, buttonRows);
        chrome = buttonRows + fieldRowsShown;
    }
    l.height = chrome + l.textRows;

    l.top = std::max(0, (rows - l.height) / 2);
    l.left = std::max(0, (columns - l.width) / 2);
    l.innerLeft = l.left + border + pad;
    l.innerRight = l.left + l.width - border - pad;
    l.markColumn = l.framed ? l.left + l.width - 1 : l.innerRight - 1;
    l.textTop = l.top + border + roomy;
    l.iconLeft = l.innerLeft;
    l.textLeft = l.innerLeft + iconPart;
    l.fieldRow = fieldShown ? l.textTop + l.textRows + (l.textRows > 0 ? roomy : 0) : kHiddenRow;
    l.buttonLabels = buttons.labels;
    l.buttonTexts = buttons.texts;
    l.buttonWidth = buttons.widths;

    const int lastRow = l.top + l.height - border - 1 - roomy;
    int row = lastRow - (buttons.stacked ? buttonRows - 1 : 0);
    int x = std::max(l.innerLeft, l.innerRight - buttons.width);
    for (int i = 0; i < count; i++) {
        const size_t at = static_cast<size_t>(i);
        if (!shown[at]) {
            l.buttonRow.push_back(kHiddenRow);
            l.buttonX.push_back(l.innerLeft);
            continue;
        }
        if (buttons.stacked)
            x = std::max(l.innerLeft, l.innerRight - buttons.widths[at]);
        l.buttonRow.push_back(row);
        l.buttonX.push_back(x);
        if (buttons.stacked)
            row++;
        else
            x += buttons.widths[at] + kButtonGap;
    }
    if (c.rightToLeft)
        mirror(l);
    return l;
}

}  // namespace wexel::tty
