// Whether the desktop prefers a dark style. GTK 3 does not ask; the apps
// beside the alert (GTK 4, libadwaita) follow the settings portal, which
// every desktop with a portal answers, and GNOME's own key. The portal is
// asked on a connection of its own, from a thread of its own, as the module
// opens; its answer is awaited only briefly once GTK is up, before any widget
// is styled. A bus or portal that is slow, or never answers, leaves the alert
// in its light style and costs it no more than that wait.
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
// opened the display, it is usually there by then.
constexpr std::chrono::microseconds kAnswerWait{700};
// A reply later than the wait is not used; this only bounds the call.
constexpr int kCallTimeoutMs = 1000;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

enum class Reply { Pending, Dark, NotDark, NoPortal };

// The question in flight, shared with the thread that asks it. It lives as
// long as the process: that thread may still be waiting on a bus that never
// answers when the alert is done.
struct Lookup {
    std::unique_ptr<GCancellable, ObjectUnref> cancellable{g_cancellable_new()};
    std::mutex mutex;
    std::condition_variable answered;
    Reply reply = Reply::Pending;
};

Lookup* gLookup = nullptr;

// The portal's older Read wraps the value in a variant of its own.
VariantPtr unwrapped(GVariant* value)
{
    VariantPtr inner(g_variant_ref(value));
    while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
        inner.reset(g_variant_get_variant(inner.get()));
    return inner;
}

Reply askPortal(Lookup& lookup)
{
    GError* failure = nullptr;
    const std::unique_ptr<gchar, GFree> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure));
    ErrorPtr error(failure);
    if (!address)
        return Reply::NotDark;
    failure = nullptr;
    const std::unique_ptr<GDBusConnection, ObjectUnref> connection(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, lookup.cancellable.get(), &failure));
    error.reset(failure);
    if (!connection)
        return Reply::NotDark;
    // The portal is asked only when it runs: a question must start no service.
    failure = nullptr;
    const VariantPtr answer(g_dbus_connection_call_sync(
        connection.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
        g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, lookup.cancellable.get(), &failure));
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
    const std::unique_ptr<GSettings, ObjectUnref> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    const std::unique_ptr<gchar, GFree> scheme(g_settings_get_string(settings.get(), kColorSchemeKey));
    return scheme && strcmp(scheme.get(), kGnomePrefersDark) == 0;
}

}  // namespace

void AskColorScheme()
{
    if (gLookup)
        return;
    gLookup = new Lookup;
    std::thread([lookup = gLookup] {
        const Reply reply = askPortal(*lookup);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->reply = reply;
        lookup->answered.notify_all();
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
    }
    g_cancellable_cancel(gLookup->cancellable.get());
    const bool dark = reply == Reply::Dark || (reply == Reply::NoPortal && gnomePrefersDark());
    if (dark)
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

}  // namespace wexel::gtk
