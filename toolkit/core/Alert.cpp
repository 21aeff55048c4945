#include "Alert.h"

#include <algorithm>

#include "alert_views.h"
#include "backend.h"

namespace {

// Buttons that together are wider than room are narrowed, each to a fair
// share of it (narrow ones keep their width and leave theirs to the others),
// so that every button stays inside the window; their labels are cut to fit.
void fitButtons(float* widths, int32 count, float room)
{
    float total = 0;
    for (int32 i = 0; i < count; i++)
        total += widths[i];
    if (total <= room)
        return;
    bool fitted[BAlert::kMaxButtons] = {};
    float left = std::max(0.0f, room);
    for (int32 k = 0; k < count; k++) {
        int32 narrowest = -1;
        for (int32 i = 0; i < count; i++) {
            if (!fitted[i] && (narrowest < 0 || widths[i] < widths[narrowest]))
                narrowest = i;
        }
        fitted[narrowest] = true;
        widths[narrowest] = std::min(widths[narrowest], left / static_cast<float>(count - k));
        left -= widths[narrowest];
    }
}

}  // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1, const char* button2,
               button_width, alert_type type)
    : BWindow(BRect(), title, B_MODAL_APP_WINDOW_FEEL), fType(type)
{
    wexel::Backend* backend = wexel::CurrentBackend();
    const wexel::AlertMetrics m = backend ? backend->Metrics() : wexel::AlertMetrics{};
    const BSize work = backend ? backend->WorkArea() : BSize{};

    const char* labels[kMaxButtons] = {button0, button1, button2};
    float widths[kMaxButtons] = {};
    float buttonsWidth = 0;
    for (const char* label : labels) {
        if (!label)
            break;
        const float measured = backend ? backend->ButtonWidth(label) : 0;
        widths[fButtonCount] = std::max(m.minButtonWidth, measured);
        buttonsWidth += widths[fButtonCount] + (fButtonCount > 0 ? m.spacing : 0);
        fButtonCount++;
    }

    const bool hasIcon = type != B_EMPTY_ALERT;
    const float textLeft = m.padding + (hasIcon ? m.iconSize + m.spacing : 0);
    BSize textSize = backend ? backend->TextSize(text ? text : "", m.textWidth) : BSize{};
    textSize.width = std::max(textSize.width, m.minTextWidth);

    float width = std::max(textLeft + textSize.width + m.padding, 2 * m.padding + buttonsWidth);
    // Past the work area the message scrolls; room is kept for a field that may be added below it.
    const float chrome = 2 * m.padding + 2 * m.spacing + m.buttonHeight + (backend ? backend->FieldHeight() : 0);
    if (work.width > 0)
        width = std::min(width, work.width);
    if (work.height > 0)
        textSize.height = std::min(textSize.height, std::max(work.height - chrome, m.buttonHeight));

    fitButtons(widths, fButtonCount, width - 2 * m.padding - m.spacing * static_cast<float>(std::max(0, fButtonCount - 1)));

    const float contentBottom = m.padding + std::max(textSize.height, hasIcon ? m.iconSize : 0.0f);
    const float buttonsTop = contentBottom + m.spacing;
    ResizeTo(width, buttonsTop + m.buttonHeight + m.padding);

    if (hasIcon)
        AddChild(new wexel::IconView(BRect(m.padding, m.padding, m.padding + m.iconSize, m.padding + m.iconSize), type));

    fTextView = new BTextView(BRect(textLeft, m.padding, width - m.padding, m.padding + textSize.height), "_tv_",
                              B_FOLLOW_ALL, B_WILL_DRAW);
    fTextView->SetText(text);
    AddChild(fTextView);

    float right = width - m.padding;
    for (int32 i = fButtonCount - 1; i >= 0; i--) {
        const BRect frame(right - widths[i], buttonsTop, right, buttonsTop + m.buttonHeight);
        fButtons[i] = new wexel::ButtonView(frame, labels[i], i, i == DefaultButton());
        right = frame.left - m.spacing;
    }
    for (int32 i = 0; i < fButtonCount; i++)
        AddChild(fButtons[i]);
    if (fButtonCount > 0)
        fButtons[DefaultButton()]->MakeFocus(true);
}

const char* BAlert::ButtonLabel(int32 index) const
{
    auto* button = static_cast<wexel::ButtonView*>(ButtonAt(index));
    return button ? button->Label() : nullptr;
}

BView* BAlert::ButtonAt(int32 index) const
{
    return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr;
}

int32 BAlert::Go()
{
    wexel::Backend* backend = wexel::CurrentBackend();
    // Without a display there is no answer; -1 is no button's index.
    const int32 choice = backend ? backend->Go(*this) : -1;
    Quit();
    return choice;
}
