#include "TextControl.h"

#include "current_backend.h"

namespace {
// Used only when no display is open, so that a field still has a height.
constexpr float kFallbackFieldHeight = 24;
}  // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage*,
                           uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fLabel(label ? label : ""), fText(text ? text : "")
{
}

void BTextControl::GetPreferredSize(float* width, float* height)
{
    wexel::Backend* backend = wexel::MeasuringBackend();
    *width = Frame().Width();
    *height = backend ? backend->FieldHeight() : kFallbackFieldHeight;
}
