// Global shortcuts in Wayland sessions through org.freedesktop.portal.GlobalShortcuts.
//
// The portal binds a whole set of shortcuts to a session at once, and the desktop may ask the
// user before it agrees. Flow, all asynchronous on the main loop:
// 1. At creation the service asks the session bus whether the portal has the interface
//    (when_ready callers wait for that answer).
// 2. Registrations are collected; an idle callback then closes the old session, creates a new
//    one and binds the whole set to it. A registration is accepted once the text parses and the
//    portal exists; what the desktop later declines is logged.
// 3. Activated and Deactivated signals of the current session reach the handlers.
// A rebind started while an older one still waits for its session makes the older one stale:
// its session is closed as soon as it arrives.

#include "shell/hotkeys/portal_shortcuts.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/hotkeys/global_shortcuts.hpp"
#include "shell/portal.hpp"

namespace lumiscribe::shell {
namespace portal_shortcuts {

std::string portal_trigger(const Accelerator& accelerator) {
  std::string out;
  if ((accelerator.modifiers & kModControl) != 0) out += "CTRL+";
  if ((accelerator.modifiers & kModAlt) != 0) out += "ALT+";
  if ((accelerator.modifiers & kModShift) != 0) out += "SHIFT+";
  if ((accelerator.modifiers & kModSuper) != 0) out += "LOGO+";
  return out + keysym_name(accelerator.key);
}

GVariantPtr create_session_parameters(const std::string& token, const std::string& session_token) {
  GVariant* options = portal::string_options({{"handle_token", token}, {"session_token", session_token}});
  return portal::take(g_variant_new_tuple(&options, 1));
}

std::optional<std::string> session_handle(std::uint32_t code, GVariant* results) {
  if (code != 0 || results == nullptr) return std::nullopt;
  const gchar* handle = nullptr;
  // The portal documents a string; some send an object path.
  if (g_variant_lookup(results, "session_handle", "&s", &handle) ||
      g_variant_lookup(results, "session_handle", "&o", &handle)) {
    return std::string(handle);
  }
  return std::nullopt;
}

GVariantPtr bind_shortcuts_parameters(const std::string& session, const std::vector<Binding>& bindings,
                                      const std::string& token) {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& binding : bindings) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(binding.description.c_str()));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                          g_variant_new_string(portal_trigger(binding.accelerator).c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", binding.id.c_str(), &props);
  }
  GVariant* options = portal::string_options({{"handle_token", token}});
  return portal::take(g_variant_new("(oa(sa{sv})s@a{sv})", session.c_str(), &shortcuts, "", options));
}

std::optional<Activation> parse_activation(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_container(parameters) || g_variant_n_children(parameters) < 2) {
    return std::nullopt;
  }
  GVariantPtr session(g_variant_get_child_value(parameters, 0));
  GVariantPtr id(g_variant_get_child_value(parameters, 1));
  if (!g_variant_is_of_type(session.get(), G_VARIANT_TYPE_OBJECT_PATH) ||
      !g_variant_is_of_type(id.get(), G_VARIANT_TYPE_STRING)) {
    return std::nullopt;
  }
  return Activation{g_variant_get_string(session.get(), nullptr), g_variant_get_string(id.get(), nullptr)};
}

}  // namespace portal_shortcuts

namespace {

using namespace portal_shortcuts;  // NOLINT(google-build-using-namespace): this file's own messages

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr std::chrono::milliseconds kCallTimeout{5000};
constexpr std::chrono::seconds kSessionTimeout{10};

struct Entry {
  std::string id;
  std::string text;
  Accelerator accelerator;
  ShortcutHandler handler;
  bool down = false;
};

void close_session(GDBusConnection* bus, const std::string& handle) {
  g_dbus_connection_call(bus, portal::kBusName, handle.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), nullptr, nullptr,
                         nullptr);
}

// Everything the bus callbacks touch. The service owns it; callbacks hold weak references, so
// an answer arriving after the service is gone finds nothing to act on.
struct State {
  enum class Probe { Pending, Available, Unavailable } probe = Probe::Pending;
  std::string unavailable;
  GRef<GDBusConnection> bus;
  guint activated = 0;
  guint deactivated = 0;
  guint rebind_source = 0;
  unsigned counter = 0;
  unsigned generation = 0;  // of the newest rebind; older session answers are stale
  std::string session;
  std::vector<Entry> entries;
  std::vector<std::function<void()>> waiting;

  void close_current_session() {
    if (session.empty() || !bus) return;
    close_session(bus.get(), session);
    session.clear();
  }
};
using WeakState = std::weak_ptr<State>;

WeakState* hold(const std::shared_ptr<State>& state) { return new WeakState(state); }
void release(gpointer data) { delete static_cast<WeakState*>(data); }

void rebind(const std::shared_ptr<State>& state);

gboolean rebind_idle(gpointer data) {
  if (auto state = static_cast<WeakState*>(data)->lock()) {
    state->rebind_source = 0;
    rebind(state);
  }
  return G_SOURCE_REMOVE;
}

void schedule_rebind(const std::shared_ptr<State>& state) {
  if (state->probe != State::Probe::Available || state->rebind_source != 0) return;
  state->rebind_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, rebind_idle, hold(state), release);
}

void on_bind_called(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (!reply) g_warning("global shortcuts: BindShortcuts failed: %s", take_error_message(error).c_str());
}

void bind(State& state) {
  std::vector<Binding> bindings;
  bindings.reserve(state.entries.size());
  for (const auto& entry : state.entries) bindings.push_back({entry.id, entry.text, entry.accelerator});
  auto parameters = bind_shortcuts_parameters(state.session, bindings, portal::next_token());
  // The desktop may show a dialog here; its answer is not awaited.
  g_dbus_connection_call(state.bus.get(), portal::kBusName, portal::kObjectPath, kShortcutsInterface, "BindShortcuts",
                         parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()),
                         nullptr, on_bind_called, nullptr);
}

