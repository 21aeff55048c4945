/*
 * Lays out a modal alert, describes it to a display and returns the answer. The constructor
 * measures the texts through the backend, computes each frame left to right and builds the tree of
 * icon, message and buttons. Go then takes a snapshot of that tree with Contents, hands it to the
 * backend's Run, writes an edited field back and deletes the alert. Because the snapshot is taken
 * in Go, changes the program makes to the views after construction still show.
 */
#include "Alert.h"

#include <algorithm>

#include "TextControl.h"
#include "alert_views.h"
#include "current_backend.h"
#include "fair_share.h"
#include "text/direction.h"

namespace {

// The two limits are declared apart, so a change to just one of them stops the build.
static_assert(BAlert::kMaxButtons == wexel::kMaxButtons);

// The frame of a view in the coordinates of its window.
BRect windowFrame(const BView* view)
{
    // The sum stops below the top view, the one without a parent, so that view's own origin is not
    // added.
    BRect frame = view->Frame();
    for (const BView* parent = view->Parent(); parent && parent->Parent(); parent = parent->Parent())
        frame.OffsetBy(parent->Frame().left, parent->Frame().top);
    return frame;
}

// A frame of a window width wide, seen in a mirror.
BRect mirrored(BRect frame, float width)
{
    // The sides swap as they are reflected: in a width of 300, a frame from 200 to 290 comes to
    // lie from 10 to 100.
    return BRect(width - frame.right, frame.top, width - frame.left, frame.bottom);
}

// The alert's field, wherever the program put it.
BTextControl* findField(const BView* view)
{
    // Searches depth first in child order, so the first field found wins; null when there is none.
    for (int32 i = 0; i < view->CountChildren(); i++) {
        BView* child = view->ChildAt(i);
        if (auto* field = dynamic_cast<BTextControl*>(child))
            return field;
        if (BTextControl* field = findField(child))
            return field;
    }
    return nullptr;
}

}  // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1, const char* button2,
               button_width, alert_type type)
    : BWindow(BRect(), title, B_MODAL_APP_WINDOW_FEEL), fType(type)
{
    // A display that lays out itself is asked for no sizes.
    wexel::Backend* backend = wexel::MeasuringBackend();
    const wexel::AlertMetrics m = backend ? backend->Metrics() : wexel::AlertMetrics{};
    const BSize work = backend ? backend->WorkArea() : BSize{};

    const char* labels[kMaxButtons] = {button0, button1, button2};
    float widths[kMaxButtons] = {};
    float buttonsWidth = 0;
    // The first null label ends the row, so a label after it is ignored. Only the second and later
    // buttons add a gap to the sum.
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
    const char* message = text ? text : "";
    BSize textSize = backend ? backend->TextSize(message, m.textWidth) : BSize{};
    // The width before the minimum is applied tells later whether a narrower column really changes
    // the wrapping.
    const float wrappedWidth = textSize.width;
    textSize.width = std::max(textSize.width, m.minTextWidth);

    // The wider of the message row and the button row decides: with padding 10, text from 50 and
    // 200 wide, and buttons of 300, that is max(260, 320) = 320.
    float width = std::max(textLeft + textSize.width + m.padding, 2 * m.padding + buttonsWidth);
    // Past the work area the message scrolls; room is kept for a field that may be added below it.
    const float chrome = 2 * m.padding + 2 * m.spacing + m.buttonHeight + (backend ? backend->FieldHeight() : 0);
    if (work.width > 0)
        width = std::min(width, work.width);
    // A work area narrower than the message wraps it at what is left there.
    const float column = width - m.padding - textLeft;
    if (backend && column < wrappedWidth)
        textSize.height = backend->TextSize(message, column).height;
    if (work.height > 0) {
        // With a work area 400 high and chrome of 120, a message of 500 is cut to 280 and scrolls.
        // One button height is kept even where the chrome alone fills the work area.
        const float room = std::max(work.height - chrome, m.buttonHeight);
        fMessageScrolls = textSize.height > room;
        textSize.height = std::min(textSize.height, room);
    }

    // The room leaves out the padding and the gaps. Buttons of 50, 200 and 200 in a room of 300
    // become 50, 125 and 125.
    wexel::FairShare(widths, fButtonCount,
                     width - 2 * m.padding - m.spacing * static_cast<float>(std::max(0, fButtonCount - 1)));

    const float contentBottom = m.padding + std::max(textSize.height, hasIcon ? m.iconSize : 0.0f);
    const float buttonsTop = contentBottom + m.spacing;
    // Comes before the children are added: a later resize would run their resizing modes and shift
    // frames that are already final.
    ResizeTo(width, buttonsTop + m.buttonHeight + m.padding);

    if (hasIcon)
        AddChild(
            new wexel::IconView(BRect(m.padding, m.padding, m.padding + m.iconSize, m.padding + m.iconSize), type));

    fTextView = new BTextView(BRect(textLeft, m.padding, width - m.padding, m.padding + textSize.height), "_tv_",
                              B_FOLLOW_ALL, B_WILL_DRAW);
    fTextView->SetText(text);
    AddChild(fTextView);

    // Frames are dealt from the right edge leftwards, the last button rightmost. The buttons join
    // the tree in a second loop, so that their child order follows their index.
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
    // The cast holds because the constructor puts nothing but ButtonViews in fButtons.
    auto* button = static_cast<wexel::ButtonView*>(ButtonAt(index));
    return button ? button->Label() : nullptr;
}

