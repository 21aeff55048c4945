// Whether the desktop prefers a dark style. GTK 3 does not ask; the apps
// beside the alert (GTK 4, libadwaita) follow the settings portal, which
// every desktop with a portal answers, and GNOME's own key. The portal is
// asked on a connection of its own, from a thread of its own, as the module
// opens; its answer is awaited only briefly once GTK is up, before any widget
// is styled. An answer that comes later is not lost: the main loop takes it
// first thing, so that the alert turns dark, before its first frame when it
// can. A portal that is slow, or never answers, costs the alert no more than
// that wait.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

const char* const kPortalName = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kSettingsInterface = "org.freedesktop.portal.Settings";
const char* const kAppearanceNamespace = "org.freedesktop.appearance";
const char* const kColorSchemeKey = "color-scheme";
// The portal's values of color-scheme: 0 no preference, 1 dark, 2 light.
constexpr guint32 kPortalPrefersDark = 1;
const char* const kGnomeInterfaceSchema = "org.gnome.desktop.interface";
const char* const kGnomePrefersDark = "prefer-dark";
// How long the alert waits for the answer once GTK is up; asked before GTK
// opened the display, it is usually there by then. The wait overruns by a
// tenth of a millisecond or so, and a later answer still comes: the wait
// only spares the widgets a second styling.
constexpr std::chrono::microseconds kAnswerWait{500};
// An answer later than this comes from a portal too busy to trust: the alert
// keeps the style it has.
constexpr int kCallTimeoutMs = 3000;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

enum class Reply {
    Pending,
    Dark,
    NotDark,
    NoPortal
};

// The question in flight, shared with the thread that asks it. It lives as
// long as the process: that thread may still be waiting on a bus that never
// answers when the alert is done.
struct Lookup {
    std::mutex mutex;
    std::condition_variable answered;
    Reply reply = Reply::Pending;
    // GTK is up and waits no more: the answer goes to its main loop.
    bool late = false;
};

Lookup* gLookup = nullptr;
// Whether the answer, once the main thread has it, says dark.
bool gDark = false;

// The portal's older Read wraps the value in a variant of its own.
VariantPtr unwrapped(GVariant* value)
{
    VariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    return inner;
}

Reply askPortal()
{
    GError* failure = nullptr;
    const GStringPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
    ErrorPtr error(failure);
    if (!address)
        return Reply::NotDark;
    failure = nullptr;
    const ObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure));
    error.reset(failure);
    if (!connection)
        return Reply::NotDark;
    // The portal is asked only when it runs: a question must start no service.
    failure = nullptr;
    const VariantPtr answer(
        g_dbus_connection_call_sync(connection.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                                    g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure));
    error.reset(failure);
    if (!answer)
        return Reply::NoPortal;
    const VariantPtr boxed(g_variant_get_child_value(answer.get(), 0));
    const VariantPtr value = unwrapped(boxed.get());
    const bool dark = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32) &&
        g_variant_get_uint32(value.get()) == kPortalPrefersDark;
    return dark ? Reply::Dark : Reply::NotDark;
}

// GNOME's own key, for a GNOME session without the portal. Read from the
// settings backend's files, not over the bus.
bool gnomePrefersDark()
{
    const char* desktop = getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !strstr(desktop, "GNOME"))
        return false;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    const std::unique_ptr<GSettingsSchema, void (*)(GSettingsSchema*)> schema(
        g_settings_schema_source_lookup(source, kGnomeInterfaceSchema, TRUE), g_settings_schema_unref);
    if (!schema || !g_settings_schema_has_key(schema.get(), kColorSchemeKey))
        return false;
    const ObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    const GStringPtr scheme(g_settings_get_string(settings.get(), kColorSchemeKey));
    return scheme && strcmp(scheme.get(), kGnomePrefersDark) == 0;
}

bool prefersDark(Reply reply)
{
    return reply == Reply::Dark || (reply == Reply::NoPortal && gnomePrefersDark());
}

// Runs on the main thread, for an answer that came after GTK stopped waiting.
gboolean takeLateAnswer(gpointer)
{
    Reply reply = Reply::Pending;
    {
        const std::lock_guard<std::mutex> lock(gLookup->mutex);
        reply = gLookup->reply;
    }
    gDark = prefersDark(reply);
    if (gDark) {
        GSList* displays = gdk_display_manager_list_displays(gdk_display_manager_get());
        for (GSList* item = displays; item; item = item->next)
            UseColorScheme(gtk_settings_get_for_screen(gdk_display_get_default_screen(GDK_DISPLAY(item->data))));
        g_slist_free(displays);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void AskColorScheme()
{
    if (gLookup)
        return;
    gLookup = new Lookup;
    std::thread([lookup = gLookup] {
        const Reply reply = askPortal();
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->reply = reply;
        lookup->answered.notify_all();
        // Above the redraws, so that an answer there before the first frame
        // comes before it. An idle source, not g_main_context_invoke(), which
        // could run it on this thread.
        if (lookup->late)
            g_idle_add_full(G_PRIORITY_HIGH, takeLateAnswer, nullptr, nullptr);
    }).detach();
}

void FollowColorScheme()
{
    if (!gLookup)
        return;
    Reply reply = Reply::Pending;
    {
        std::unique_lock<std::mutex> lock(gLookup->mutex);
        gLookup->answered.wait_for(lock, kAnswerWait, [] { return gLookup->reply != Reply::Pending; });
        reply = gLookup->reply;
        gLookup->late = reply == Reply::Pending;
    }
    if (reply != Reply::Pending)
        gDark = prefersDark(reply);
    UseColorScheme(gtk_settings_get_default());
}

void UseColorScheme(GtkSettings* settings)
{
    if (gDark && settings)
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace wexel::gtk
