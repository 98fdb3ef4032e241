/*
 * Makes one process per session bus the owner of a name and passes requests from later starts to
 * it. claim_instance registers the object, asks the bus for the name and, when another process
 * holds it, withdraws the object and calls forward. In the owner, on_method begins an asynchronous
 * lookup of the sender's user id, and on_caller_user answers the call and runs the handler. Both
 * callbacks are dispatched by the main loop, so a forwarded request waits until the owner's loop
 * runs.
 */
#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "shell/glib_ptr.hpp"

namespace lumiscribe::shell {
namespace {

constexpr const char* kObjectPath = "/app/lumiscribe/Instance";
// The same name is spelled out in the XML below. The two must change together, or forward would
// call an interface the object does not offer.
constexpr const char* kInterface = "app.lumiscribe.Instance";
// Applies to each call separately: a later start can block for 5 s on RequestName and another 5 s
// on Activate.
constexpr gint kCallTimeoutMs = 5000;
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="app.lumiscribe.Instance">
    <method name="Activate"><arg type="s" name="request" direction="in"/></method>
  </interface>
</node>)XML";

struct Served {
  InstanceHandler handler;
};

// Carries one request across the user id lookup. It copies the request and the handler, because
// the parameters belong to the incoming call and the Served object goes away with its
// registration.
struct Call {
  GDBusMethodInvocation* invocation;  // owned: completed exactly once
  std::string request;
  InstanceHandler handler;
};

void on_caller_user(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  guint32 uid = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &uid);
  GErrorPtr owned(error);
  // The missing reply is tested first: uid is still 0 then and would match a process running as
  // user 0.
  if (!reply || uid != getuid()) {
    g_dbus_method_invocation_return_dbus_error(call->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the same user may ask Lumiscribe to act");
    return;
  }
  // Answering before the handler runs keeps the later start from waiting for the work. Its success
  // therefore means the request was accepted, not finished.
  g_dbus_method_invocation_return_value(call->invocation, nullptr);
  call->handler(call->request);
}

void on_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Activate") != 0) return;
  const gchar* request = nullptr;
  g_variant_get(parameters, "(&s)", &request);
  auto* call = new Call{invocation, request, static_cast<Served*>(data)->handler};
  // Asynchronous, so the main loop keeps running meanwhile. GIO also calls on_caller_user after an
  // error or timeout, which is where the Call is freed.
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_caller_user, call);
}

Status forward(GDBusConnection* bus, const std::string& bus_name, const std::string& request) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, bus_name.c_str(), kObjectPath, kInterface, "Activate",
                                                g_variant_new("(s)", request.c_str()), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error));
  if (!reply) return make_error("the running Lumiscribe did not answer: " + take_error_message(error));
  return ok_status();
}

}  // namespace

Result<InstanceRole> claim_instance(const std::string& bus_name, const std::string& request, InstanceHandler handler) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return make_error("no session bus: " + take_error_message(error));

  // The object is in place before the name is taken, so the first request finds it.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable kVTable = {on_method, nullptr, nullptr, {}};
  const guint object = g_dbus_connection_register_object(
      bus, kObjectPath, node->interfaces[0], &kVTable, new Served{std::move(handler)},
      [](gpointer data) { delete static_cast<Served*>(data); }, &error);
  g_dbus_node_info_unref(node);
  if (object == 0) return make_error("cannot offer the instance on the session bus: " + take_error_message(error));

  // Two starts at the same moment: the bus gives the name to exactly one of them.
  GVariantPtr owner(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name.c_str(), guint32{4} /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  if (!owner) {
    g_dbus_connection_unregister_object(bus, object);
    return make_error("cannot claim the instance name: " + take_error_message(error));
  }
  guint32 answer = 0;
  g_variant_get(owner.get(), "(u)", &answer);
  // With queuing off, a name held by another process is answered with 3 (EXISTS) and falls through
  // to forwarding.
  if (answer == 1 /* PRIMARY_OWNER */ || answer == 4 /* ALREADY_OWNER */) return InstanceRole::kPrimary;

  g_dbus_connection_unregister_object(bus, object);
  if (Status sent = forward(bus, bus_name, request.empty() ? "show" : request); !sent) return make_error(sent.error());
  return InstanceRole::kForwarded;
}

}  // namespace lumiscribe::shell
