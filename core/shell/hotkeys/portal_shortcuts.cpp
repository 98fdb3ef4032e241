// Global shortcuts in Wayland sessions through org.freedesktop.portal.GlobalShortcuts.
//
// The portal binds a whole set of shortcuts to a session at once, and the desktop may ask the user
// before it agrees. Registrations are therefore collected and bound together from an idle
// callback on a fresh session; a registration is accepted once the text parses and the portal
// exists, and what the desktop later declines is logged.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/hotkeys/accelerator.hpp"
#include "shell/hotkeys/global_shortcuts.hpp"

namespace lumiscribe::shell {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kCallTimeoutMs = 5000;
constexpr guint kSessionTimeoutS = 10;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// "CTRL+SHIFT+g": the trigger syntax the portal documents for preferred_trigger.
std::string portal_trigger(const Accelerator& accelerator) {
  std::string out;
  if ((accelerator.modifiers & kModControl) != 0) out += "CTRL+";
  if ((accelerator.modifiers & kModAlt) != 0) out += "ALT+";
  if ((accelerator.modifiers & kModShift) != 0) out += "SHIFT+";
  if ((accelerator.modifiers & kModSuper) != 0) out += "LOGO+";
  return out + keysym_name(accelerator.key);
}

class PortalShortcuts final : public GlobalShortcuts {
 public:
  PortalShortcuts() = default;

  ~PortalShortcuts() override {
    unregister_all();
    if (bus_ != nullptr) {
      g_dbus_connection_signal_unsubscribe(bus_, activated_);
      g_dbus_connection_signal_unsubscribe(bus_, deactivated_);
      g_object_unref(bus_);
    }
  }

  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  Status register_shortcut(std::string_view text, ShortcutHandler handler) override {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return make_error(accelerator.error());
    if (Status available = connect(); !available) return available;
    for (const auto& entry : entries_) {
      if (entry.accelerator == *accelerator) return make_error("Lumiscribe already uses this key combination");
    }
    entries_.push_back(Entry{"shortcut-" + std::to_string(++counter_), std::string(text), std::move(*accelerator),
                             std::move(handler), false});
    if (rebind_source_ == 0) rebind_source_ = g_idle_add(&PortalShortcuts::rebind_idle, this);
    return ok_status();
  }

  void unregister_all() override {
    entries_.clear();
    if (rebind_source_ != 0) {
      g_source_remove(rebind_source_);
      rebind_source_ = 0;
    }
    close_session();
  }

  [[nodiscard]] std::vector<std::string> registered() const override {
    std::vector<std::string> texts;
    for (const auto& entry : entries_) texts.push_back(entry.text);
    return texts;
  }

 private:
  struct Entry {
    std::string id;
    std::string text;
    Accelerator accelerator;
    ShortcutHandler handler;
    bool down;
  };

  Status connect() {
    if (bus_ != nullptr) return ok_status();
    if (!unavailable_.empty()) return make_error(unavailable_);
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (bus == nullptr) {
      unavailable_ = std::string(
                         "global shortcuts in this Wayland session need the desktop portal, and the session bus "
                         "cannot be reached: ") +
                     error->message;
      return make_error(unavailable_);
    }
    raw = nullptr;
    GVariant* version =
        g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
    error.reset(raw);
    if (version == nullptr) {
      g_object_unref(bus);
      unavailable_ =
          "this Wayland session offers no global shortcuts (the desktop portal has no GlobalShortcuts "
          "interface)";
      return make_error(unavailable_);
    }
    g_variant_unref(version);
    bus_ = bus;
    activated_ =
        g_dbus_connection_signal_subscribe(bus_, nullptr, kShortcutsInterface, "Activated", kPortalPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcuts::on_signal, this, nullptr);
    deactivated_ =
        g_dbus_connection_signal_subscribe(bus_, nullptr, kShortcutsInterface, "Deactivated", kPortalPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcuts::on_signal, this, nullptr);
    return ok_status();
  }

