// The window-system backend: shows an alert in a GTK 3 window. Every size
// the core lays out with is measured here with the widgets and fonts the
// window then shows, so the frames the core computes are the places the
// widgets take. It knows the alert only as the contract's plain data.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#if defined(GDK_WINDOWING_WAYLAND) && defined(WEXEL_HAVE_WAYLAND_CLIENT)
#define WEXEL_WAYLAND 1
#include <gdk/gdkwayland.h>
#include <poll.h>
#include <wayland-client.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ExitStatus.h"
#include "backend.h"

#ifdef WEXEL_ALERT_THEME
// Generated from the alert's share of the Adwaita style sheet.
extern "C" {
GResource* wexel_alert_theme_get_resource();
void wexel_alert_theme_register_resource();
void wexel_alert_theme_unregister_resource();
}
#endif

namespace {

// Spacing, in logical pixels.
constexpr float kPadding = 18;
constexpr float kSpacing = 12;
constexpr float kIconSize = 48;
// The message wraps at about this many average characters, a comfortable line to read.
constexpr float kTextWidthChars = 50;
// The message column is at least this many average characters wide, so that
// a field under a short message has room for a line of text.
constexpr float kMinTextWidthChars = 30;
// A button is at least as wide as its frame plus this many average characters.
constexpr float kMinButtonChars = 7;
// The window manager frames the window: keep room for a title bar and borders
// so that the framed window, not only its inside, fits the work area.
constexpr int kFrameAllowanceWidth = 16;
constexpr int kFrameAllowanceHeight = 48;
// Between the frame of a long message and its text.
constexpr int kTextInset = 6;
// A message longer than this is measured by its beginning only: that is
// already taller than any screen, and past the work area it scrolls anyway.
constexpr size_t kMeasuredPrefixBytes = 8 * 1024;
// Page Up and Page Down scroll a long message by this part of what shows.
constexpr double kPageScrollFraction = 0.9;

// What the average character width is measured on.
const char* const kAverageSample = "The quick brown fox jumps over the lazy dog";
// The address of no bus: D-Bus clients fail to connect instead of launching one.
const char* const kNoBusAddress = "unix:path=/nonexistent/wexel-no-session-bus";
const char* const kProgramName = "wexel";

// ---- owners of GTK objects ----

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

WindowPtr NewWindow()
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref(window);
    return WindowPtr(window);
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, ObjectUnref>;

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GString_ = std::unique_ptr<gchar, GFree>;

// The one way user text enters GTK: literal, and valid UTF-8 (invalid bytes show as U+FFFD).
std::string Displayable(const char* text)
{
    const GString_ valid(g_utf8_make_valid(text ? text : "", -1));
    return valid.get();
}

// ---- keeping quiet and leaving nothing behind ----

#ifdef WEXEL_WAYLAND
// The compositor's connection, once the display is open on Wayland.
wl_display* gWaylandDisplay = nullptr;

bool WaylandConnectionLost()
{
    if (!gWaylandDisplay)
        return false;
    if (wl_display_get_error(gWaylandDisplay) != 0)
        return true;
    pollfd connection{wl_display_get_fd(gWaylandDisplay), 0, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR));
}
#endif

// Every GLib and GTK message ends here, and goes nowhere. When the Wayland
// compositor goes away, GDK says so in a message and then exits with 1,
// which reads as "button 1 was pressed": the process ends first with the
// status of a lost display. Like the X IO error handler below, this cannot
// return to GDK, which would exit.
void OnLogMessage()
{
#ifdef WEXEL_WAYLAND
    if (WaylandConnectionLost())
        _exit(wexel::kExitNoDisplay);
#endif
}

GLogWriterOutput DropLogMessage(GLogLevelFlags, const GLogField*, gsize, gpointer)
{
    OnLogMessage();
    return G_LOG_WRITER_HANDLED;
}

void DropLegacyLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{
    OnLogMessage();
}

void DropPrint(const gchar*) {}

// Only the usage text may reach stderr: GLib's and GTK's messages go nowhere.
void SilenceGLib()
{
    // GLib allows the writer to be set once in a process.
    static bool silenced = false;
    if (silenced)
        return;
    silenced = true;
    g_log_set_writer_func(DropLogMessage, nullptr, nullptr);
    g_log_set_default_handler(DropLegacyLogMessage, nullptr);
    g_set_print_handler(DropPrint);
    g_set_printerr_handler(DropPrint);
}

bool HasSessionBus()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
    if (!runtimeDir || !*runtimeDir)
        return false;
    struct stat status {};
    const std::string socket = std::string(runtimeDir) + "/bus";
    return stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Without a session bus, a D-Bus client launches one, and the accessibility
// bridge starts its services on it; both would outlive the alert.
void KeepOffAbsentBus()
{
    if (HasSessionBus())
        return;
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
}

