// A modal alert on Wayland. GTK 3 has no request for a window above all
// others or on every workspace; where the compositor offers the layer shell
// (sway and other wlroots compositors, kwin), the alert is an overlay
// surface instead of a toplevel. The library is opened at run time and
// only for such an alert, so that no other alert pays for loading it, and
// the window module runs without it.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#ifdef WEXEL_HAVE_WAYLAND_CLIENT
#include <wayland-client.h>
#endif
#endif

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

const char* const kLibrary = "libgtk-layer-shell.so.0";
const char* const kNamespace = "wexel";
// GtkLayerShellLayer and GtkLayerShellKeyboardMode in gtk-layer-shell.h,
// which keeps them with its soname.
constexpr int kOverlayLayer = 3;
constexpr int kNoKeyboard = 0;
constexpr int kExclusiveKeyboard = 1;

// An overlay has no frame from the compositor: without one of its own it
// reads, over a window of the same grey, as part of that window. It gets
// the line and the shadow of a dialog: the window is left clear, and a
// panel inside it, inset by room for the shadow, draws the background.
const char* const kClearWindowStyle = "window { background: transparent; }";
// The shadow reaches 10 px out and falls 3 px low: 16 px of room keep it whole.
const char* const kPanelStyle =
    "box { background-color: @theme_bg_color; border: 1px solid alpha(black, 0.3); border-radius: 6px;"
    " margin: 16px; box-shadow: 0 3px 9px 1px alpha(black, 0.5); }";

void addStyle(GtkWidget* widget, const char* css)
{
    const ObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Where the panel's input region was last set, kept on the panel.
const char* const kInputKey = "wexel-input-region";

struct RegionDestroy {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};

// The shadow is drawn in the surface but is no part of the alert: clicks
// there go to the window behind. The window takes input in its panel only,
// the panel's allocation less its margin, where the shadow is drawn.
void takeInputInPanel(GtkWidget* panel, GdkRectangle* allocation, gpointer window)
{
    GtkStyleContext* style = gtk_widget_get_style_context(panel);
    GtkBorder margin{};
    gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &margin);
    const cairo_rectangle_int_t inside{allocation->x + margin.left, allocation->y + margin.top,
                                       std::max(allocation->width - margin.left - margin.right, 1),
                                       std::max(allocation->height - margin.top - margin.bottom, 1)};
    // The panel is allocated again on every frame; the compositor hears of a change only.
    auto* taken = static_cast<cairo_rectangle_int_t*>(g_object_get_data(G_OBJECT(panel), kInputKey));
    if (taken->x == inside.x && taken->y == inside.y && taken->width == inside.width && taken->height == inside.height)
        return;
    *taken = inside;
    const std::unique_ptr<cairo_region_t, RegionDestroy> region(cairo_region_create_rectangle(&inside));
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), region.get());
}

// Puts the window's content in a panel with a line and a shadow around it.
void setApart(GtkWindow* window)
{
    GtkWidget* widget = GTK_WIDGET(window);
    if (GdkVisual* clear = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
        gtk_widget_set_visual(widget, clear);
    addStyle(widget, kClearWindowStyle);
    GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    addStyle(panel, kPanelStyle);
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window))) {
        g_object_ref(content);
        gtk_container_remove(GTK_CONTAINER(window), content);
        gtk_box_pack_start(GTK_BOX(panel), content, TRUE, TRUE, 0);
        g_object_unref(content);
    }
    gtk_container_add(GTK_CONTAINER(window), panel);
    g_object_set_data_full(G_OBJECT(panel), kInputKey, g_new0(cairo_rectangle_int_t, 1), g_free);
    g_signal_connect(panel, "size-allocate", G_CALLBACK(takeInputInPanel), window);
    gtk_widget_show(panel);
}

template <typename Function>
bool bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

void LayerShell::Closer::operator()(void* library) const
{
    dlclose(library);
}

bool LayerShell::Load()
{
    if (fTried)
        return fLibrary != nullptr;
    fTried = true;
    // Kept in memory after the close: the library leaves its listeners on
    // the compositor's connection.
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        return false;
    std::unique_ptr<void, Closer> owned(library);
    if (!bind(library, "gtk_layer_is_supported", fIsSupported) ||
        !bind(library, "gtk_layer_init_for_window", fInitForWindow) ||
        !bind(library, "gtk_layer_set_namespace", fSetNamespace) || !bind(library, "gtk_layer_set_layer", fSetLayer) ||
        !bind(library, "gtk_layer_set_keyboard_mode", fSetKeyboardMode))
        return false;
    fLibrary = std::move(owned);
    return true;
}

gboolean LayerShell::onFocusOut(GtkWidget* widget, GdkEventFocus*, gpointer data)
{
    auto* self = static_cast<LayerShell*>(data);
    if (!self->fReclaims.Allow())
        return FALSE;
    GtkWindow* window = GTK_WINDOW(widget);
    self->fSetKeyboardMode(window, kNoKeyboard);
#if defined(GDK_WINDOWING_WAYLAND) && defined(WEXEL_HAVE_WAYLAND_CLIENT)
    // The compositor sees the keyboard given up in a commit of its own, and
    // asked for again in the next; in one commit it would see no change.
    if (GdkWindow* gdkWindow = gtk_widget_get_window(widget))
        wl_surface_commit(gdk_wayland_window_get_wl_surface(gdkWindow));
#endif
    self->fSetKeyboardMode(window, kExclusiveKeyboard);
    return FALSE;
}

bool LayerShell::Offered(GdkDisplay* display)
{
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(display) && Load() && fIsSupported();
#else
    (void)display;
    return false;
#endif
}

bool LayerShell::ShowAbove(GtkWindow* window)
{
#ifdef GDK_WINDOWING_WAYLAND
    if (gtk_widget_get_realized(GTK_WIDGET(window)) || !Offered(gtk_widget_get_display(GTK_WIDGET(window))))
        return false;
    fInitForWindow(window);
    fSetNamespace(window, kNamespace);
    fSetLayer(window, kOverlayLayer);
    // Anchored to no edge, the compositor centres the surface on the output.
    fSetKeyboardMode(window, kExclusiveKeyboard);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocusOut), this);
    setApart(window);
    return true;
#else
    (void)window;
    return false;
#endif
}

}  // namespace wexel::gtk
