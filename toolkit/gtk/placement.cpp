// Where the alert shows on X11: its frame, title bar included, centred on
// the work area, not only its content. GTK centres the content, and the
// window manager then hangs the frame's title bar above it, so the frame
// sat half a title bar low. And what the window manager is told of the
// window: its type, functions and frame, the time it was asked for, and
// that a modal one stays above.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

#ifdef GDK_WINDOWING_X11
const char* const kRequestFrameExtents = "_NET_REQUEST_FRAME_EXTENTS";
const char* const kFrameExtents = "_NET_FRAME_EXTENTS";
// openbox answers a request for the frame extents within a millisecond or
// two, and the request goes out before the alert is measured, so the answer
// is usually there when the alert shows; a loaded machine may take longer.
// A window manager that says it answers and never does must not hold up the
// alert for longer than this after the request.
constexpr auto kFrameExtentsWait = std::chrono::milliseconds(25);
// fluxbox (1.3.5) lists the request among those it supports and never
// answers it; the alert does not wait for it there, which also keeps the
// frame centred under centre gravity. Its name is looked up only when no
// answer has come, since the lookup costs round trips to the X server.
const char* const kNeverAnswers = "Fluxbox";
constexpr unsigned long kFrameExtentsCount = 4;  // left, right, top, bottom
// Property and client message items of 32 bits, which Xlib hands over as longs.
constexpr int kFormat32 = 32;
// The style class of a window that draws its frame itself without a shadow.
const char* const kSolidCsd = "solid-csd";

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

bool isX11(GtkWindow* window)
{
    return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

bool supports(GdkWindow* window, const char* hint)
{
    return gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window), gdk_atom_intern_static_string(hint));
}

// The extents the window manager gives the window's frame, if it has said.
bool frameExtents(GdkWindow* window, GtkBorder& border)
{
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* raw = nullptr;
    const int status =
        XGetWindowProperty(display, GDK_WINDOW_XID(window),
                           gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), kFrameExtents), 0,
                           kFrameExtentsCount, False, XA_CARDINAL, &type, &format, &count, &left, &raw);
    const XData data(raw);
    if (status != Success || type != XA_CARDINAL || format != kFormat32 || count != kFrameExtentsCount)
        return false;
    const long* values = reinterpret_cast<const long*>(data.get());
    border.left = static_cast<gint16>(values[0]);
    border.right = static_cast<gint16>(values[1]);
    border.top = static_cast<gint16>(values[2]);
    border.bottom = static_cast<gint16>(values[3]);
    return true;
}

// What the events queued for the window, not yet handled, tell: the latest
// server time of a change to one of its properties, and whether the frame
// extents have been set. Looking does not take the events from the queue.
struct Queued {
    Window window;
    Atom frameExtents;
    Time latest;
    bool extentsSet;
};

Bool lookAtEvent(Display*, XEvent* event, XPointer data)
{
    auto* queued = reinterpret_cast<Queued*>(data);
    if (event->type == PropertyNotify && event->xproperty.window == queued->window) {
        queued->latest = std::max(queued->latest, event->xproperty.time);
        if (event->xproperty.atom == queued->frameExtents && event->xproperty.state == PropertyNewValue)
            queued->extentsSet = true;
    }
    return False;
}

Queued lookAtQueue(GdkWindow* window)
{
    Queued queued{GDK_WINDOW_XID(window),
                  gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), kFrameExtents), 0, false};
    XEvent unused;
    XCheckIfEvent(GDK_WINDOW_XDISPLAY(window), &unused, lookAtEvent, reinterpret_cast<XPointer>(&queued));
    return queued;
}