#ifdef GDK_WINDOWING_X11
// Xlib's default exits with 1, which reads as "button 1 was pressed". An X IO
// error handler cannot return, so the toolkit exits here (as it does when
// GDK is about to exit for a lost Wayland compositor).
int OnDisplayLost(Display*)
{
    _exit(wexel::kExitNoDisplay);
}
#endif

// ---- the theme ----

// GTK's Adwaita style sheet holds rules for every widget GTK has, and
// parsing it takes most of the time to the window. When GTK is about to load
// it, it loads the alert's share of it instead: the rules that can apply to
// the alert's widgets, cut from the same sheet at build time, in a resource
// at the path GTK loads Adwaita from, which resource look-ups then find
// first. Another theme, Adwaita's dark variant, a theme or window
// decorations forced from the environment, Wayland (where GTK draws the
// title bar itself) and another version of GTK load as they always do.
const char* const kAdwaitaSheetPath = "/org/gtk/libgtk/theme/Adwaita/gtk.css";
bool gAlertThemeRegistered = false;

void UseAlertTheme([[maybe_unused]] GdkDisplay* display)
{
#if defined(WEXEL_ALERT_THEME) && defined(GDK_WINDOWING_X11)
    if (getenv("GTK_THEME") || getenv("GTK_CSD") || getenv("GTK_DEBUG") || !GDK_IS_X11_DISPLAY(display))
        return;
    if (gtk_get_major_version() != WEXEL_ALERT_THEME_GTK_MAJOR || gtk_get_minor_version() != WEXEL_ALERT_THEME_GTK_MINOR ||
        gtk_get_micro_version() != WEXEL_ALERT_THEME_GTK_MICRO)
        return;
    // GTK's own resources join the list at the first look-up, after which a
    // resource registered goes before them.
    g_resources_get_info(kAdwaitaSheetPath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
    wexel_alert_theme_register_resource();
    GBytes* found = g_resources_lookup_data(kAdwaitaSheetPath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    GBytes* ours = g_resource_lookup_data(wexel_alert_theme_get_resource(), kAdwaitaSheetPath,
                                          G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gAlertThemeRegistered = found && ours && g_bytes_equal(found, ours);
    if (found)
        g_bytes_unref(found);
    if (ours)
        g_bytes_unref(ours);
    if (!gAlertThemeRegistered)
        wexel_alert_theme_unregister_resource();
#endif
}

// Menus and the emoji chooser are not in the alert's share. Before one
// shows, the whole theme loads in its place; the alert's widgets keep their
// look, since their rules are the same in both.
void UseFullTheme()
{
#ifdef WEXEL_ALERT_THEME
    if (!gAlertThemeRegistered)
        return;
    gAlertThemeRegistered = false;
    wexel_alert_theme_unregister_resource();
    // GTK reloads the theme when its name is said to change.
    g_object_notify(G_OBJECT(gtk_settings_get_default()), "gtk-theme-name");
#endif
}

void OnPopulatePopup(GtkWidget*, GtkWidget*, gpointer)
{
    UseFullTheme();
}

void OnInsertEmoji(GtkWidget*, gpointer)
{
    UseFullTheme();
}

// Every widget that can show a menu or the emoji chooser of its own.
void LoadFullThemeBeforePopups(GtkWidget* widget, bool hasEmojiChooser)
{
    g_signal_connect(widget, "populate-popup", G_CALLBACK(OnPopulatePopup), nullptr);
    if (hasEmojiChooser)
        g_signal_connect(widget, "insert-emoji", G_CALLBACK(OnInsertEmoji), nullptr);
}

// ---- the icons, drawn so that no icon theme is needed ----

struct Rgb {
    double r, g, b;
};

void FillWithGradient(cairo_t* cr, double top, double bottom, Rgb light, Rgb dark)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgb(gradient, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, dark.r, dark.g, dark.b);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
}

void StrokeOutline(cairo_t* cr, Rgb color, double width)
{
    cairo_set_source_rgb(cr, color.r, color.g, color.b);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A soft shadow under the shape of the current path, which is kept.
void DropShadow(cairo_t* cr, double offset)
{
    cairo_save(cr);
    cairo_translate(cr, 0, offset);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
}

void RoundedBar(cairo_t* cr, double x0, double y0, double x1, double y1, double width)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// The shapes are drawn in a unit square.
void InfoPath(cairo_t* cr)
{
    cairo_new_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * G_PI);
}

void DrawInfo(cairo_t* cr, double unit)
{
    InfoPath(cr);
    DropShadow(cr, 0.02);
    InfoPath(cr);
    FillWithGradient(cr, 0.06, 0.94, {0.38, 0.63, 0.93}, {0.10, 0.37, 0.75});
    StrokeOutline(cr, {0.08, 0.30, 0.62}, 1.0 / unit);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, 0.5, 0.29, 0.068, 0, 2 * G_PI);
    cairo_fill(cr);
    RoundedBar(cr, 0.5, 0.45, 0.5, 0.74, 0.13);
}

void BulbPath(cairo_t* cr)
{
    cairo_new_path(cr);
    cairo_arc(cr, 0.5, 0.42, 0.25, 0.75 * G_PI, 2.25 * G_PI);
    cairo_curve_to(cr, 0.62, 0.62, 0.62, 0.64, 0.62, 0.70);
    cairo_line_to(cr, 0.38, 0.70);
    cairo_curve_to(cr, 0.38, 0.64, 0.38, 0.62, 0.5 - 0.25 * M_SQRT1_2, 0.42 + 0.25 * M_SQRT1_2);
    cairo_close_path(cr);
}

void DrawIdea(cairo_t* cr, double unit)
{
    // Rays of light around the bulb.
    cairo_set_source_rgb(cr, 0.96, 0.72, 0.05);
    for (const double angle : {-90.0, -45.0, -135.0, 0.0, 180.0}) {
        const double a = angle * G_PI / 180;
        RoundedBar(cr, 0.5 + 0.31 * cos(a), 0.42 + 0.31 * sin(a), 0.5 + 0.40 * cos(a), 0.42 + 0.40 * sin(a), 0.05);
    }

    BulbPath(cr);
    DropShadow(cr, 0.02);
    BulbPath(cr);
    cairo_pattern_t* glow = cairo_pattern_create_radial(0.44, 0.34, 0.02, 0.5, 0.42, 0.30);
    cairo_pattern_add_color_stop_rgb(glow, 0, 1.0, 0.99, 0.85);
    cairo_pattern_add_color_stop_rgb(glow, 1, 0.97, 0.78, 0.10);
    cairo_set_source(cr, glow);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(glow);
    StrokeOutline(cr, {0.76, 0.55, 0.0}, 1.0 / unit);

    // The filament.
    cairo_set_source_rgb(cr, 0.85, 0.45, 0.0);
    cairo_set_line_width(cr, 0.03);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 0.44, 0.69);
    cairo_line_to(cr, 0.44, 0.52);
    cairo_line_to(cr, 0.47, 0.47);
    cairo_line_to(cr, 0.5, 0.52);
    cairo_line_to(cr, 0.53, 0.47);
    cairo_line_to(cr, 0.56, 0.52);
    cairo_line_to(cr, 0.56, 0.69);
    cairo_stroke(cr);

    // The screw base, in bands.
    for (int band = 0; band < 3; band++) {
        const double top = 0.71 + band * 0.065;
        cairo_rectangle(cr, 0.385, top, 0.23, 0.055);
        FillWithGradient(cr, top, top + 0.055, {0.80, 0.80, 0.78}, {0.50, 0.51, 0.50});
        cairo_new_path(cr);
    }
    cairo_set_source_rgb(cr, 0.35, 0.36, 0.35);
    cairo_arc(cr, 0.5, 0.905, 0.06, 0, G_PI);
    cairo_fill(cr);
}