  // The object path the portal will answer a request on, so we can listen before calling.
  std::string request_path(const std::string& token) const {
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;  // without the ':'
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  std::string next_token() { return "lumiscribe" + std::to_string(++counter_); }

  void close_session() {
    if (session_.empty() || bus_ == nullptr) return;
    g_dbus_connection_call(bus_, kPortalName, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
    session_.clear();
  }

  // CreateSession answers quickly and without asking the user, so it is awaited on a private
  // context; the GTK loop is not re-entered.
  std::string create_session() {
    struct Wait {
      bool done = false;
      guint32 response = 2;
      std::string session;
    } wait;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    const std::string token = next_token();
    const std::string path = request_path(token);
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          GVariant* results = nullptr;
          g_variant_get(params, "(u@a{sv})", &w->response, &results);
          const gchar* handle = nullptr;
          if (g_variant_lookup(results, "session_handle", "&s", &handle) ||
              g_variant_lookup(results, "session_handle", "&o", &handle)) {
            w->session = handle;
          }
          g_variant_unref(results);
          w->done = true;
        },
        &wait, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kPortalName, kPortalPath, kShortcutsInterface, "CreateSession",
                                                  g_variant_new("(a{sv})", &options), G_VARIANT_TYPE("(o)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw);
    ErrorPtr error(raw);
    if (reply != nullptr) {
      g_variant_unref(reply);
      bool timed_out = false;
      GSource* timeout = g_timeout_source_new_seconds(kSessionTimeoutS);
      g_source_set_callback(
          timeout,
          [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &timed_out, nullptr);
      g_source_attach(timeout, context);
      while (!wait.done && !timed_out) g_main_context_iteration(context, TRUE);
      g_source_destroy(timeout);
      g_source_unref(timeout);
    } else {
      g_warning("global shortcuts: CreateSession failed: %s", error->message);
    }
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (wait.done && wait.response != 0) g_warning("global shortcuts: the desktop declined a shortcut session");
    return wait.done && wait.response == 0 ? wait.session : std::string();
  }

  static gboolean rebind_idle(gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    self->rebind_source_ = 0;
    self->rebind();
    return G_SOURCE_REMOVE;
  }

  void rebind() {
    close_session();
    if (entries_.empty()) return;
    session_ = create_session();
    if (session_.empty()) return;

    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& entry : entries_) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(entry.text.c_str()));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(portal_trigger(entry.accelerator).c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", entry.id.c_str(), &props);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(next_token().c_str()));
    // The desktop may show a dialog here; the answer is not awaited.
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcutsInterface, "BindShortcuts",
                           g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &PortalShortcuts::on_bind_called, nullptr);
  }

  static void on_bind_called(GObject* source, GAsyncResult* result, gpointer /*data*/) {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
    ErrorPtr error(raw);
    if (reply == nullptr) {
      g_warning("global shortcuts: BindShortcuts failed: %s", error->message);
      return;
    }
    g_variant_unref(reply);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* params, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get_child(params, 0, "&o", &session);
    g_variant_get_child(params, 1, "&s", &id);
    if (self->session_ != session) return;
    const bool press = g_strcmp0(signal, "Activated") == 0;
    for (auto& entry : self->entries_) {
      if (entry.id != id || entry.down == press) continue;
      entry.down = press;
      ShortcutHandler handler = entry.handler;  // the handler may clear entries_
      if (handler) handler(press ? KeyState::pressed : KeyState::released);
      return;
    }
  }

  GDBusConnection* bus_ = nullptr;
  std::string unavailable_;
  guint activated_ = 0;
  guint deactivated_ = 0;
  guint rebind_source_ = 0;
  unsigned counter_ = 0;
  std::string session_;
  std::vector<Entry> entries_;
};

class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  explicit UnavailableShortcuts(std::string reason) : reason_(std::move(reason)) {}
  Status register_shortcut(std::string_view text, ShortcutHandler /*handler*/) override {
    if (auto accelerator = parse_accelerator(text); !accelerator) return make_error(accelerator.error());
    return make_error(reason_);
  }
  void unregister_all() override {}
  [[nodiscard]] std::vector<std::string> registered() const override { return {}; }

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_portal_shortcuts() { return std::make_unique<PortalShortcuts>(); }

std::unique_ptr<GlobalShortcuts> create_unavailable_shortcuts(std::string reason) {
  return std::make_unique<UnavailableShortcuts>(std::move(reason));
}

}  // namespace lumiscribe::shell
