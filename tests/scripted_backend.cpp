/*
 * Takes the place of a real display: it answers the layout's questions about sizes with fixed
 * numbers, and when an alert runs it copies what it was given into the global record and at once
 * returns the answer the global script asks for. The script must be set before the display is
 * opened, because OpenBackend already reads it. Each run replaces the record, so a test reads it
 * before it shows the next alert.
 */
#include "scripted_backend.h"

#include <algorithm>
#include <cstring>

#include "backend.h"

namespace scripted {

Script script;
Record record;

// Gives the first view of that kind, so for "button" the first button, or null. The pointer leads
// into views and is dangling once the record is replaced.
const ViewRecord* Record::Find(const std::string& kind) const
{
    auto it = std::find_if(views.begin(), views.end(), [&](const ViewRecord& v) { return v.kind == kind; });
    return it == views.end() ? nullptr : &*it;
}

namespace {

// A fixed-pitch font: every byte is one cell of this size.
constexpr float kCharWidth = 7;
constexpr float kLineHeight = 16;

class ScriptedBackend : public wexel::Backend {
public:
    wexel::AlertMetrics Metrics() override { return {10, 10, 32, 24, 80, 350, kMinTextWidth}; }

    // Wraps by bytes alone, not at spaces or newlines. With a maxWidth of 350 a line holds 50
    // bytes, so 51 bytes measure 350 by 32.
    BSize TextSize(const char* text, float maxWidth) override
    {
        // At least one byte to a line, or a width below one cell would make the division below one
        // by zero.
        const size_t perLine = std::max<size_t>(1, static_cast<size_t>(maxWidth / kCharWidth));
        const size_t length = strlen(text);
        // An empty text still takes one line.
        const size_t lines = std::max<size_t>(1, (length + perLine - 1) / perLine);
        return {std::min(length, perLine) * kCharWidth, lines * kLineHeight};
    }

    float ButtonWidth(const char* label) override { return strlen(label) * kCharWidth + 2 * kCharWidth; }
    float FieldHeight() override { return kFieldHeight; }
    BSize WorkArea() override { return {kWorkWidth, kWorkHeight}; }

    wexel::Answer Run(const wexel::AlertSpec& alert) override
    {
        record = {};
        record.shown = true;
        record.title = alert.title;
        record.text = alert.message;
        for (const wexel::ButtonSpec& button : alert.buttons)
            record.labels.push_back(button.label);
        record.defaultButton = alert.defaultButton;
        record.type = alert.type;
        record.feel = alert.modal ? B_MODAL_ALL_WINDOW_FEEL : B_MODAL_APP_WINDOW_FEEL;
        record.selectable = alert.selectable;
        record.rightToLeft = alert.rightToLeft;
        const wexel::AlertGeometry where = alert.geometry.value_or(wexel::AlertGeometry{});
        record.window = BRect(0, 0, where.window.width, where.window.height);
        record.messageScrolls = where.messageScrolls;
        // In the order a window shows them: the icon, the message, the field, the buttons.
        if (where.iconFrame.IsValid())
            record.views.push_back({"icon", "_icon_", where.iconFrame, false});
        record.views.push_back({"text", "_tv_", where.messageFrame, false});
        wexel::Answer answer;
        // A signal goes before a press. For kDisplayLost the outcome stays as a new Answer has it.
        if (script.signal != 0)
            answer.outcome = wexel::Outcome::Signalled(script.signal);
        else if (script.press != kDisplayLost)
            answer.outcome = wexel::Outcome::Pressed(script.press);
        if (alert.field) {
            record.views.push_back({"field", "_tc_", where.fieldFrame, alert.focus == wexel::kFieldFocus});
            record.fieldText = alert.field->text;
            // Typed text counts only when the alert has a field; without typed text the answer
            // does not report an edit.
            if (script.typed) {
                answer.fieldEdited = true;
                answer.fieldText = *script.typed;
            }
        }
        for (size_t i = 0; i < alert.buttons.size(); i++) {
            // A layout with fewer frames than buttons gives the rest a default frame instead of a
            // read past the end.
            const BRect frame = i < where.buttonFrames.size() ? where.buttonFrames[i] : BRect();
            record.views.push_back({"button", "_button_", frame, alert.focus == static_cast<int32>(i)});
        }
        return answer;
    }
};

}  // namespace
}  // namespace scripted

std::unique_ptr<wexel::Backend> wexel::OpenBackend()
{
    if (!scripted::script.displayAvailable)
        return nullptr;
    return std::make_unique<scripted::ScriptedBackend>();
}