void TrianglePath(cairo_t* cr)
{
    cairo_new_path(cr);
    cairo_move_to(cr, 0.5, 0.10);
    cairo_line_to(cr, 0.93, 0.86);
    cairo_line_to(cr, 0.07, 0.86);
    cairo_close_path(cr);
}

void DrawWarning(cairo_t* cr, double unit)
{
    const double corner = 0.12;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    TrianglePath(cr);
    cairo_save(cr);
    cairo_translate(cr, 0, 0.02);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_set_line_width(cr, corner);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_restore(cr);

    // Stroking the path wide with round joins rounds its corners.
    TrianglePath(cr);
    cairo_set_line_width(cr, corner + 2.0 / unit);
    cairo_set_source_rgb(cr, 0.78, 0.52, 0.0);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, corner);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0.05, 0, 0.92);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.99, 0.86, 0.35);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.96, 0.66, 0.05);
    cairo_set_source(cr, gradient);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    cairo_set_source_rgb(cr, 0.18, 0.20, 0.21);
    RoundedBar(cr, 0.5, 0.38, 0.5, 0.62, 0.11);
    cairo_arc(cr, 0.5, 0.755, 0.062, 0, 2 * G_PI);
    cairo_fill(cr);
}

void OctagonPath(cairo_t* cr)
{
    cairo_new_path(cr);
    for (int corner = 0; corner < 8; corner++) {
        const double a = (22.5 + 45.0 * corner) * G_PI / 180;
        cairo_line_to(cr, 0.5 + 0.45 * cos(a), 0.5 + 0.45 * sin(a));
    }
    cairo_close_path(cr);
}

