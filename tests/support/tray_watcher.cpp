// A tray host's StatusNotifierWatcher on the session bus, for the end-to-end tests: a desktop
// with a tray has one, and tray icons then register with it instead of falling back to an
// XEmbed status icon. Exits at once when the bus already has a watcher, and when the bus goes.

#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

GMainLoop* loop = nullptr;

void on_call(GDBusConnection* bus, const char* sender, const char* path, const char* interface, const char* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An item names its object path or its bus name; the host wants "busname/path".
    char* item = service[0] == '/' ? g_strconcat(sender, service, nullptr) : g_strdup(service);
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", item), nullptr);
    g_free(item);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

const GDBusInterfaceVTable kVtable = {on_call, on_get, nullptr, {}};

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "tray-watcher: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &kVtable, nullptr, nullptr,
                                    nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) { std::printf("ready\n"), std::fflush(stdout); },
      [](GDBusConnection*, const char*, gpointer) { g_main_loop_quit(loop); }, nullptr, nullptr);
  g_main_loop_run(loop);
  return 0;
}
