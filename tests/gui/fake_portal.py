#!/usr/bin/python3
"""A settings portal on the session bus for the tests: it owns org.freedesktop.portal.Desktop and answers
Read and ReadOne of org.freedesktop.appearance color-scheme with the value given, as the real portals do
(Read with the value in a variant of its own), DELAY milliseconds after each call; "silent" takes every call
and never answers. Prints "ready" once it owns the name.

usage: fake_portal.py VALUE|silent [DELAY]
"""
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

VERSION = 2


def main():
    answer = sys.argv[1]
    delay = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    held = []  # the calls a silent portal never answers

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if answer == "silent":
            held.append(invocation)
            return
        namespace, key = parameters.unpack()
        if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = GLib.Variant("u", int(answer))
        if method == "Read":
            value = GLib.Variant("v", value)
        reply = GLib.Variant("(v)", (value,))
        if delay:
            GLib.timeout_add(delay, lambda: invocation.return_value(reply))
        else:
            invocation.return_value(reply)

    def on_property(*args):
        return GLib.Variant("u", VERSION)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call, on_property, None)

    def on_name(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus,
                     on_name, lambda *a: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
