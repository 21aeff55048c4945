// A view that shows a text, optionally selectable by the user.
#pragma once

#include "View.h"

class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);

    void SetText(const char* text) { fText = text ? text : ""; }
    const char* Text() const { return fText.c_str(); }
    void MakeSelectable(bool selectable = true) { fSelectable = selectable; }
    bool IsSelectable() const { return fSelectable; }

private:
    std::string fText;
    bool fSelectable = false;
};
