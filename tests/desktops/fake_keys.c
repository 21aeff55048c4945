/* Presses and releases keys on kwin through KDE's fake-input protocol:
 * fake_keys CODE... with Linux input key codes (1 Escape, 28 Return). The
 * protocol's requests are declared here, up to keyboard_key, its fourth
 * version, so that no protocol package is needed to build it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

enum {
    AUTHENTICATE = 0,
    KEYBOARD_KEY = 10,
    KEYBOARD_KEY_VERSION = 4,
    RELEASED = 0,
    PRESSED = 1
};

static const struct wl_interface* no_types[2];
static const struct wl_message requests[] = {
    {"authenticate", "ss", no_types},  {"pointer_motion", "ff", no_types},
    {"button", "uu", no_types},        {"axis", "uf", no_types},
    {"touch_down", "2uff", no_types},  {"touch_motion", "2uff", no_types},
    {"touch_up", "2u", no_types},      {"touch_cancel", "2", no_types},
    {"touch_frame", "2", no_types},    {"pointer_motion_absolute", "3ff", no_types},
    {"keyboard_key", "4uu", no_types},
};
static const struct wl_interface fake_input_interface = {
    "org_kde_kwin_fake_input", KEYBOARD_KEY_VERSION, sizeof requests / sizeof requests[0], requests, 0, NULL};

static struct wl_proxy* fake_input;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    if (strcmp(interface, fake_input_interface.name) == 0 && version >= KEYBOARD_KEY_VERSION)
        fake_input = wl_registry_bind(registry, name, &fake_input_interface, KEYBOARD_KEY_VERSION);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char** argv)
{
    /* kwin passes keys on in the order they come; a pause lets each one be seen apart. */
    const struct timespec pause = {0, 30 * 1000 * 1000};
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake_keys: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "fake_keys: the compositor offers no fake input\n");
        return 1;
    }
    wl_proxy_marshal_flags(fake_input, AUTHENTICATE, NULL, KEYBOARD_KEY_VERSION, 0, "wexel tests", "keys");
    for (int i = 1; i < argc; i++) {
        const uint32_t code = (uint32_t)strtoul(argv[i], NULL, 10);
        wl_proxy_marshal_flags(fake_input, KEYBOARD_KEY, NULL, KEYBOARD_KEY_VERSION, 0, code, PRESSED);
        wl_proxy_marshal_flags(fake_input, KEYBOARD_KEY, NULL, KEYBOARD_KEY_VERSION, 0, code, RELEASED);
        wl_display_roundtrip(display);
        nanosleep(&pause, NULL);
    }
    wl_display_disconnect(display);
    return 0;
}