// Waits for the frame extents to be set on the window until the deadline,
// woken by the X connection rather than by a timer.
bool awaitFrameExtents(GdkWindow* window, std::chrono::steady_clock::time_point deadline, GtkBorder& border)
{
    Display* display = GDK_WINDOW_XDISPLAY(window);
    for (;;) {
        if (lookAtQueue(window).extentsSet)
            return frameExtents(window, border);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return frameExtents(window, border);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

bool anyExtent(const GtkBorder& frame)
{
    return frame.left || frame.right || frame.top || frame.bottom;
}

// Where the frame's corner goes for a frame of this size to be centred on
// the work area. A frame taller than the work area keeps its title bar on
// the screen.
GdkPoint centredCorner(const GdkRectangle& area, int width, int height)
{
    return {area.x + std::max(0, (area.width - width) / 2), area.y + std::max(0, (area.height - height) / 2)};
}

// With the default gravity the window manager puts the frame's corner where
// the window is moved to.
void MoveCentred(GtkWindow* window, const GtkBorder& frame)
{
    GtkRequisition size{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &size);
    const GdkPoint corner = centredCorner(PointerMonitorWorkArea(), size.width + frame.left + frame.right,
                                          size.height + frame.top + frame.bottom);
    gtk_window_move(window, corner.x, corner.y);
}

// An alert placed without the frame extents, because the window manager
// answered later than the alert would wait, relies on centre gravity, which
// openbox does not honour. Once the extents are known and the window is
// shown, it is moved once to the centre, unless its frame is centred
// already or the person has moved it since it showed.
struct LateFrame {
    GtkWindow* window;
    Atom frameExtents;
    GtkBorder frame{};
    bool known = false;
    bool shown = false;
    GdkRectangle shownAt{};
};

const char* const kLateFrameKey = "wexel-late-frame";
// Centre gravity may round the half of an odd frame either way.
constexpr int kCentreSlack = 1;

void Recentre(LateFrame& late, GdkWindow* gdkWindow)
{
    GdkRectangle now{};
    gdk_window_get_frame_extents(gdkWindow, &now);
    if (now.x != late.shownAt.x || now.y != late.shownAt.y)
        return;
    const GdkPoint corner = centredCorner(PointerMonitorWorkArea(), now.width, now.height);
    if (std::abs(corner.x - now.x) <= kCentreSlack && std::abs(corner.y - now.y) <= kCentreSlack)
        return;
    // The window manager reads the gravity from the hints before it takes
    // the move; GTK writes its own hints only later.
    gtk_window_set_gravity(late.window, GDK_GRAVITY_NORTH_WEST);
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, GDK_WINDOW_XID(gdkWindow), &hints, &supplied);
    hints.flags |= PWinGravity;
    hints.win_gravity = NorthWestGravity;
    XSetWMNormalHints(display, GDK_WINDOW_XID(gdkWindow), &hints);
    MoveCentred(late.window, late.frame);
}

GdkFilterReturn OnLateFrameEvent(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    auto* late = static_cast<LateFrame*>(data);
    const XEvent* event = static_cast<const XEvent*>(xevent);
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(late->window));
    if (event->type == PropertyNotify && event->xproperty.atom == late->frameExtents &&
        event->xproperty.state == PropertyNewValue) {
        // mutter's first answer, a frame of nothing, is no answer.
        late->known = frameExtents(gdkWindow, late->frame) && anyExtent(late->frame);
    } else if (event->type == MapNotify && !late->shown) {
        late->shown = true;
        gdk_window_get_frame_extents(gdkWindow, &late->shownAt);
    } else {
        return GDK_FILTER_CONTINUE;
    }
    if (late->known && late->shown) {
        gdk_window_remove_filter(gdkWindow, OnLateFrameEvent, late);
        Recentre(*late, gdkWindow);
    }
    return GDK_FILTER_CONTINUE;
}

void WatchLateFrame(GtkWindow* window, GdkWindow* gdkWindow)
{
    auto* late =
        new LateFrame{window, gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdkWindow), kFrameExtents)};
    // The window owns the watch; its filter goes with the GdkWindow.
    g_object_set_data_full(G_OBJECT(window), kLateFrameKey, late,
                           [](gpointer data) { delete static_cast<LateFrame*>(data); });
    gdk_window_add_filter(gdkWindow, OnLateFrameEvent, late);
}

// GTK guesses the size of a window that may not be resized each time it
// works out the hints for the window manager, and on X11 the guess asks the
// server for the window's monitor and work area: four round trips, once
// more between the map and the first paint. Where the window manager draws
// the frame, the window says in those hints that it has the one size it
// shows in, as GTK would, and there is nothing left to guess.
void fixSize(GtkWindow* window)
{
    GtkWidget* widget = GTK_WIDGET(window);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (gtk_style_context_has_class(style, GTK_STYLE_CLASS_CSD) || gtk_style_context_has_class(style, kSolidCsd))
        return;
    GtkRequisition size{};
    gtk_widget_get_preferred_size(widget, nullptr, &size);
    // With no base size of its own, GTK would make the minimum one the base.
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = size.width;
    fixed.min_height = fixed.max_height = size.height;
    gtk_window_set_geometry_hints(
        window, nullptr, &fixed,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_BASE_SIZE));
    gtk_window_set_resizable(window, TRUE);
}
#endif

}  // namespace

FrameRequest AskFrameExtents(GtkWindow* window)
{
#ifdef GDK_WINDOWING_X11
    if (!isX11(window))
        return {};
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdkWindow || !supports(gdkWindow, kRequestFrameExtents))
        return {};
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdkWindow);
    event.xclient.message_type =
        gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdkWindow), kRequestFrameExtents);
    event.xclient.format = kFormat32;
    const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gdkWindow)));
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return std::chrono::steady_clock::now();
#else
    (void)window;
    return {};
#endif
}