void DrawStop(cairo_t* cr, double unit)
{
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    OctagonPath(cr);
    DropShadow(cr, 0.02);
    OctagonPath(cr);
    FillWithGradient(cr, 0.05, 0.95, {0.95, 0.33, 0.35}, {0.72, 0.09, 0.14});
    StrokeOutline(cr, {0.58, 0.06, 0.10}, 1.0 / unit);
    cairo_set_source_rgb(cr, 1, 1, 1);
    RoundedBar(cr, 0.34, 0.34, 0.66, 0.66, 0.12);
    RoundedBar(cr, 0.66, 0.34, 0.34, 0.66, 0.12);
}

gboolean OnDrawIcon(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    const auto type = static_cast<alert_type>(GPOINTER_TO_INT(data));
    const double size = std::min(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (size <= 0)
        return FALSE;
    cairo_save(cr);
    cairo_scale(cr, size, size);
    switch (type) {
    case B_INFO_ALERT:
        DrawInfo(cr, size);
        break;
    case B_IDEA_ALERT:
        DrawIdea(cr, size);
        break;
    case B_WARNING_ALERT:
        DrawWarning(cr, size);
        break;
    case B_STOP_ALERT:
        DrawStop(cr, size);
        break;
    case B_EMPTY_ALERT:
        break;
    }
    cairo_restore(cr);
    return FALSE;
}

// ---- the backend ----

int Pixels(float units)
{
    return static_cast<int>(std::lround(units));
}

// Puts a widget at a place in the layout, or moves it there when it is in the layout already.
void Place(GtkLayout* layout, GtkWidget* widget, float left, float top)
{
    if (gtk_widget_get_parent(widget) == GTK_WIDGET(layout))
        gtk_layout_move(layout, widget, Pixels(left), Pixels(top));
    else
        gtk_layout_put(layout, widget, Pixels(left), Pixels(top));
}

struct AlertRun;

struct ButtonSlot {
    AlertRun* run;
    int32 index;
};

// What one alert's window needs while it runs.
struct AlertRun {
    explicit AlertRun(const wexel::AlertSpec& alert) : input(alert), slots(alert.buttons.size()) {}

    wexel::AlertInput input;
    GtkWidget* scroller = nullptr;
    GtkWidget* entry = nullptr;
    // One for each button, made before any is connected, so that none moves.
    std::vector<ButtonSlot> slots;
};

void OnButtonClicked(GtkButton*, gpointer data)
{
    auto* slot = static_cast<ButtonSlot*>(data);
    slot->run->input.Press(slot->index);
}

// The window manager's close request answers as Escape does.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(wexel::Event::Cancel);
    return TRUE;
}

// A window destroyed by another client is closed too: nothing is left to answer in.
void OnWindowDestroyed(GtkWidget*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(wexel::Event::Cancel);
}

void ScrollByPage(GtkWidget* scroller, int direction)
{
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double page = gtk_adjustment_get_page_size(adjustment);
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + direction * page * kPageScrollFraction);
}

gboolean SwallowButtonPress(GtkWidget*, GdkEventButton*, gpointer)
{
    return TRUE;
}

void OnEntryActivate(GtkEntry*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(wexel::Event::PressDefault);
}

// GDK reads the keyboard map from the server on the first key press, in
// several round trips. Read once the window shows, it is there when the
// person answers.
gboolean ReadKeymap(gpointer)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint keyval = 0;
    gdk_keymap_translate_keyboard_state(keymap, 0, static_cast<GdkModifierType>(0), 0, &keyval, nullptr, nullptr, nullptr);
    gdk_keymap_get_modifier_state(keymap);
    return G_SOURCE_REMOVE;
}

// What a key means to the alert, for the keys that answer it. Tab and the
// arrows move the focus along GTK's own chain, and Space presses the focused
// button as GTK's buttons do. Enter answers at once rather than activating
// the default button, which would wait for the key's release (that goes to
// the focused widget) and so press only after a quarter of a second.
std::optional<wexel::Event> EventForKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Escape:
        return wexel::Event::Cancel;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return wexel::Event::PressDefault;
    default:
        return std::nullopt;
    }
}

gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    if (event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_Page_Down) {
        if (!run.scroller)
            return FALSE;
        ScrollByPage(run.scroller, event->keyval == GDK_KEY_Page_Up ? -1 : 1);
        return TRUE;
    }
    const std::optional<wexel::Event> meaning = EventForKey(event->keyval);
    if (!meaning)
        return FALSE;
    // The field sees Enter first, so that an input method can finish with
    // it; the field's activation then presses the default button.
    if (*meaning == wexel::Event::PressDefault && run.entry && gtk_window_get_focus(GTK_WINDOW(window)) == run.entry)
        return FALSE;
    run.input.Handle(*meaning);
    return TRUE;
}

