// What the terminal shows of an alert: its texts, made safe once where they
// cross into the terminal, its icon, and the field being edited.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.h"
#include "text/field_text.h"

namespace wexel::tty {

struct Icon {
    const char* glyph;
    short color;  // an ncurses colour
    const char* name;
};

const Icon& IconFor(alert_type type);

// The one way user text reaches the terminal.
class TextFilter {
public:
    explicit TextFilter(bool asciiOnly) : fAsciiOnly(asciiOnly) {}

    std::string Safe(std::string_view bytes, bool keepLayout = false) const;
    // Where the terminal's character set cannot show UTF-8, each character
    // beyond ASCII of text that is safe already is shown as '?'.
    std::string Shown(std::string text) const;

private:
    bool fAsciiOnly;
};

struct Content {
    std::string title;
    alert_type type = B_EMPTY_ALERT;
    std::string message;                 // safe, with its newlines and tabs
    std::vector<std::string> rawLabels;  // bytes as given
    std::vector<std::string> labels;     // safe
    int defaultButton = 0;
    std::optional<text::FieldText> field;
};

Content ReadContent(const AlertSpec& alert, const TextFilter& filter);

}  // namespace wexel::tty