void rebind(const std::shared_ptr<State>& state) {
  state->close_current_session();
  const unsigned generation = ++state->generation;
  if (state->entries.empty()) return;

  portal::RequestCall call;
  call.interface = kShortcutsInterface;
  call.method = "CreateSession";
  call.token = portal::next_token();
  call.parameters = create_session_parameters(call.token, portal::next_token());
  call.call_timeout = kCallTimeout;
  call.answer_timeout = kSessionTimeout;
  portal::send_request(std::move(call), [weak = WeakState(state), generation](portal::Answer answer) {
    auto state = weak.lock();
    if (!state) return;
    using Status = portal::Answer::Status;
    if (answer.status == Status::CallFailed || answer.status == Status::NoBus) {
      g_warning("global shortcuts: CreateSession failed: %s", answer.error.c_str());
      return;
    }
    if (answer.status == Status::TimedOut) {
      g_warning("global shortcuts: the desktop did not answer the request for a shortcut session");
      return;
    }
    auto handle = session_handle(answer.response.code, answer.response.results.get());
    if (!handle) {
      g_warning("global shortcuts: the desktop declined a shortcut session");
      return;
    }
    if (generation != state->generation) {
      // The set changed while the desktop answered: a newer session replaces this one.
      close_session(state->bus.get(), *handle);
      return;
    }
    state->session = std::move(*handle);
    bind(*state);
  });
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
               gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  auto activation = parse_activation(params);
  if (!activation || activation->session != state->session) return;
  const bool press = g_strcmp0(signal, "Activated") == 0;
  for (auto& entry : state->entries) {
    if (entry.id != activation->id || entry.down == press) continue;
    entry.down = press;
    ShortcutHandler handler = entry.handler;  // the handler may clear the entries
    if (handler) handler(press ? KeyState::pressed : KeyState::released);
    return;
  }
}

void settle(const std::shared_ptr<State>& state, State::Probe probe, std::string unavailable = {}) {
  state->probe = probe;
  state->unavailable = std::move(unavailable);
  if (probe == State::Probe::Unavailable && !state->entries.empty()) {
    g_warning("global shortcuts: %s", state->unavailable.c_str());
    state->entries.clear();
  }
  schedule_rebind(state);
  auto waiting = std::move(state->waiting);
  state->waiting.clear();
  for (auto& ready : waiting) ready();
}

void on_version(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
  GError* error = nullptr;
  GVariantPtr version(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  GErrorPtr owned(error);
  auto state = weak->lock();
  if (!state) return;
  if (!version) {
    settle(state, State::Probe::Unavailable,
           "this Wayland session offers no global shortcuts (the desktop portal has no GlobalShortcuts interface)");
    return;
  }
  GDBusConnection* bus = state->bus.get();
  state->activated =
      g_dbus_connection_signal_subscribe(bus, nullptr, kShortcutsInterface, "Activated", portal::kObjectPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, hold(state), release);
  state->deactivated =
      g_dbus_connection_signal_subscribe(bus, nullptr, kShortcutsInterface, "Deactivated", portal::kObjectPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, hold(state), release);
  settle(state, State::Probe::Available);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
  GError* error = nullptr;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
  auto state = weak->lock();
  if (!state) {
    g_clear_error(&error);
    return;
  }
  if (!bus) {
    settle(state, State::Probe::Unavailable,
           "global shortcuts in this Wayland session need the desktop portal, and the session bus cannot be "
           "reached: " +
               take_error_message(error));
    return;
  }
  state->bus = bus;
  g_dbus_connection_call(bus.get(), portal::kBusName, portal::kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kCallTimeout.count()), nullptr, on_version,
                         hold(state));
}

class PortalShortcuts final : public GlobalShortcuts {
 public:
  PortalShortcuts() : state_(std::make_shared<State>()) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, hold(state_));
  }

  ~PortalShortcuts() override {
    unregister_all();
    if (state_->bus) {
      if (state_->activated != 0) g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->activated);
      if (state_->deactivated != 0) g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->deactivated);
    }
  }

  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Before the portal's presence is known a parsed registration is accepted, and dropped with a
  // warning if the portal turns out to be missing; callers that need the refusal wait with
  // when_ready first.
  Status register_shortcut(std::string_view text, ShortcutHandler handler) override {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return make_error(accelerator.error());
    if (state_->probe == State::Probe::Unavailable) return make_error(state_->unavailable);
    for (const auto& entry : state_->entries) {
      if (entry.accelerator == *accelerator) return make_error("Lumiscribe already uses this key combination");
    }
    state_->entries.push_back(Entry{"shortcut-" + std::to_string(++state_->counter), std::string(text),
                                    std::move(*accelerator), std::move(handler), false});
    schedule_rebind(state_);
    return ok_status();
  }

  void unregister_all() override {
    state_->entries.clear();
    if (state_->rebind_source != 0) {
      g_source_remove(state_->rebind_source);
      state_->rebind_source = 0;
    }
    state_->close_current_session();
    ++state_->generation;  // a session still being created is closed when it arrives
  }

  [[nodiscard]] std::vector<std::string> registered() const override {
    std::vector<std::string> texts;
    for (const auto& entry : state_->entries) texts.push_back(entry.text);
    return texts;
  }

  void when_ready(std::function<void()> ready) override {
    if (state_->probe == State::Probe::Pending) {
      state_->waiting.push_back(std::move(ready));
    } else {
      ready();
    }
  }

 private:
  std::shared_ptr<State> state_;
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
