#!/usr/bin/python3
# A stand-in for the desktop's portal: it owns the portal's bus name, answers Read, ReadOne and
# ReadAll for org.freedesktop.appearance color-scheme, emits SettingChanged when a test changes
# the scheme, and takes or refuses OpenURI requests. Tests steer it through its
# test.SettingsPortal interface:
#   SetColorScheme(u)  stores the scheme and emits a well-formed SettingChanged
#   Emit(s)            emits SettingChanged with the body given in GVariant text form, which
#                      may be of any type, so that malformed signals can be sent
#   RefuseOpen(b)      OpenURI answers with an error from now on (true) or takes the request
#   HoldOpen(b)        OpenURI never answers from now on (true), as a stuck portal does
#   Opened() -> as     the addresses of the OpenURI requests taken so far
#   Held() -> as       the addresses of the OpenURI requests left without an answer
# Usage: settings_portal.py SCHEME (0 no preference, 1 dark, 2 light). Prints "ready" once it
# owns its bus name; ends when its standard input closes.
import sys

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="uri" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="test.SettingsPortal">
    <method name="RefuseOpen"><arg type="b" direction="in"/></method>
    <method name="HoldOpen"><arg type="b" direction="in"/></method>
    <method name="Opened"><arg type="as" direction="out"/></method>
    <method name="Held"><arg type="as" direction="out"/></method>
    <method name="SetColorScheme"><arg type="u" direction="in"/></method>
    <method name="Emit"><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

scheme = int(sys.argv[1]) if len(sys.argv) > 1 else 0
refuse_open = False
hold_open = False
opened = []
# The held requests' invocations are kept, so that none of them is ever answered.
held = []
loop = GLib.MainLoop()


def on_call(conn, sender, path, iface, method, params, invocation):
    global scheme, refuse_open, hold_open
    args = params.unpack()
    if method == "OpenURI":
        if hold_open:
            held.append((args[1], invocation))
            return
        if refuse_open:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "no application for this address")
            return
        opened.append(args[1])
        invocation.return_value(GLib.Variant("(o)", ("/org/freedesktop/portal/desktop/request/1_1/t%d" % len(opened),)))
        return
    if method == "RefuseOpen":
        refuse_open = args[0]
        invocation.return_value(None)
        return
    if method == "HoldOpen":
        hold_open = args[0]
        invocation.return_value(None)
        return
    if method == "Opened":
        invocation.return_value(GLib.Variant("(as)", (opened,)))
        return
    if method == "Held":
        invocation.return_value(GLib.Variant("(as)", ([uri for uri, _ in held],)))
        return
    if method in ("Read", "ReadOne"):
        if tuple(args) != (NAMESPACE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = GLib.Variant("u", scheme)
        # Read, the first version's method, wraps the value in one more variant.
        if method == "Read":
            value = GLib.Variant("v", value)
        invocation.return_value(GLib.Variant("(v)", (value,)))
    elif method == "ReadAll":
        invocation.return_value(GLib.Variant("(a{sa{sv}})", ({NAMESPACE: {KEY: GLib.Variant("u", scheme)}},)))
    elif method == "SetColorScheme":
        scheme = args[0]
        conn.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                         GLib.Variant("(ssv)", (NAMESPACE, KEY, GLib.Variant("u", scheme))))
        invocation.return_value(None)
    elif method == "Emit":
        body = GLib.Variant.parse(None, args[0], None, None)
        conn.emit_signal(None, PATH, SETTINGS, "SettingChanged", body)
        invocation.return_value(None)


def on_get(conn, sender, path, iface, name):
    return GLib.Variant("u", 2)


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    for interface in node.interfaces:
        conn.register_object(PATH, interface, on_call, on_get, None)


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    print("name lost", flush=True)
    loop.quit()


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 on_lost)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                  lambda *a: (loop.quit(), False)[1])
loop.run()