class GtkBackend : public wexel::Backend {
public:
    GtkBackend()
    {
        // Creating the font map starts reading the font configuration in a
        // thread of its own, which then overlaps with the loading of the theme.
        pango_cairo_font_map_get_default();
        // A focused selectable message is not selected on its own: the person selects.
        g_object_set(gtk_settings_get_default(), "gtk-label-select-on-focus", FALSE, nullptr);
    }

    wexel::AlertMetrics Metrics() override
    {
        Surface& s = EnsureSurface();
        const float average = AverageCharWidth();
        wexel::AlertMetrics m;
        m.padding = kPadding;
        m.spacing = kSpacing;
        m.iconSize = kIconSize;
        m.buttonHeight = static_cast<float>(PreferredHeight(s.button));
        m.minButtonWidth = ButtonWidth("") + std::ceil(kMinButtonChars * average);
        m.textWidth = std::ceil(kTextWidthChars * average);
        m.minTextWidth = std::ceil(kMinTextWidthChars * average);
        return m;
    }

    BSize TextSize(const char* text, float maxWidth) override
    {
        const std::string shown = Displayable(text);
        if (shown.size() > kMeasuredPrefixBytes) {
            size_t cut = kMeasuredPrefixBytes;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                cut--;
            const BSize prefix = LayoutSize(shown.substr(0, cut), maxWidth);
            if (prefix.height > static_cast<float>(PointerMonitorWorkArea().height))
                return prefix;
        }
        return LayoutSize(shown, maxWidth);
    }

    float ButtonWidth(const char* label) override
    {
        Surface& s = EnsureSurface();
        SetButtonLabel(s.button, label);
        int minimum = 0;
        int natural = 0;
        gtk_widget_get_preferred_width(s.button, &minimum, &natural);
        return static_cast<float>(natural);
    }

    float FieldHeight() override
    {
        if (fFieldHeight < 0)
            fFieldHeight = PreferredHeight(EnsureSurface().entry);
        return static_cast<float>(fFieldHeight);
    }

    BSize WorkArea() override
    {
        GdkRectangle area = PointerMonitorWorkArea();
        return {static_cast<float>(std::max(area.width - kFrameAllowanceWidth, 0)),
                static_cast<float>(std::max(area.height - kFrameAllowanceHeight, 0))};
    }

