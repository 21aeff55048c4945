// An alert: a window with an icon, a message and up to three buttons that
// runs until one of them is pressed.
#pragma once

#include "Outcome.h"
#include "TextView.h"
#include "Window.h"

namespace wexel {
struct AlertSpec;
}

class BAlert : public BWindow {
public:
    static constexpr int32 kMaxButtons = 3;

    // A null label leaves that button, and any after it, out.
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);

    BTextView* TextView() const { return fTextView; }
    alert_type Type() const { return fType; }
    int32 CountButtons() const { return fButtonCount; }
    const char* ButtonLabel(int32 index) const;
    BView* ButtonAt(int32 index) const;
    int32 DefaultButton() const { return fButtonCount - 1; }

    // Shows the alert and blocks until a button is pressed; the alert is
    // then destroyed with its views, and the button's index is returned,
    // or -1 when it ended otherwise. *outcome, when given, says how it ended.
    int32 Go(wexel::Outcome* outcome = nullptr);

private:
    // What a display is given to show: the alert as it stands, in plain data.
    wexel::AlertSpec Contents() const;

    BTextView* fTextView = nullptr;
    BView* fButtons[kMaxButtons] = {};
    int32 fButtonCount = 0;
    alert_type fType;
    // The message was taller than the room for it, and was given the room.
    bool fMessageScrolls = false;
};
