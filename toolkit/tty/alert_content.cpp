/*
 * Gathers what the terminal shows of an alert into one Content, passing its texts through the
 * TextFilter as they are copied. The icon comes from a table whose order must follow the values of
 * alert_type.
 */
#include "alert_content.h"

#include <iterator>

#include "text/words.h"

namespace wexel::tty {

namespace {

// Indexed by alert type.
const Icon kIcons[] = {
    {"", kWhite, kBlack, false, false, ""},
    {"(i)", kWhite, kBlue, true, false, text::WordsLater("info")},
    {"(*)", kBlack, kGreen, false, false, text::WordsLater("idea")},
    {"/!\\", kBlack, kYellow, false, true, text::WordsLater("warning")},
    {"(X)", kWhite, kRed, true, false, text::WordsLater("stop")},
};

}  // namespace

const Icon& IconFor(alert_type type)
{
    const int index = static_cast<int>(type);
    // A type outside the table gets entry 0, which has no glyph.
    return kIcons[index >= 0 && index < static_cast<int>(std::size(kIcons)) ? index : 0];
}

Content ReadContent(const AlertSpec& alert, const TextFilter& filter)
{
    Content c;
    c.title = filter.Safe(alert.title);
    c.type = alert.type;
    c.message = filter.Safe(alert.message, true);
    for (const ButtonSpec& button : alert.buttons) {
        // Both vectors grow together, so one index finds a button's raw and filtered label.
        c.rawLabels.push_back(button.label);
        c.labels.push_back(filter.Safe(button.label));
    }
    c.defaultButton = alert.defaultButton;
    c.rightToLeft = alert.rightToLeft;
    if (alert.field)
        c.field.emplace(filter.Decoded(alert.field->text));
    return c;
}

}  // namespace wexel::tty
