// The window module's entry points, and what the process needs before and
// around GTK: GLib kept quiet, no session bus or accessibility services
// started that would outlive the alert, a lost display told as such, and
// no OpenGL probe.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>
#endif
#if defined(GDK_WINDOWING_WAYLAND) && defined(WEXEL_HAVE_WAYLAND_CLIENT)
#define WEXEL_WAYLAND 1
#include <gdk/gdkwayland.h>
#include <poll.h>
#include <wayland-client.h>
#endif

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

// The address of no bus: D-Bus clients fail to connect instead of launching one.
const char* const kNoBusAddress = "unix:path=/nonexistent/wexel-no-session-bus";
// How long the session bus may take to answer a client's greeting: a bus
// that answers does so within a few milliseconds even on a busy machine.
constexpr std::chrono::milliseconds kBusAnswerLimit{250};
const char* const kProgramName = "wexel";
// The root window property where a desktop's accessibility bus launcher puts the bus's address.
constexpr char kAccessibilityBusProperty[] = "AT_SPI_BUS";

// How the process ends where GDK or Xlib leave no way back to the core.
ProcessEnd gEndProcess = nullptr;

[[noreturn]] void endForLostDisplay()
{
    gEndProcess(Outcome::DisplayLost());
    abort();
}

#ifdef WEXEL_WAYLAND
// The compositor's connection, once the display is open on Wayland.
wl_display* gWaylandDisplay = nullptr;

bool waylandConnectionHungUp()
{
    pollfd connection{wl_display_get_fd(gWaylandDisplay), 0, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLERR));
}

bool waylandConnectionLost()
{
    if (!gWaylandDisplay)
        return false;
    return wl_display_get_error(gWaylandDisplay) != 0 || waylandConnectionHungUp();
}

// libwayland's own messages come while it holds the connection's lock,
// which wl_display_get_error() takes again: handed to GLib by GDK, as they
// were, the check there hung the process for good (an input method's
// request on the Wayland connection while the alert showed on Xwayland).
// They go nowhere too, after a check that takes no lock.
void dropWaylandMessage(const char*, va_list)
{
    if (waylandConnectionHungUp())
        endForLostDisplay();
}

// GDK sets its own handler each time it tries a Wayland display, also
// when it is given the name of an X display.
void takeWaylandMessages()
{
    if (gWaylandDisplay)
        wl_log_set_handler_client(dropWaylandMessage);
}
#endif

// Every GLib and GTK message ends here, and goes nowhere. When the Wayland
// compositor goes away, GDK says so in a message and then exits with 1,
// which reads as "button 1 was pressed": the process ends first, as one
// whose display was lost. Like the X IO error handler below, this cannot
// return to GDK, which would exit.
void onLogMessage()
{
#ifdef WEXEL_WAYLAND
    if (waylandConnectionLost())
        endForLostDisplay();
#endif
}

GLogWriterOutput dropLogMessage(GLogLevelFlags, const GLogField*, gsize, gpointer)
{
    onLogMessage();
    return G_LOG_WRITER_HANDLED;
}

void dropLegacyLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{
    onLogMessage();
}

void dropPrint(const gchar*) {}

// Only the usage text may reach stderr: GLib's and GTK's messages go nowhere.
void silenceGLib()
{
    // GLib allows the writer to be set once in a process.
    static bool silenced = false;
    if (silenced)
        return;
    silenced = true;
    g_log_set_writer_func(dropLogMessage, nullptr, nullptr);
    g_log_set_default_handler(dropLegacyLogMessage, nullptr);
    g_set_print_handler(dropPrint);
    g_set_printerr_handler(dropPrint);
}

// Points stderr at /dev/null for as long as it lives. Xlib and libxcb write
// a server's reason for refusing a connection there themselves.
class StderrSilenced {
public:
    StderrSilenced() : fSaved(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0))
    {
        // Without a copy to put back, stderr stays as it is.
        if (fSaved < 0)
            return;
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~StderrSilenced()
    {
        if (fSaved >= 0) {
            dup2(fSaved, STDERR_FILENO);
            close(fSaved);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int fSaved;
};

#ifdef GDK_WINDOWING_X11
struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct XcbFree {
    void operator()(void* reply) const { free(reply); }
};

// Whether a desktop advertises its accessibility bus on this X display's
// root window, where the bridge looks when X11 is the only display (on the
// first screen, whichever DISPLAY names). One round trip for the atom and
// one for the property, on a connection of their own: GDK's is not open yet.
bool rootWindowNamesAccessibilityBus()
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display || getenv("WAYLAND_DISPLAY"))
        return false;
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection;
    {
        const StderrSilenced quiet;
        connection.reset(xcb_connect(nullptr, nullptr));
    }
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return false;
    const std::unique_ptr<xcb_intern_atom_reply_t, XcbFree> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, /*only_if_exists=*/1, sizeof kAccessibilityBusProperty - 1, kAccessibilityBusProperty),
        nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // No value is read: bytes_after tells how long it is.
    const std::unique_ptr<xcb_get_property_reply_t, XcbFree> property(xcb_get_property_reply(
        c, xcb_get_property(c, /*_delete=*/0, root, atom->atom, XCB_ATOM_STRING, 0, 0), nullptr));
    return property && property->type == XCB_ATOM_STRING && property->bytes_after > 0;
}
#endif

