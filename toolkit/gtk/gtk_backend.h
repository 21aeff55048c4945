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

// Drops a reference to a GObject when it goes.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Frees what GLib hands over to be freed, a string most often.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GStringPtr = std::unique_ptr<gchar, GFree>;
struct SurfaceDestroyer {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroyer>;
struct ContextDestroyer {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDestroyer>;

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

// On X11, a server time from the last few milliseconds, for focus-stealing
// prevention: the window manager compares it with the last input it saw, and
// a recent one says the alert was asked for now. It comes from the changes to
// the realized window's properties still queued, which spares a round trip
// to the X server; without them, a fresh one is asked for.
guint32 RecentServerTime(GtkWindow* window);

// On X11, places the window, not yet mapped, so that its frame, not only its
// content, is centred on the work area of the monitor that holds the pointer.
void CentreFrame(GtkWindow* window, FrameRequest request);

// What the window manager is told of the window (placement.cpp).

// On X11, a server time asked for now.
guint32 FreshServerTime(GtkWidget* widget);
// Realizes the window with the functions an alert offers.
void Realize(GtkWindow* window, bool modal);
// The window's type, made once; on X11 realized, and its frame asked for
// (CentreFrame() places it there), elsewhere centred by GTK.
FrameRequest PrepareFrame(GtkWindow* window);
// Places, raises and focuses the window.
void Present(GtkWindow* window, FrameRequest frameRequest);
// A modal window's "window-state-event": shown again when iconified.
gboolean OnModalWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer);
void KeepAboveAll(GtkWindow* window);

// On Wayland, makes the session's X display the default one, for a modal
// alert where the compositor offers no layer shell: there the window
// manager keeps an X11 window above all and on every workspace (GNOME runs
// Xwayland for X11 clients, starting it for the first one). False when the
// session offers no X display, or it cannot be opened; the default stays.
bool UseSessionX11Display();

// A modal alert keeps the keyboard: kwin, and mutter for an X11 window,
// give it to a window opened later, and the alert takes it back. Two modal
// alerts would take it from each other for ever: after a few times in a
// short while, the one that lost it last lets it go, which leaves it with
// the newer one.
class KeyboardReclaims {
public:
    // Whether the keyboard may be taken back now.
    bool Allow()
    {
        const gint64 now = g_get_monotonic_time();
        if (now - fSince > kSpan) {
            fSince = now;
            fCount = 0;
        }
        return ++fCount <= kMaxCount;
    }

private:
    static constexpr int kMaxCount = 3;
    static constexpr gint64 kSpan = G_USEC_PER_SEC;
    gint64 fSince = 0;
    int fCount = 0;
};

// A modal alert on Wayland: a layer surface above every window, on whatever
// workspace shows, with the keyboard to itself, where the compositor offers
// the layer shell. The library is opened only for such an alert.
class LayerShell {
public:
    // Makes the window, not yet realized, such a surface. False when the
    // display is no Wayland display, or the library or the compositor's
    // support is missing: the window stays a toplevel.
    bool ShowAbove(GtkWindow* window);
    // Whether the display is a Wayland display whose compositor offers the layer shell.
    bool Offered(GdkDisplay* display);

private:
    struct Closer {
        void operator()(void* library) const;
    };
    bool Load();
    static gboolean onFocusOut(GtkWidget* window, GdkEventFocus* event, gpointer self);

    std::unique_ptr<void, Closer> fLibrary;
    bool fTried = false;
    gboolean (*fIsSupported)() = nullptr;
    void (*fInitForWindow)(GtkWindow*) = nullptr;
    void (*fSetNamespace)(GtkWindow*, const char*) = nullptr;
    void (*fSetLayer)(GtkWindow*, int) = nullptr;
    void (*fSetKeyboardMode)(GtkWindow*, int) = nullptr;
    KeyboardReclaims fReclaims;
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

// Gives a button its label, kept on one line.
void SetButtonLabel(GtkWidget* button, const char* label);

// ---- the session bus (session_bus.cpp) ----

// Whether the session bus that D-Bus clients would find (from
// DBUS_SESSION_BUS_ADDRESS, else the runtime directory's) answers their
// greeting within limit. A bus reached by a transport other than a Unix
// socket is not probed, and is taken to answer.
bool SessionBusAnswers(std::chrono::milliseconds limit);

// ---- the theme (alert_theme.cpp) ----

// Loads the alert's share of the Adwaita theme in the place of the whole
// sheet, where that gives the same look; before the display opens.
void UseAlertTheme();

// Takes the alert's share out again, for a module that found no display and
// is about to be unloaded with the resource it holds.
void ForgetAlertTheme();

// Every widget that can show a menu, or the emoji chooser, of its own.
void LoadFullThemeBeforePopups(GtkWidget* widget, bool hasEmojiChooser);

// ---- the dark style (color_scheme.cpp) ----

// Asks the session bus whether the desktop prefers a dark style, without
// waiting for the answer; called before GTK opens the display, and only
// where there is a session bus.
void AskColorScheme();

// Once GTK is up and before any widget is styled: waits a moment at most for
// the answer, and with a dark one asks GTK for the dark variant of its theme.
// An answer that comes later turns every open display dark from the main
// loop, as soon as it runs.
void FollowColorScheme();

// For a display opened after that: its settings take the answer known.
void UseColorScheme(GtkSettings* settings);

// ---- the icons (icons.cpp) ----

// The drawing area draws the icon of an alert of this type, at its size.
void DrawIconIn(GtkWidget* area, alert_type type);

// Where GTK draws the title bar itself, its close button would load the icon
// theme's image file, and the image loader of newer systems (glycin) warns
// on stderr wherever it cannot sandbox itself. The icon theme gets the close
// icon drawn here instead, in the colour the theme gives the button; the
// other icons of the process then come from hicolor first, Adwaita after.
void ProvideTitleBarIcons(GdkDisplay* display);

}  // namespace wexel::gtk
