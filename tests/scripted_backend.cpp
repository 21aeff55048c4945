#include "scripted_backend.h"

#include <algorithm>
#include <cstring>

#include <TextControl.h>

#include "alert_views.h"
#include "backend.h"

namespace scripted {

Script script;
Record record;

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

    BSize TextSize(const char* text, float maxWidth) override
    {
        const size_t perLine = std::max<size_t>(1, static_cast<size_t>(maxWidth / kCharWidth));
        const size_t length = strlen(text);
        const size_t lines = std::max<size_t>(1, (length + perLine - 1) / perLine);
        return {std::min(length, perLine) * kCharWidth, lines * kLineHeight};
    }

    float ButtonWidth(const char* label) override { return strlen(label) * kCharWidth + 2 * kCharWidth; }
    float FieldHeight() override { return kFieldHeight; }
    BSize WorkArea() override { return {kWorkWidth, kWorkHeight}; }

    int32 Go(BAlert& alert) override
    {
        record = {};
        record.shown = true;
        record.title = alert.Title();
        record.text = alert.TextView()->Text();
        for (int32 i = 0; i < alert.CountButtons(); i++)
            record.labels.push_back(alert.ButtonLabel(i));
        record.defaultButton = alert.DefaultButton();
        record.type = alert.Type();
        record.feel = alert.Feel();
        record.selectable = alert.TextView()->IsSelectable();
        record.window = alert.Frame();
        Walk(alert.TopView(), 0, 0);
        return script.press;
    }

private:
    void Walk(BView* view, float x, float y)
    {
        for (int32 i = 0; i < view->CountChildren(); i++) {
            BView* child = view->ChildAt(i);
            const BRect frame = child->Frame().OffsetByCopy(x, y);
            std::string kind = "view";
            if (dynamic_cast<wexel::IconView*>(child))
                kind = "icon";
            else if (dynamic_cast<wexel::ButtonView*>(child))
                kind = "button";
            else if (dynamic_cast<BTextView*>(child))
                kind = "text";
            else if (auto* field = dynamic_cast<BTextControl*>(child)) {
                kind = "field";
                record.fieldText = field->Text();
                if (script.typed)
                    field->SetText(script.typed->c_str());
            }
            record.views.push_back({kind, child->Name(), frame, child->IsFocus()});
            Walk(child, frame.left, frame.top);
        }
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
