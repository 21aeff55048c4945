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

struct Layout {
    int top = 0, left = 0, height = 0, width = 0;
    int textTop = 0, textLeft = 0, textWidth = 0, textRows = 0;
    std::vector<std::string> lines;
    int fieldRow = 0;
    int buttonsRow = 0;
    std::vector<std::string> buttonLabels;  // cut to fit
    std::vector<int> buttonX, buttonWidth;
};

Layout LayOut(const Content& c, int rows, int columns);

// A button as it is drawn, its label in brackets; the default one's doubled.
std::string ButtonText(const std::string& label, bool isDefault);

}  // namespace wexel::tty