    wexel::Answer Run(const wexel::AlertSpec& alert) override;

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
    };

    Surface& EnsureSurface()
    {
        if (!fSurface.window) {
            fAnswered.reset();
            fSurface.window = NewWindow();
            fSurface.layout = gtk_layout_new(nullptr, nullptr);
            gtk_container_add(GTK_CONTAINER(fSurface.window.get()), fSurface.layout);
            GtkLayout* layout = GTK_LAYOUT(fSurface.layout);
            fSurface.icon = gtk_drawing_area_new();
            gtk_layout_put(layout, fSurface.icon, 0, 0);
            fSurface.label = NewMessageLabel("");
            gtk_layout_put(layout, fSurface.label, 0, 0);
            fSurface.entry = gtk_entry_new();
            gtk_layout_put(layout, fSurface.entry, 0, 0);
            fSurface.button = NewButton("");
            gtk_layout_put(layout, fSurface.button, 0, 0);
            // Hidden widgets measure nothing; these are shown in a window that is not.
            gtk_widget_show(fSurface.label);
            gtk_widget_show(fSurface.entry);
            gtk_widget_show(fSurface.button);
        }
        return fSurface;
    }

    // Destroys the measuring widgets that the alert has not taken over.
    void DropMeasuringWidgets()
    {
        for (GtkWidget** widget : {&fSurface.icon, &fSurface.label, &fSurface.entry, &fSurface.button}) {
            if (*widget)
                gtk_widget_destroy(std::exchange(*widget, nullptr));
        }
    }

    float AverageCharWidth()
    {
        if (fAverageCharWidth < 0) {
            const LayoutPtr layout(gtk_widget_create_pango_layout(EnsureSurface().label, kAverageSample));
            int width = 0;
            pango_layout_get_pixel_size(layout.get(), &width, nullptr);
            fAverageCharWidth = static_cast<float>(width) / static_cast<float>(strlen(kAverageSample));
        }
        return fAverageCharWidth;
    }

    // The size of valid UTF-8 text laid out as the message label lays it out.
    BSize LayoutSize(const std::string& text, float maxWidth)
    {
        const LayoutPtr layout(gtk_widget_create_pango_layout(EnsureSurface().label, text.c_str()));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        if (maxWidth > 0)
            pango_layout_set_width(layout.get(), Pixels(maxWidth) * PANGO_SCALE);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout.get(), &width, &height);
        return {static_cast<float>(width), static_cast<float>(height)};
    }

    static int PreferredHeight(GtkWidget* widget)
    {
        int minimum = 0;
        int natural = 0;
        gtk_widget_get_preferred_height(widget, &minimum, &natural);
        return natural;
    }

    static GtkWidget* NewButton(const char* label)
    {
        GtkWidget* button = gtk_button_new_with_label(label);
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
        // Enter always presses the default button, whichever button has the focus.
        gtk_widget_set_receives_default(button, FALSE);
        return button;
    }

    // A label stays on one line, its line breaks shown as symbols, and ends in
    // an ellipsis when the layout gives its button less than its width (labels
    // wider together than the screen), so that it never outgrows its frame.
    static void SetButtonLabel(GtkWidget* button, const char* label)
    {
        gtk_button_set_label(GTK_BUTTON(button), Displayable(label).c_str());
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(button)); GTK_IS_LABEL(child)) {
            gtk_label_set_single_line_mode(GTK_LABEL(child), TRUE);
            gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
        }
    }

    static GtkWidget* NewMessageLabel(const char* text)
    {
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_text(GTK_LABEL(label), text);
        gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
        gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_yalign(GTK_LABEL(label), 0);
        return label;
    }

    static GtkWidget* NewScrollingMessage(const std::string& text, bool selectable)
    {
        GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
        gtk_text_buffer_set_text(buffer, text.c_str(), -1);
        GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
        g_object_unref(buffer);
        GtkTextView* textView = GTK_TEXT_VIEW(view);
        gtk_text_view_set_editable(textView, FALSE);
        gtk_text_view_set_wrap_mode(textView, GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_accepts_tab(textView, FALSE);
        gtk_text_view_set_left_margin(textView, kTextInset);
        gtk_text_view_set_right_margin(textView, kTextInset);
        gtk_text_view_set_top_margin(textView, kTextInset);
        gtk_text_view_set_bottom_margin(textView, kTextInset);
        // A caret to select with the keys only when the message is selectable;
        // otherwise neither the mouse nor the keys select anything.
        gtk_text_view_set_cursor_visible(textView, selectable);
        gtk_widget_set_can_focus(view, selectable);
        if (!selectable)
            g_signal_connect(view, "button-press-event", G_CALLBACK(SwallowButtonPress), nullptr);
        return view;
    }

    static GdkRectangle PointerMonitorWorkArea()
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = nullptr;
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            monitor = gdk_display_get_monitor_at_point(display, x, y);
        }
        if (!monitor)
            monitor = gdk_display_get_primary_monitor(display);
        if (!monitor)
            monitor = gdk_display_get_monitor(display, 0);
        GdkRectangle area{};
        if (monitor)
            gdk_monitor_get_workarea(monitor, &area);
        return area;
    }

    // The height of the message above the field, and whether a label shows it whole there.
    struct MessageShape {
        int height;
        bool fits;
    };
    MessageShape ShapeOfMessage(const wexel::AlertSpec& alert);
    // Each takes the measuring widget of its kind, when there is one left.
    static GtkWidget* ShowMessage(GtkLayout* layout, const wexel::AlertSpec& alert, MessageShape shape,
                                  GtkWidget* measuredLabel, AlertRun& run);
    static GtkWidget* ShowField(GtkLayout* layout, const wexel::FieldSpec& field, GtkWidget* measuredEntry,
                                AlertRun& run);
    static GtkWidget* ShowButton(GtkLayout* layout, const wexel::AlertSpec& alert, int32 index,
                                 GtkWidget* measuredButton, AlertRun& run);
    static void Present(GtkWindow* window, bool modal);

    Surface fSurface;
    // The window of the alert last answered, hidden: taking it apart widget
    // by widget would delay the answer, and the process usually ends first.
    WindowPtr fAnswered;
    int fFieldHeight = -1;
    float fAverageCharWidth = -1;
};

GtkBackend::MessageShape GtkBackend::ShapeOfMessage(const wexel::AlertSpec& alert)
{
    const BRect frame = alert.messageFrame;
    float height = frame.Height();
    if (alert.field && alert.field->frame.top > frame.top)
        height = std::min(height, alert.field->frame.top - frame.top);
    const int shown = std::max(Pixels(height), 0);
    return {shown, TextSize(alert.message.c_str(), frame.Width()).height <= static_cast<float>(shown)};
}

