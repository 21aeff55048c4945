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
// Rows of the box besides the message and the field: two borders and the
// buttons, and blank rows above the message, above the buttons and below
// them, which a short screen goes without.
constexpr int kBoxRows = 3;
constexpr int kBlankRows = 3;

const char* const kButtonOpen = "< ";
const char* const kButtonClose = " >";
const char* const kDefaultOpen = "<< ";
const char* const kDefaultClose = " >>";

// Labels that together do not fit in room cells are cut to their fair share
// of it, so that every button, the default one too, stays on the screen.
std::vector<std::string> fitLabels(const std::vector<std::string>& labels, int room)
{
    std::vector<int> widths;
    for (const std::string& label : labels)
        widths.push_back(DisplayWidth(label));
    std::vector<int> caps = widths;
    FairShare<int>(caps.data(), static_cast<int32>(caps.size()), room, kMinLabelCells);

    std::vector<std::string> fitted;
    for (size_t i = 0; i < labels.size(); i++) {
        if (widths[i] <= caps[i])
            fitted.push_back(labels[i]);
        else
            fitted.push_back(std::string(text::FitPrefix(labels[i], caps[i] - kEllipsisCells)) + kEllipsis);
    }
    return fitted;
}

}  // namespace

std::string ButtonText(const std::string& label, bool isDefault)
{
    return std::string(isDefault ? kDefaultOpen : kButtonOpen) + label + (isDefault ? kDefaultClose : kButtonClose);
}

Layout LayOut(const Content& c, int rows, int columns)
{
    Layout l;
    const int margin = columns > 2 * kMinFieldWidth ? kScreenMargin : 0;
    const int iconPart = c.type == B_EMPTY_ALERT ? 0 : kIconWidth + kIconGap;
    const int maxInner = std::max(1, columns - 2 * margin - 2 * (kBorder + kPadX));

    int decorations = 0;
    for (size_t i = 0; i < c.labels.size(); i++) {
        const bool isDefault = static_cast<int>(i) == c.defaultButton;
        decorations += DisplayWidth(ButtonText("", isDefault)) + (i > 0 ? kButtonGap : 0);
    }
    l.buttonLabels = fitLabels(c.labels, maxInner - decorations);
    int buttonsWidth = 0;
    for (size_t i = 0; i < l.buttonLabels.size(); i++) {
        const bool isDefault = static_cast<int>(i) == c.defaultButton;
        l.buttonWidth.push_back(DisplayWidth(ButtonText(l.buttonLabels[i], isDefault)));
        buttonsWidth += l.buttonWidth.back() + (i > 0 ? kButtonGap : 0);
    }

    const int wrapWidth = std::max(1, std::min(kPreferredTextWidth, maxInner - iconPart));
    l.lines = text::Wrap(c.message, wrapWidth);
    int textWidth = 0;
    for (const std::string& line : l.lines)
        textWidth = std::max(textWidth, DisplayWidth(line));
    if (c.field)
        textWidth = std::max(textWidth, std::min(kMinFieldWidth, maxInner - iconPart));

    const int inner = std::min(maxInner, std::max(iconPart + textWidth, buttonsWidth));
    l.width = inner + 2 * (kBorder + kPadX);
    l.textWidth = std::max(1, inner - iconPart);

    // The field has a blank row below it when the others are there too.
    const int fieldRows = c.field ? 1 : 0;
    const int roomy = rows - 2 * margin >= kBoxRows + kBlankRows + 2 * fieldRows + 1 ? 1 : 0;
    const int chrome = kBoxRows + roomy * kBlankRows + fieldRows * (1 + roomy);
    const int rowsForText = rows - 2 * margin * roomy - chrome;
    l.textRows = std::max(1, std::min(static_cast<int>(l.lines.size()), rowsForText));
    l.height = chrome + l.textRows;

    l.top = std::max(0, (rows - l.height) / 2);
    l.left = std::max(0, (columns - l.width) / 2);
    l.textTop = l.top + kBorder + roomy;
    l.textLeft = l.left + kBorder + kPadX + iconPart;
    l.fieldRow = l.textTop + l.textRows + roomy;
    l.buttonsRow = l.top + l.height - kBorder - 1 - roomy;

    int x = std::max(l.left + kBorder + kPadX, l.left + l.width - kBorder - kPadX - buttonsWidth);
    for (int w : l.buttonWidth) {
        l.buttonX.push_back(x);
        x += w + kButtonGap;
    }
    return l;
}

}  // namespace wexel::tty
