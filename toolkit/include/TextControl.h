// A one-line text-entry field.
#pragma once

#include "Message.h"
#include "View.h"

class BTextControl : public BView {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
                 uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

    // The current text; never null.
    const char* Text() const { return fText.c_str(); }
    void SetText(const char* text) { fText = text ? text : ""; }
    const char* Label() const { return fLabel.c_str(); }

    // The preferred height comes from the display in use; the width is kept.
    void GetPreferredSize(float* width, float* height) override;

private:
    std::string fLabel;
    std::string fText;
};
