// The views an alert is built of, besides its message: what a backend
// finds in the tree and draws.
#pragma once

#include <string>

#include "View.h"

namespace wexel {

class IconView : public BView {
public:
    IconView(BRect frame, alert_type type)
        : BView(frame, "_icon_", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fType(type)
    {
    }
    alert_type Type() const { return fType; }

private:
    alert_type fType;
};

class ButtonView : public BView {
public:
    ButtonView(BRect frame, const char* label, int32 index, bool isDefault)
        : BView(frame, "_button_", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE), fLabel(label),
          fIndex(index), fDefault(isDefault)
    {
    }
    const char* Label() const { return fLabel.c_str(); }
    int32 Index() const { return fIndex; }
    bool IsDefault() const { return fDefault; }

private:
    std::string fLabel;
    int32 fIndex;
    bool fDefault;
};

}  // namespace wexel
