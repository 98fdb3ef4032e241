/*
 * Plays the portal's side of the D-Bus exchange, so client code can be tested without a desktop.
 * The constructor registers the interfaces on one object path and then takes the bus name. Calls
 * arrive through the GLib main context in on_method, which logs them, replies with a request path
 * and passes the outcome to respond_later for the Response signal. The public fields are read
 * while a call is handled, so tests set them before they turn the loop. Session objects live in
 * open_sessions_ from CreateSession until Close or destruction.
 */
#include "fake_portal.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "shell/portal.hpp"

namespace lumiscribe::testing {
namespace {

// GDBus checks incoming calls against this description and rejects unknown methods or wrong
// argument types itself. That is why on_method may read arguments by index without checking them;
// a changed signature here needs a matching change there.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)XML";

constexpr const char* kSessionIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>)XML";

// Gives an empty string when the key is absent or its value is not a string. "&s" only borrows the
// text from the dictionary, so the returned copy is what survives the caller's unref.
std::string option(GVariant* options, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

void iterate_until(const bool& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

FakePortal::FakePortal() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // g_bus_get_sync would hand out the connection shared by the whole process, and a client in the
  // same test would then have the portal's own unique name. The message-bus flag makes GDBus say
  // Hello, without which no name can be owned.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_NE(connection_, nullptr) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  if (connection_ == nullptr) return;

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable kVTable = {&FakePortal::on_method, &FakePortal::on_property, nullptr, {}};
  for (GDBusInterfaceInfo** interface = node->interfaces; *interface != nullptr; ++interface) {
    // The registration takes its own reference to the interface description, so the node can be
    // released after the loop.
    registrations_.push_back(g_dbus_connection_register_object(connection_, shell::portal::kObjectPath, *interface,
                                                               &kVTable, this, nullptr, nullptr));
  }
  g_dbus_node_info_unref(node);

  bool owned = false;
  // The name comes after the objects, so no client can find the name and call an object that is
  // not there yet. The callback runs from the main context, hence the loop turns below.
  owner_ = g_bus_own_name_on_connection(
      connection_, shell::portal::kBusName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
      nullptr);
  iterate_until(owned);
  EXPECT_TRUE(owned) << "the fake portal did not get its bus name";
}

FakePortal::~FakePortal() {
  if (connection_ == nullptr) return;
  // The name goes first and the connection last, so a test can drop the fake and then see a bus
  // without a portal.
  g_bus_unown_name(owner_);
  for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
  for (const auto& [path, id] : open_sessions_) g_dbus_connection_unregister_object(connection_, id);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

void FakePortal::respond_later(const std::string& path, std::uint32_t code, GVariant* results, bool late) {
  // "@" consumes the floating results, and ref_sink gives this method a reference of its own to
  // the signal. Each branch has to drop it once after emitting, the delayed one inside the timer.
  GVariant* signal = g_variant_ref_sink(g_variant_new("(u@a{sv})", code, results));
  if (!path_of_its_own && !late) {
    // At once after the method's reply: only a client listening before its call hears it.
    g_dbus_connection_emit_signal(connection_, nullptr, path.c_str(), "org.freedesktop.portal.Request", "Response",
                                  signal, nullptr);
    g_variant_unref(signal);
    return;
  }
  // Old portals answer after their dialog, so a client can subscribe once it knows the path;
  // a busy desktop answers late.
  struct Later {
    // The timer must not depend on the caller's path string or on the fake itself, both of which
    // may be gone after 100 ms. It therefore holds a copy of the path and a reference to the
    // connection.
    GDBusConnection* connection;
    std::string path;
    GVariant* signal;
  };
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Later> later(static_cast<Later*>(data));
        g_dbus_connection_emit_signal(later->connection, nullptr, later->path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", later->signal, nullptr);
        g_variant_unref(later->signal);
        g_object_unref(later->connection);
        return G_SOURCE_REMOVE;
      },
      new Later{G_DBUS_CONNECTION(g_object_ref(connection_)), path, signal});
}

void FakePortal::on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakePortal*>(data);
  // FALSE leaves out type annotations, so an object path is logged as plain '/a/b' and not as
  // objectpath '/a/b'. Tests compare the log in that form.
  gchar* printed = g_variant_print(parameters, FALSE);
  self->calls.push_back(std::string(method) + " " + printed);
  g_free(printed);

  // Handled before the rest because Close has no arguments: the code below takes the last one, at
  // index count minus 1, which would wrap around for a count of 0.
  if (g_strcmp0(method, "Close") == 0) {
    const std::string closed = g_dbus_method_invocation_get_object_path(invocation);
    self->calls.back() += " " + closed;
    if (auto open = self->open_sessions_.find(closed); open != self->open_sessions_.end()) {
      // Giving up the path lets a later CreateSession with the same token succeed.
      g_dbus_connection_unregister_object(self->connection_, open->second);
      self->open_sessions_.erase(open);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (g_strcmp0(method, "CreateSession") == 0) {
    // As the portal does: a session's object cannot be made twice while the first is open.
    GVariant* create_options = g_variant_get_child_value(parameters, 0);
    // Borrows the escaping of the bus name from request_path. For sender ":1.42" the path ends in
    // "/request/1_42/x"; cutting two characters leaves "/request/1_42", and its last element makes
    // the session path "/session/1_42/<token>" below the portal's object.
    std::string sender_path = shell::portal::request_path(sender, "x");
    sender_path = sender_path.substr(0, sender_path.size() - 2);  // ".../request/<sender>"
    const std::string session = std::string(shell::portal::kObjectPath) + "/session" +
                                sender_path.substr(sender_path.rfind('/')) + "/" +
                                option(create_options, "session_handle_token");
    g_variant_unref(create_options);
    if (self->open_sessions_.count(session) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the session exists already");
      return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kSessionIntrospection, nullptr);
    static const GDBusInterfaceVTable kSessionVTable = {&FakePortal::on_method, nullptr, nullptr, {}};
    self->open_sessions_[session] = g_dbus_connection_register_object(
        self->connection_, session.c_str(), node->interfaces[0], &kSessionVTable, self, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    self->session = session;
  }

  // The options are the last argument of each method that gets here: index 1 for Screenshot, 0 for
  // CreateSession and 3 for BindShortcuts.
  GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  const std::string token = option(options, "handle_token");
  g_variant_unref(options);
  const std::string path = self->path_of_its_own ? std::string(shell::portal::kObjectPath) + "/request/chosen/r1"
                                                 : shell::portal::request_path(sender, token);
  // The reply goes out before any Response. D-Bus keeps the order of messages from one sender, so
  // the client learns the path first.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));

  const std::string name(method);
  if (name == "Screenshot") {
    if (!self->respond) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (!self->screenshot_uri.empty()) {
      g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->screenshot_uri.c_str()));
    }
    self->respond_later(path, self->screenshot_code, g_variant_builder_end(&results));
  } else if (name == "CreateSession") {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(self->session.c_str()));
    self->respond_later(path, 0, g_variant_builder_end(&results), self->slow_sessions);
  } else if (name == "BindShortcuts") {
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    GVariant* shortcuts = g_variant_get_child_value(parameters, 1);
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* props = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
      // An entry in triggers wins even if it is empty, which is how a test reports a shortcut left
      // without keys. Without an entry the request is echoed, for example "CTRL+SHIFT+g".
      auto listed = self->triggers.find(id);
      const std::string trigger = listed != self->triggers.end() ? listed->second : option(props, "preferred_trigger");
      g_variant_unref(props);
      GVariantBuilder bound_props;
      g_variant_builder_init(&bound_props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&bound_props, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
      g_variant_builder_add(&bound, "(sa{sv})", id, &bound_props);
    }
    g_variant_unref(shortcuts);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    // The list is sent with a failing bind_code too, so the client has to judge by the code and
    // not by the presence of results.
    self->respond_later(path, self->bind_code, g_variant_builder_end(&results));
  }
}

GVariant* FakePortal::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError**, gpointer) {
  return g_strcmp0(property, "version") == 0 ? g_variant_new_uint32(1) : nullptr;
}

void FakePortal::signal_shortcut(const std::string& session_handle, const std::string& id, bool pressed) {
  // The signal comes from the portal's object for any session, so clients must filter by the
  // handle in the first argument. The timestamp is spelled guint64 because a variadic call does
  // not widen a plain 0 to the 64 bits that "t" reads.
  g_dbus_connection_emit_signal(connection_, nullptr, shell::portal::kObjectPath,
                                "org.freedesktop.portal.GlobalShortcuts", pressed ? "Activated" : "Deactivated",
                                g_variant_new("(ost@a{sv})", session_handle.c_str(), id.c_str(), guint64{0},
                                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                nullptr);
}

void FakePortal::signal_changed(const std::string& session_handle, const std::string& id, const std::string& trigger) {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
  g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &props);
  g_dbus_connection_emit_signal(
      connection_, nullptr, shell::portal::kObjectPath, "org.freedesktop.portal.GlobalShortcuts", "ShortcutsChanged",
      g_variant_new("(o@a(sa{sv}))", session_handle.c_str(), g_variant_builder_end(&shortcuts)), nullptr);
}

}  // namespace lumiscribe::testing