BView* BAlert::ButtonAt(int32 index) const
{
    return index >= 0 && index < fButtonCount ? fButtons[index] : nullptr;
}

wexel::AlertSpec BAlert::Contents() const
{
    wexel::AlertSpec shown;
    shown.title = Title();
    shown.message = fTextView->Text();
    shown.type = fType;
    shown.modal = Feel() == B_MODAL_ALL_WINDOW_FEEL;
    shown.selectable = fTextView->IsSelectable();
    shown.rightToLeft = wexel::text::AlertIsRightToLeft(shown.message);
    shown.defaultButton = DefaultButton();
    // The default button stands in when the focus is on none of the buttons nor the field, for
    // instance on the message.
    shown.focus = shown.defaultButton;
    for (int32 i = 0; i < fButtonCount; i++) {
        shown.buttons.push_back({ButtonLabel(i)});
        if (CurrentFocus() == fButtons[i])
            shown.focus = i;
    }
    BTextControl* field = findField(TopView());
    if (field) {
        shown.field = wexel::FieldSpec{field->Text(), field->Label()};
        if (CurrentFocus() == field)
            shown.focus = wexel::kFieldFocus;
    }
    // Frames are passed on only to a display that relies on the core's layout; GtkBackend::Run
    // returns an empty answer without them.
    if (wexel::MeasuringBackend()) {
        wexel::AlertGeometry& where = shown.geometry.emplace();
        where.window = {Bounds().Width(), Bounds().Height()};
        // Only direct children of the top view are searched. Without an icon, iconFrame keeps its
        // initial value, which the validity test below relies on.
        for (int32 i = 0; i < TopView()->CountChildren(); i++) {
            if (auto* icon = dynamic_cast<wexel::IconView*>(TopView()->ChildAt(i)))
                where.iconFrame = windowFrame(icon);
        }
        where.messageFrame = windowFrame(fTextView);
        where.messageScrolls = fMessageScrolls;
        for (int32 i = 0; i < fButtonCount; i++)
            where.buttonFrames.push_back(windowFrame(fButtons[i]));
        if (field)
            where.fieldFrame = windowFrame(field);
        // The core lays out left to right; a right-to-left alert is its mirror image.
        if (shown.rightToLeft) {
            const float width = where.window.width;
            for (BRect& frame : where.buttonFrames)
                frame = mirrored(frame, width);
            if (where.iconFrame.IsValid())
                where.iconFrame = mirrored(where.iconFrame, width);
            where.messageFrame = mirrored(where.messageFrame, width);
            if (field)
                where.fieldFrame = mirrored(where.fieldFrame, width);
        }
    }
    return shown;
}

int32 BAlert::Go(wexel::Outcome* outcome)
{
    wexel::Backend* backend = wexel::CurrentBackend();
    // Without a display nobody can answer.
    wexel::Outcome ended = wexel::Outcome::DisplayLost();
    if (backend) {
        const wexel::Answer answer = backend->Run(Contents());
        ended = answer.outcome;
        // An untouched field keeps its text byte for byte, even when a display could not show it as it is.
        if (answer.fieldEdited) {
            // Must come before Quit, which deletes the field along with the tree.
            if (BTextControl* field = findField(TopView()))
                field->SetText(answer.fieldText.c_str());
        }
    }
    // Quit deletes this object, so from here on only locals and the caller's pointer may be used.
    // The alert must therefore have been made with new.
    Quit();
    if (outcome)
        *outcome = ended;
    // An outcome other than a pressed button gives -1; the caller's Outcome tells which it was.
    return ended.kind == wexel::Outcome::Kind::Pressed ? ended.button : -1;
}