void CentreFrame(GtkWindow* window, FrameRequest request)
{
#ifdef GDK_WINDOWING_X11
    if (!isX11(window))
        return;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdkWindow)
        return;
    GtkBorder frame{};
    bool known = false;
    if (request) {
        known = frameExtents(gdkWindow, frame);
        if (!known &&
            g_strcmp0(gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(gdkWindow)), kNeverAnswers) != 0)
            known = awaitFrameExtents(gdkWindow, *request + kFrameExtentsWait, frame);
        // mutter answers a window with Motif hints, before it maps it, with
        // a frame of nothing, which says as little as no answer.
        known = known && anyExtent(frame);
    }
    // Without the extents, the window manager is asked to keep the centre
    // of the content where it is put and to grow the frame around it evenly
    // (kwin, mutter and fluxbox do; openbox, which gives the extents, does not).
    if (!known)
        gtk_window_set_gravity(window, GDK_GRAVITY_CENTER);
    if (!known && request)
        WatchLateFrame(window, gdkWindow);
    MoveCentred(window, frame);
#else
    (void)window;
    (void)request;
#endif
}

guint32 RecentServerTime(GtkWindow* window)
{
#ifdef GDK_WINDOWING_X11
    if (!isX11(window))
        return GDK_CURRENT_TIME;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdkWindow)
        return GDK_CURRENT_TIME;
    const Time latest = lookAtQueue(gdkWindow).latest;
    return latest ? static_cast<guint32>(latest) : gdk_x11_get_server_time(gdkWindow);
#else
    (void)window;
    return GDK_CURRENT_TIME;
#endif
}

// A server time fresh from the X server, for focus-stealing prevention: the
// window manager compares it with the last input it saw, and a fresh one
// says the alert was asked for now. The person has usually just started the
// command, and keys meant for the window the alert takes the focus from
// answer nothing, so the alert keeps claiming the focus.
guint32 FreshServerTime(GtkWidget* widget)
{
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)))
        return gdk_x11_get_server_time(gtk_widget_get_window(widget));
#endif
    (void)widget;
    return GDK_CURRENT_TIME;
}

void Realize(GtkWindow* window, bool modal)
{
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_widget_realize(widget);
    // A window of fixed size has nothing to maximize; an alert that stays above all cannot be put away.
    gdk_window_set_functions(
        gtk_widget_get_window(widget),
        static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (modal ? 0 : GDK_FUNC_MINIMIZE)));
}

// On X11 the window exists on the display while the alert is measured and
// laid out, so that the window manager can say how large its frame will be
// in the meantime; the frame depends on the window's type and functions,
// not on what the alert shows. Elsewhere it is realized when it shows (a
// modal one on Wayland must become a layer surface first). Returns when the
// window manager was asked.
FrameRequest PrepareFrame(GtkWindow* window)
{
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(window, FALSE);
#ifdef GDK_WINDOWING_WAYLAND
    // The type hint does not reach a Wayland compositor. mutter puts a
    // toplevel without a parent at the top left and centres one with the
    // modal hint, the one request of GTK 3's it honours for that; only it
    // offers the protocol that carries the hint, so no other compositor
    // sees a change.
    if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))))
        gtk_window_set_modal(window, TRUE);
#endif
#ifdef GDK_WINDOWING_X11
    // CentreFrame() puts the window in place itself. GTK's own centring
    // would ask the server for the pointer and the work area again, before
    // the map, for a place that is then overwritten.
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) {
        Realize(window, false);
        return AskFrameExtents(window);
    }
#endif
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return {};
}

// Places, raises and focuses the window.
void Present(GtkWindow* window, FrameRequest frameRequest)
{
    GtkWidget* widget = GTK_WIDGET(window);
#ifdef GDK_WINDOWING_X11
    if (isX11(window))
        fixSize(window);
#endif
    CentreFrame(window, frameRequest);
    const guint32 timestamp = RecentServerTime(window);
#ifdef GDK_WINDOWING_X11
    // GTK hands the time of gtk_window_present_with_time() to the window
    // manager only for a window not yet realized.
    if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)))
        gdk_x11_window_set_user_time(gtk_widget_get_window(widget), timestamp);
#endif
    gtk_window_present_with_time(window, timestamp);
}

// openbox, xfwm4, kwin and fluxbox iconify a window on request even when it
// offers no minimise function; a modal alert shows itself again at once, and
// takes the focus back once the window manager has shown it (asked while it
// is still iconified, openbox may leave the focus where it is).
gboolean OnModalWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer)
{
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)
        gtk_window_deiconify(GTK_WINDOW(widget));
    else
        gtk_window_present_with_time(GTK_WINDOW(widget), FreshServerTime(widget));
    return FALSE;
}

// A modal alert stays above every other window, on every workspace.
void KeepAboveAll(GtkWindow* window)
{
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_modal(window, TRUE);
}

}  // namespace wexel::gtk
