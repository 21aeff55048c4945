// A modal alert on Wayland. GTK 3 has no request for a window above all
// others or on every workspace; where the compositor offers the layer shell
// (sway and other wlroots compositors, kwin), the alert is an overlay
// surface instead of a toplevel. The library is opened at run time and
// only for such an alert, so that no other alert pays for loading it, and
// the window module runs without it.
#include <dlfcn.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

const char* const kLibrary = "libgtk-layer-shell.so.0";
const char* const kNamespace = "wexel";
// GtkLayerShellLayer and GtkLayerShellKeyboardMode in gtk-layer-shell.h,
// which keeps them with its soname.
constexpr int kOverlayLayer = 3;
constexpr int kExclusiveKeyboard = 1;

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
        !bind(library, "gtk_layer_set_namespace", fSetNamespace) ||
        !bind(library, "gtk_layer_set_layer", fSetLayer) ||
        !bind(library, "gtk_layer_set_keyboard_mode", fSetKeyboardMode))
        return false;
    fLibrary = std::move(owned);
    return true;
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
    return true;
#else
    (void)window;
    return false;
#endif
}

}  // namespace wexel::gtk
