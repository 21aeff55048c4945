// GTK's Adwaita style sheet holds rules for every widget GTK has, and
// parsing it takes most of the time to the window. When GTK is about to load
// it, it loads the alert's share of it instead: the rules that can apply to
// the alert's widgets, cut from the same sheet at build time (see
// theme_subset.cpp), in a resource at the path GTK loads Adwaita from, which
// resource look-ups then find first; the same for its dark variant. The
// share holds the rules of the title bar GTK draws itself where the
// compositor leaves that to the window (weston, GNOME on Wayland). Another
// theme, a theme or window decorations forced from the environment and
// another version of GTK load as they always do.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "gtk_backend.h"

#ifdef WEXEL_ALERT_THEME
// Generated from the alert's share of the Adwaita style sheet.
extern "C" {
GResource* wexel_alert_theme_get_resource();
void wexel_alert_theme_register_resource();
void wexel_alert_theme_unregister_resource();
}
#endif

namespace wexel::gtk {
namespace {

#ifdef WEXEL_ALERT_THEME
const char* const kAdwaitaSheetPath = "/org/gtk/libgtk/theme/Adwaita/gtk.css";
bool gAlertThemeRegistered = false;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;
#endif

// Menus and the emoji chooser are not in the alert's share. Before one
// shows, the whole theme loads in its place; the alert's widgets keep their
// look, since their rules are the same in both.
void useFullTheme()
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

void onPopulatePopup(GtkWidget*, GtkWidget*, gpointer)
{
    useFullTheme();
}

void onInsertEmoji(GtkWidget*, gpointer)
{
    useFullTheme();
}

}  // namespace

void UseAlertTheme()
{
#ifdef WEXEL_ALERT_THEME
    if (getenv("GTK_THEME") || getenv("GTK_CSD") || getenv("GTK_DEBUG"))
        return;
    if (gtk_get_major_version() != WEXEL_ALERT_THEME_GTK_MAJOR ||
        gtk_get_minor_version() != WEXEL_ALERT_THEME_GTK_MINOR ||
        gtk_get_micro_version() != WEXEL_ALERT_THEME_GTK_MICRO)
        return;
    // GTK's own resources join the list at the first look-up, after which a
    // resource registered goes before them.
    g_resources_get_info(kAdwaitaSheetPath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
    wexel_alert_theme_register_resource();
    const BytesPtr found(g_resources_lookup_data(kAdwaitaSheetPath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    const BytesPtr ours(g_resource_lookup_data(wexel_alert_theme_get_resource(), kAdwaitaSheetPath,
                                               G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    gAlertThemeRegistered = found && ours && g_bytes_equal(found.get(), ours.get());
    if (!gAlertThemeRegistered)
        wexel_alert_theme_unregister_resource();
#endif
}

void ForgetAlertTheme()
{
#ifdef WEXEL_ALERT_THEME
    if (gAlertThemeRegistered)
        wexel_alert_theme_unregister_resource();
    gAlertThemeRegistered = false;
#endif
}

void LoadFullThemeBeforePopups(GtkWidget* widget, bool hasEmojiChooser)
{
    g_signal_connect(widget, "populate-popup", G_CALLBACK(onPopulatePopup), nullptr);
    if (hasEmojiChooser)
        g_signal_connect(widget, "insert-emoji", G_CALLBACK(onInsertEmoji), nullptr);
}

}  // namespace wexel::gtk
