// What the files of the window module share. The backend measures every
// size the core lays out with on the widgets the window then shows, so the
// frames the core computes are the places the widgets take.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"

namespace wexel::gtk {

// Spacing, in logical pixels.
constexpr float kPadding = 18;
constexpr float kSpacing = 12;
constexpr float kIconSize = 48;

inline int Pixels(float units)
{
    return static_cast<int>(std::lround(units));
}

// Owns a top-level window through a reference of its own, so that the
// window stays a valid object even when another client destroys it.
struct WindowDestroyer {
    void operator()(GtkWidget* window) const
    {
        gtk_widget_destroy(window);
        g_object_unref(window);
    }
};
using WindowPtr = std::unique_ptr<GtkWidget, WindowDestroyer>;

// ---- where the alert shows (measuring.cpp, placement.cpp, layer_shell.cpp) ----

// The work area of the monitor that holds the pointer.
GdkRectangle PointerMonitorWorkArea();

// When the window manager was asked for the extents of a window's frame;
// empty when it was not.
using FrameRequest = std::optional<std::chrono::steady_clock::time_point>;

// On X11, asks the window manager how large the frame of this realized
// window will be, early, so that CentreFrame() need hardly wait for the answer.
FrameRequest AskFrameExtents(GtkWindow* window);

// On X11, places the window, not yet mapped, so that its frame, not only its
// content, is centred on the work area of the monitor that holds the pointer.
void CentreFrame(GtkWindow* window, FrameRequest request);

// A modal alert on Wayland: a layer surface above every window, on whatever
// workspace shows, with the keyboard to itself, where the compositor offers
// the layer shell. The library is opened only for such an alert.
class LayerShell {
public:
    // Makes the window, not yet realized, such a surface. False when the
    // display is no Wayland display, or the library or the compositor's
    // support is missing: the window stays a toplevel.
    bool ShowAbove(GtkWindow* window);

private:
    struct Closer {
        void operator()(void* library) const;
    };
    bool Load();

    std::unique_ptr<void, Closer> fLibrary;
    bool fTried = false;
    gboolean (*fIsSupported)() = nullptr;
    void (*fInitForWindow)(GtkWindow*) = nullptr;
    void (*fSetNamespace)(GtkWindow*, const char*) = nullptr;
    void (*fSetLayer)(GtkWindow*, int) = nullptr;
    void (*fSetKeyboardMode)(GtkWindow*, int) = nullptr;
};

class GtkBackend : public Backend {
public:
    GtkBackend();

    // measuring.cpp
    AlertMetrics Metrics() override;
    BSize TextSize(const char* text, float maxWidth) override;
    float ButtonWidth(const char* label) override;
    float FieldHeight() override;
    BSize WorkArea() override;

    // alert_window.cpp
    Answer Run(const AlertSpec& alert) override;

private:
    // The window the alert shows in, and widgets that measure inside it, so
    // that they are styled exactly as the ones shown.
    struct Surface {
        WindowPtr window;
        // Places the widgets at the frames; unlike GtkFixed it asks for no more
        // room than it is given, whatever its children would like.
        GtkWidget* layout = nullptr;
        // Made in the order the alert's own widgets take in the layout, which
        // is the order accessibility tools present them in: the alert takes
        // over those it has a use for (see Run()).
        GtkWidget* icon = nullptr;
        GtkWidget* label = nullptr;
        GtkWidget* entry = nullptr;
        GtkWidget* button = nullptr;
        FrameRequest frameRequest;
    };

    Surface& EnsureSurface();
    // Destroys the measuring widgets that the alert has not taken over.
    void DropMeasuringWidgets();
    float AverageCharWidth();
    // The size of valid UTF-8 text laid out as the message label lays it out.
    BSize LayoutSize(const std::string& text, float maxWidth);

    // Before the windows, so that it is closed after they are gone.
    LayerShell fLayerShell;
    Surface fSurface;
    // The window of the alert last answered, hidden: taking it apart widget
    // by widget would delay the answer, and the process usually ends first.
    WindowPtr fAnswered;
    int fFieldHeight = -1;
    float fAverageCharWidth = -1;
};

// ---- the alert's widgets (alert_window.cpp) ----

// The one way user text enters GTK: literal, and valid UTF-8 (invalid bytes show as U+FFFD).
std::string Displayable(const char* text);

// A long message as the scrolling view holds it: long paragraphs cut by
// line breaks added, which the view hides, and long runs without a space
// given places to break, zero-width spaces; both at these character
// offsets. Pango then lays out none of it for long.
struct CutMessage {
    std::string text;
    std::vector<glong> breaks;
    std::vector<glong> spaces;
};
CutMessage CutLongParagraphs(const std::string& text);

// Gives a button its label, kept on one line and cut to the button's width.
void SetButtonLabel(GtkWidget* button, const char* label);

// ---- the theme (alert_theme.cpp) ----

// Loads the alert's share of the Adwaita theme in the place of the whole
// sheet, where that gives the same look.
void UseAlertTheme(GdkDisplay* display);

// Every widget that can show a menu, or the emoji chooser, of its own.
void LoadFullThemeBeforePopups(GtkWidget* widget, bool hasEmojiChooser);

// ---- the icons (icons.cpp) ----

// The drawing area draws the icon of an alert of this type, at its size.
void DrawIconIn(GtkWidget* area, alert_type type);

}  // namespace wexel::gtk
