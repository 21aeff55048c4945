// What the terminal shows of an alert: its texts, made safe once where they
// cross into the terminal, its icon, and the field being edited.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "capabilities.h"
#include "charset.h"
#include "text/field_text.h"

namespace wexel::tty {

// The mark of an alert's type. On a terminal with colours it has a
// background of its own, so that it reads the same on light and dark
// defaults; the foreground is the one of the two ends of the palette that
// stands out on that background.
struct Icon {
    const char* glyph;
    Color foreground;
    Color background;
    // Marks in white are bold, and bright white where the terminal has
    // sixteen colours; bold turns black grey, so black is never bold.
    bool bold;
    // Yellow is dark in some palettes: its bright form where there is one.
    bool brightBackground;
    const char* name;
};

const Icon& IconFor(alert_type type);

struct Content {
    std::string title;
    alert_type type = B_EMPTY_ALERT;
    std::string message;                 // safe, with its newlines and tabs
    std::vector<std::string> rawLabels;  // bytes as given
    std::vector<std::string> labels;     // safe
    int defaultButton = 0;
    std::optional<text::FieldText> field;
    bool rightToLeft = false;
};

Content ReadContent(const AlertSpec& alert, const TextFilter& filter);

}  // namespace wexel::tty