// The message fills its frame above the field, when there is one. A message
// taller than that is shown in a text view, which lays out only what shows
// and scrolls; a label would lay out the whole text several times over
// before the window could show. Returns the widget that shows the text.
GtkWidget* GtkBackend::ShowMessage(GtkLayout* layout, const wexel::AlertSpec& alert, MessageShape shape,
                                   GtkWidget* measuredLabel, AlertRun& run)
{
    const BRect frame = alert.messageFrame;
    const int width = Pixels(frame.Width());
    const int shown = shape.height;
    const bool selectable = alert.selectable;
    const std::string text = Displayable(alert.message.c_str());

    GtkWidget* message = nullptr;
    GtkWidget* placed = nullptr;
    if (shape.fits) {
        message = measuredLabel ? measuredLabel : NewMessageLabel("");
        gtk_label_set_text(GTK_LABEL(message), text.c_str());
        gtk_label_set_selectable(GTK_LABEL(message), selectable);
        LoadFullThemeBeforePopups(message, false);
        placed = message;
    } else {
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
        // A scroll bar that always shows tells that there is more to read.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
        message = NewScrollingMessage(text, selectable);
        LoadFullThemeBeforePopups(message, true);
        gtk_container_add(GTK_CONTAINER(scroller), message);
        gtk_widget_show(message);
        placed = scroller;
        run.scroller = scroller;
    }
    gtk_widget_set_size_request(placed, width, shown);
    Place(layout, placed, frame.left, frame.top);
    gtk_widget_show(placed);
    return message;
}

// The field: a one-line entry at its frame, with its label, if it has one, before it.
GtkWidget* GtkBackend::ShowField(GtkLayout* layout, const wexel::FieldSpec& field, GtkWidget* measuredEntry,
                                 AlertRun& run)
{
    const BRect place = field.frame;
    GtkWidget* entry = measuredEntry ? measuredEntry : gtk_entry_new();
    // The frame sets the width; an entry otherwise insists on room for a number of characters.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk_entry_set_text(GTK_ENTRY(entry), Displayable(field.text.c_str()).c_str());
    run.entry = entry;
    g_signal_connect(entry, "activate", G_CALLBACK(OnEntryActivate), &run);
    LoadFullThemeBeforePopups(entry, true);
    GtkWidget* placed = entry;
    if (!field.label.empty()) {
        placed = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, Pixels(kSpacing));
        GtkWidget* caption = gtk_label_new(nullptr);
        gtk_label_set_text(GTK_LABEL(caption), Displayable(field.label.c_str()).c_str());
        gtk_label_set_mnemonic_widget(GTK_LABEL(caption), entry);
        gtk_box_pack_start(GTK_BOX(placed), caption, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(placed), entry, TRUE, TRUE, 0);
        gtk_widget_show(caption);
        gtk_widget_show(entry);
    }
    gtk_widget_set_size_request(placed, Pixels(place.Width()), Pixels(place.Height()));
    Place(layout, placed, place.left, place.top);
    gtk_widget_show(placed);
    return entry;
}

GtkWidget* GtkBackend::ShowButton(GtkLayout* layout, const wexel::AlertSpec& alert, int32 index,
                                  GtkWidget* measuredButton, AlertRun& run)
{
    const wexel::ButtonSpec& spec = alert.buttons[static_cast<size_t>(index)];
    const BRect frame = spec.frame;
    GtkWidget* button = measuredButton ? measuredButton : NewButton("");
    SetButtonLabel(button, spec.label.c_str());
    gtk_widget_set_size_request(button, Pixels(frame.Width()), Pixels(frame.Height()));
    ButtonSlot& slot = run.slots[static_cast<size_t>(index)];
    slot = {&run, index};
    g_signal_connect(button, "clicked", G_CALLBACK(OnButtonClicked), &slot);
    Place(layout, button, frame.left, frame.top);
    gtk_widget_show(button);
    if (index == alert.defaultButton) {
        gtk_style_context_add_class(gtk_widget_get_style_context(button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
        gtk_widget_set_can_default(button, TRUE);
        gtk_widget_grab_default(button);
    }
    return button;
}

// Raises and focuses the window. A window manager that prevents focus
// stealing compares the user time of a new window with the last input it
// saw; a fresh server time says the alert was asked for now.
void GtkBackend::Present(GtkWindow* window, bool modal)
{
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_widget_realize(widget);
    // A window of fixed size has nothing to maximize; an alert that stays above all cannot be put away.
    gdk_window_set_functions(gtk_widget_get_window(widget),
                             static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (modal ? 0 : GDK_FUNC_MINIMIZE)));
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)))
        timestamp = gdk_x11_get_server_time(gtk_widget_get_window(widget));
#endif
    gtk_window_present_with_time(window, timestamp);
}