// An accessibility bus that the bridge can reach without a session bus.
bool accessibilityBusReachable()
{
    const char* address = getenv("AT_SPI_BUS_ADDRESS");
    if (address && *address)
        return true;
#ifdef GDK_WINDOWING_X11
    return rootWindowNamesAccessibilityBus();
#else
    return false;
#endif
}

// Without a session bus, a D-Bus client launches one, and the accessibility
// bridge asks it to start its services; both would outlive the alert. A bus
// that does not answer would hold the alert back until the clients gave up
// on it. The bridge stays on when it can reach the desktop's accessibility
// bus without the session bus (an alert from cron or ssh onto a desktop,
// say), so that a screen reader still reads the alert; the session bus stays
// out of reach either way. Returns whether there is a session bus that answers.
bool keepOffAbsentBus()
{
    if (SessionBusAnswers(kBusAnswerLimit))
        return true;
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
    if (!accessibilityBusReachable())
        setenv("NO_AT_BRIDGE", "1", 1);
    return false;
}

#ifdef GDK_WINDOWING_X11
// Xlib's default exits with 1, which reads as "button 1 was pressed". An X IO
// error handler cannot return, so the process ends here (as it does when
// GDK is about to exit for a lost Wayland compositor).
int onDisplayLost(Display*)
{
    endForLostDisplay();
}
#endif

// GTK draws the title bar itself on Wayland, unless the compositor offers
// to, and wherever GTK_CSD asks it to.
bool mayDrawTitleBar([[maybe_unused]] GdkDisplay* display)
{
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        return getenv("GTK_CSD") != nullptr;
#endif
    return true;
}

void useAlertSettings(GtkSettings* settings)
{
    // A focused selectable message is not selected on its own: the person selects.
    g_object_set(settings, "gtk-label-select-on-focus", FALSE, nullptr);
}

}  // namespace

GtkBackend::GtkBackend()
{
    useAlertSettings(gtk_settings_get_default());
}

bool UseSessionX11Display()
{
#if defined(WEXEL_WAYLAND) && defined(GDK_WINDOWING_X11)
    const char* name = getenv("DISPLAY");
    if (!gWaylandDisplay || !name || !*name)
        return false;
    GdkDisplay* display = nullptr;
    {
        const StderrSilenced quiet;
        display = gdk_display_open(name);
    }
    takeWaylandMessages();
    if (!display)
        return false;
    if (!GDK_IS_X11_DISPLAY(display)) {
        gdk_display_close(display);
        return false;
    }
    XSetIOErrorHandler(onDisplayLost);
    // GTK's Wayland input method, started for the widgets that measured the
    // alert, binds the compositor's text input as its globals arrive, with
    // the seat of the default display: an X display's has none, and the
    // null seat would end the Wayland connection, and the process with it.
    // They arrive in this round trip, while the Wayland display is the default.
    gdk_display_sync(gdk_display_get_default());
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
    useAlertSettings(gtk_settings_get_default());
    UseColorScheme(gtk_settings_get_default());
    return true;
#else
    return false;
#endif
}

}  // namespace wexel::gtk

// The module is built with hidden symbols: these two are all it shows the command.
// (It also shows GDK the calls of libwayland-cursor it defines: cursor_theme.cpp.)
extern "C" __attribute__((visibility("default"))) uint32_t wexel_window_backend_contract()
{
    return wexel::kBackendContract;
}

extern "C" __attribute__((visibility("default"))) wexel::Backend* wexel_open_window_backend(wexel::ProcessEnd end)
{
    using namespace wexel::gtk;
    if (!end)
        return nullptr;
    gEndProcess = end;
    silenceGLib();
    if (keepOffAbsentBus())
        AskColorScheme();
    g_set_prgname(kProgramName);
    // On a display where no GTK program has run yet, GDK probes OpenGL to pick
    // its visuals, which loads the whole GL stack (about 55 MiB and 60 ms here)
    // for an alert that never draws with it. A GDK_GL of the user's stands.
    setenv("GDK_GL", "disable", 0);
    // Creating the font map starts reading the font configuration in a
    // thread of its own, which then overlaps with GTK's start.
    pango_cairo_font_map_get_default();
    bool opened = false;
    {
        // A display that refuses the connection is no display: the alert
        // goes to the terminal with nothing said on stderr.
        const StderrSilenced quiet;
        // The alert's share of the theme goes in before the display opens,
        // which on Wayland loads the theme.
        gtk_parse_args(nullptr, nullptr);
        UseAlertTheme();
        opened = gtk_init_check(nullptr, nullptr);
    }
    if (!opened) {
        ForgetAlertTheme();
        return nullptr;
    }
    GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(onDisplayLost);
#endif
#ifdef WEXEL_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
        gWaylandDisplay = gdk_wayland_display_get_wl_display(display);
        takeWaylandMessages();
    }
#endif
    FollowColorScheme();
    if (mayDrawTitleBar(display))
        ProvideTitleBarIcons(display);
    return new GtkBackend;
}
