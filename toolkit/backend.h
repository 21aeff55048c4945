// The one interface every display implements. The core lays an alert out
// with the sizes a backend measures, and the backend shows that layout and
// turns the person's input into a button index. Exactly one OpenBackend is
// linked into a program: the real one chooses between the window system and
// the terminal; test programs link a scripted one.
#pragma once

#include <memory>

#include "Alert.h"
#include "Rect.h"

namespace wexel {

// Spacing of an alert, in the backend's units.
struct AlertMetrics {
    float padding = 0;        // from the window's edge to its content
    float spacing = 0;        // between the icon, the message, the buttons
    float iconSize = 0;       // the icon is a square
    float buttonHeight = 0;
    float minButtonWidth = 0;
    float textWidth = 0;      // the message is wrapped at this width
    float minTextWidth = 0;   // the message column is never narrower, so a field below it has room
};

class Backend {
public:
    virtual ~Backend() = default;

    // --- measuring ---
    virtual AlertMetrics Metrics() = 0;
    // The size of text wrapped at maxWidth; the width is the widest line.
    virtual BSize TextSize(const char* text, float maxWidth) = 0;
    virtual float ButtonWidth(const char* label) = 0;
    virtual float FieldHeight() = 0;
    // The largest size a window may take.
    virtual BSize WorkArea() = 0;

    // --- running ---
    // Shows the alert, blocks until a button is pressed and returns its
    // index. Before it returns, a field's text is stored back into its
    // BTextControl.
    virtual int32 Go(BAlert& alert) = 0;
};

// Defined once per program: the display the application runs on, or null
// when there is none.
std::unique_ptr<Backend> OpenBackend();

// The backend of the running application, or null.
Backend* CurrentBackend();

// The terminal backend, built into the program; null when there is no
// controlling terminal.
std::unique_ptr<Backend> OpenTerminalBackend();

}  // namespace wexel

// The window-system module exports this; it returns null when no display opens.
extern "C" wexel::Backend* wexel_open_gui_backend();