wexel::Answer GtkBackend::Run(const wexel::AlertSpec& alert)
{
    Surface& s = EnsureSurface();

    GtkWindow* window = GTK_WINDOW(s.window.get());
    GtkLayout* layout = GTK_LAYOUT(s.layout);
    AlertRun run(alert);

    const int width = Pixels(alert.window.width);
    const int height = Pixels(alert.window.height);
    gtk_window_set_title(window, Displayable(alert.title.c_str()).c_str());
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_widget_set_size_request(s.layout, width, height);
    gtk_layout_set_size(layout, static_cast<guint>(width), static_cast<guint>(height));
    if (alert.modal) {
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_stick(window);
        gtk_window_set_modal(window, TRUE);
    }
    atk_object_set_role(gtk_widget_get_accessible(s.window.get()), ATK_ROLE_ALERT);

    // The alert takes over the measuring widgets, which are already styled,
    // one of each kind in the order they were made: the icon, the message,
    // the field, the first button. When its message scrolls or its field has
    // a caption, its widgets are all made anew, so that they keep their order.
    const MessageShape shape = ShapeOfMessage(alert);
    if (!shape.fits || (alert.field && !alert.field->label.empty()))
        DropMeasuringWidgets();

    if (alert.iconFrame.IsValid()) {
        const BRect frame = alert.iconFrame;
        GtkWidget* area = std::exchange(s.icon, nullptr);
        if (!area)
            area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, Pixels(frame.Width()), Pixels(frame.Height()));
        g_signal_connect(area, "draw", G_CALLBACK(OnDrawIcon), GINT_TO_POINTER(alert.type));
        Place(layout, area, frame.left, frame.top);
        gtk_widget_show(area);
    }
    GtkWidget* message = ShowMessage(layout, alert, shape, std::exchange(s.label, nullptr), run);
    GtkWidget* focus = nullptr;
    std::string shownFieldText;
    if (alert.field) {
        run.entry = ShowField(layout, *alert.field, std::exchange(s.entry, nullptr), run);
        shownFieldText = gtk_entry_get_text(GTK_ENTRY(run.entry));
        // The message is what the field answers: screen readers say it with the field.
        AtkObject* fieldAccessible = gtk_widget_get_accessible(run.entry);
        AtkObject* messageAccessible = gtk_widget_get_accessible(message);
        atk_object_add_relationship(fieldAccessible, ATK_RELATION_LABELLED_BY, messageAccessible);
        atk_object_add_relationship(messageAccessible, ATK_RELATION_LABEL_FOR, fieldAccessible);
        if (alert.focus == wexel::kFieldFocus)
            focus = run.entry;
    }
    GtkWidget* defaultButton = nullptr;
    for (int32 i = 0; i < static_cast<int32>(alert.buttons.size()); i++) {
        GtkWidget* button = ShowButton(layout, alert, i, std::exchange(s.button, nullptr), run);
        if (i == alert.focus)
            focus = button;
        if (i == alert.defaultButton)
            defaultButton = button;
    }
    // The measuring widgets left go before anything shows, so that
    // accessibility tools see only what the alert shows.
    DropMeasuringWidgets();
    gtk_widget_show(s.layout);
    if (!focus)
        focus = defaultButton;
    if (focus)
        gtk_widget_grab_focus(focus);

    g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), &run);
    g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), &run);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), &run);
    Present(window, alert.modal);
    g_idle_add_full(G_PRIORITY_LOW, ReadKeymap, nullptr, nullptr);

    while (!run.input.Answered())
        g_main_context_iteration(nullptr, TRUE);

    wexel::Answer answer;
    answer.button = run.input.Choice();
    if (run.entry) {
        // The core keeps the field's own bytes unless the person changed what
        // was shown, which is valid UTF-8 even when they were not.
        const char* text = gtk_entry_get_text(GTK_ENTRY(run.entry));
        answer.fieldEdited = shownFieldText != text;
        if (answer.fieldEdited)
            answer.fieldText = text;
    }

    // The window goes out of sight at once; it is destroyed with the next
    // alert or the backend, after the handlers that know this run are gone.
    GtkWidget* shown = s.window.get();
    g_signal_handlers_disconnect_by_data(shown, &run);
    gtk_widget_hide(shown);
    gdk_display_flush(gtk_widget_get_display(shown));
    fAnswered = std::move(s.window);
    fSurface = Surface{};
    return answer;
}

}  // namespace

extern "C" uint32_t wexel_window_backend_contract()
{
    return wexel::kBackendContract;
}

extern "C" wexel::Backend* wexel_open_window_backend()
{
    SilenceGLib();
    KeepOffAbsentBus();
    g_set_prgname(kProgramName);
    // On a display where no GTK program has run yet, GDK probes OpenGL to pick
    // its visuals, which loads the whole GL stack (about 55 MiB and 60 ms here)
    // for an alert that never draws with it. A GDK_GL of the user's stands.
    setenv("GDK_GL", "disable", 0);
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(OnDisplayLost);
#endif
#ifdef WEXEL_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display))
        gWaylandDisplay = gdk_wayland_display_get_wl_display(display);
#endif
    UseAlertTheme(display);
    return new GtkBackend;
}
