// Global shortcuts in Wayland sessions through org.freedesktop.portal.GlobalShortcuts.
//
// The portal binds a whole set of shortcuts to a session at once, and the desktop may ask the
// user before it agrees. Flow, all asynchronous on the main loop:
// 1. At creation the service asks the session bus whether the portal has the interface
//    (when_ready callers wait for that answer). Without it, a fallback service takes over.
// 2. Registrations are collected; an idle callback then closes the old session, creates a new
//    one and binds the whole set to it. A registration is accepted once the text parses and the
//    portal exists; the desktop's verdict on each shortcut (its keys, or a refusal) reaches
//    when_bound callers once BindShortcuts is answered.
// 3. Activated and Deactivated signals of the current session reach the handlers;
//    ShortcutsChanged (the user rebound a shortcut in the desktop's settings) updates the keys
//    and reaches the on_changed handler.
// A rebind started while an older one still waits for an answer makes the older one stale: its
// session is closed as soon as it arrives and its verdict is dropped.

#include "shell/hotkeys/portal_shortcuts.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

namespace {

GVariant* shortcuts_variant(const std::vector<Binding>& bindings) {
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
  return g_variant_builder_end(&shortcuts);
}

}  // namespace

GVariantPtr create_session_parameters(const std::string& token, const std::string& session_token,
                                      const std::vector<Binding>& bindings) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_variant(bindings));
  GVariant* parameters = g_variant_builder_end(&options);
  return portal::take(g_variant_new_tuple(&parameters, 1));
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
  GVariant* options = portal::string_options({{"handle_token", token}});
  return portal::take(g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), shortcuts_variant(bindings), "", options));
}

std::map<std::string, std::string> bound_triggers(GVariant* shortcuts) {
  std::map<std::string, std::string> out;
  if (shortcuts == nullptr || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* props = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
    GVariantPtr owned(props);
    const gchar* description = nullptr;
    out[id] = g_variant_lookup(props, "trigger_description", "&s", &description) ? description : "";
  }
  return out;
}

std::optional<std::string> trigger_accelerator(std::string_view description) {
  std::string text(description);
  // GTK's form: "<Control><Shift>g".
  if (!text.empty() && text.front() == '<') {
    std::string plus;
    std::size_t at = 0;
    while (at < text.size() && text[at] == '<') {
      const std::size_t close = text.find('>', at);
      if (close == std::string::npos) return std::nullopt;
      std::string name = text.substr(at + 1, close - at - 1);
      if (name == "Primary" || name == "Ctrl") name = "Control";
      if (name == "Meta") name = "Super";
      plus += name + "+";
      at = close + 1;
    }
    text = plus + text.substr(at);
  }
  // Qt's and KDE's words, and the shortcut grammar of the portal's own requests: "Meta" and
  // "LOGO" are the logo key.
  std::string words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = text.find('+', start);
    std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (part == "Meta" || part == "LOGO") part = "Super";
    if (part == "PgUp") part = "PageUp";
    if (part == "PgDown") part = "PageDown";
    if (part == "Return") part = "Enter";
    if (part == "Del") part = "Delete";
    words += part;
    if (plus == std::string::npos) break;
    words += '+';
    start = plus + 1;
  }
  auto accelerator = parse_accelerator(words);
  if (!accelerator) return std::nullopt;
  return format_accelerator(*accelerator);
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
// Plasma 5.27 keeps a session's shortcuts under the session's token after the session closes, so
// a new token each time would leave the old keys holding the combination and the new session's
// never firing; one fixed token lets every session take up the same shortcuts, across restarts too.
constexpr const char* kSessionToken = "lumiscribe_shortcuts";
constexpr std::chrono::milliseconds kCallTimeout{5000};
constexpr std::chrono::seconds kSessionTimeout{10};
// The desktop may ask the user before it binds anything.
constexpr std::chrono::seconds kBindTimeout{120};

struct Entry {
  ShortcutName name;
  std::string text;
  Accelerator accelerator;
  ShortcutHandler handler;
  bool down = false;
  std::string trigger;  // the keys the desktop bound, once it has said
  std::string refusal;  // why it bound nothing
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
  std::vector<guint> subscriptions;
  guint rebind_source = 0;
  unsigned generation = 0;  // of the newest rebind; older answers are stale
  bool binding = false;     // a rebind is scheduled or waits for the desktop
  bool creating = false;    // a CreateSession waits for its answer
  std::string session;
  std::vector<Entry> entries;
  std::vector<std::function<void()>> waiting;
  std::vector<BindingsHandler> bound_waiting;
  BindingsHandler changed;

  void close_current_session() {
    if (session.empty() || !bus) return;
    close_session(bus.get(), session);
    session.clear();
  }

  [[nodiscard]] std::vector<BoundShortcut> bindings() const {
    std::vector<BoundShortcut> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back({entry.name.id, entry.text, entry.trigger, entry.refusal});
    return out;
  }

  void finish_binding() {
    binding = false;
    auto waiting_now = std::move(bound_waiting);
    bound_waiting.clear();
    for (auto& done : waiting_now) done(bindings());
  }

  void refuse_all(const std::string& reason) {
    g_warning("global shortcuts: %s", reason.c_str());
    for (auto& entry : entries) {
      entry.trigger.clear();
      entry.refusal = reason;
    }
    finish_binding();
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
  state->binding = true;
  if (state->probe != State::Probe::Available || state->rebind_source != 0) return;
  state->rebind_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, rebind_idle, hold(state), release);
}

std::vector<Binding> bindings_of(const State& state) {
  std::vector<Binding> bindings;
  bindings.reserve(state.entries.size());
  for (const auto& entry : state.entries) {
    bindings.push_back({entry.name.id, entry.name.description, entry.accelerator});
  }
  return bindings;
}

// Takes the desktop's word on each shortcut. One it lists without keys fires nothing: the keys
// asked for are taken, or the user cleared them.
void apply_triggers(State& state, const std::map<std::string, std::string>& triggers) {
  for (auto& entry : state.entries) {
    auto it = triggers.find(entry.name.id);
    if (it == triggers.end()) continue;
    if (it->second.empty()) {
      entry.trigger.clear();
      entry.refusal = "the desktop gave it no keys; another shortcut probably uses this key combination";
    } else {
      entry.trigger = trigger_accelerator(it->second).value_or("");
      entry.refusal.clear();
    }
  }
}

// Why a request came to nothing before the desktop could answer it, or nothing when it answered:
// "the desktop could not <could_not>: <D-Bus error>" or "... did not answer the request for <asked>".
std::optional<std::string> unanswered(const portal::Answer& answer, std::string_view could_not,
                                      std::string_view asked) {
  using Status = portal::Answer::Status;
  switch (answer.status) {
    case Status::Answered:
      return std::nullopt;
    case Status::NoBus:
    case Status::CallFailed:
      return "the desktop could not " + std::string(could_not) + ": " + answer.error;
    case Status::TimedOut:
      return "the desktop did not answer the request for " + std::string(asked);
  }
  return std::nullopt;
}

void bind_set(const std::shared_ptr<State>& state, unsigned generation) {
  portal::RequestCall call;
  call.interface = kShortcutsInterface;
  call.method = "BindShortcuts";
  call.token = portal::next_token();
  call.parameters = bind_shortcuts_parameters(state->session, bindings_of(*state), call.token);
  call.call_timeout = kCallTimeout;
  call.answer_timeout = kBindTimeout;
  portal::send_request(std::move(call), [weak = WeakState(state), generation](portal::Answer answer) {
    auto state = weak.lock();
    if (!state || generation != state->generation) return;
    if (auto refusal = unanswered(answer, "bind the shortcuts", "the shortcuts")) {
      state->refuse_all(*refusal);
      return;
    }
    if (answer.response.code == 1) {
      state->refuse_all("the desktop's request for the shortcuts was declined");
      return;
    }
    if (answer.response.code != 0) {
      state->refuse_all("the desktop could not bind the shortcuts");
      return;
    }
    GVariantPtr listed(answer.response.results ? g_variant_lookup_value(answer.response.results.get(), "shortcuts",
                                                                        G_VARIANT_TYPE("a(sa{sv})"))
                                               : nullptr);
    // One the desktop accepts without a word about its keys fires with the keys asked for.
    for (auto& entry : state->entries) entry.trigger = format_accelerator(entry.accelerator);
    apply_triggers(*state, bound_triggers(listed.get()));
    state->finish_binding();
  });
}

void rebind(const std::shared_ptr<State>& state) {
  state->close_current_session();
  const unsigned generation = ++state->generation;
  // The session token is fixed (see kSessionToken), so only one session may be under way: the
  // answer of the one being created starts the newest set.
  if (state->creating) return;
  for (auto& entry : state->entries) {
    entry.trigger.clear();
    entry.refusal.clear();
  }
  if (state->entries.empty()) {
    state->finish_binding();
    return;
  }

  portal::RequestCall call;
  call.interface = kShortcutsInterface;
  call.method = "CreateSession";
  call.token = portal::next_token();
  call.parameters = create_session_parameters(call.token, kSessionToken, bindings_of(*state));
  call.call_timeout = kCallTimeout;
  call.answer_timeout = kSessionTimeout;
  state->creating = true;
  portal::send_request(std::move(call), [weak = WeakState(state), generation](portal::Answer answer) {
    auto state = weak.lock();
    if (!state) return;
    state->creating = false;
    auto handle = answer.status == portal::Answer::Status::Answered
                      ? session_handle(answer.response.code, answer.response.results.get())
                      : std::nullopt;
    if (generation != state->generation) {
      // The set changed while the desktop answered: a session for the newest set replaces this one.
      if (handle) close_session(state->bus.get(), *handle);
      rebind(state);
      return;
    }
    if (auto refusal = unanswered(answer, "start a shortcut session", "a shortcut session")) {
      state->refuse_all(*refusal);
      return;
    }
    if (!handle) {
      state->refuse_all("the desktop declined a shortcut session");
      return;
    }
    state->session = std::move(*handle);
    bind_set(state, generation);
  });
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* params,
               gpointer data) {
  auto state = static_cast<WeakState*>(data)->lock();
  if (!state) return;
  if (g_strcmp0(signal, "ShortcutsChanged") == 0) {
    const gchar* session = nullptr;
    GVariant* shortcuts = nullptr;
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    g_variant_get(params, "(&o@a(sa{sv}))", &session, &shortcuts);
    GVariantPtr owned(shortcuts);
    if (state->session.empty() || state->session != session) return;
    apply_triggers(*state, bound_triggers(shortcuts));
    if (state->changed) state->changed(state->bindings());
    return;
  }
  auto activation = parse_activation(params);
  if (!activation || activation->session != state->session) return;
  const bool press = g_strcmp0(signal, "Activated") == 0;
  for (auto& entry : state->entries) {
    if (entry.name.id != activation->id || entry.down == press) continue;
    entry.down = press;
    ShortcutHandler handler = entry.handler;  // the handler may clear the entries
    if (handler) handler(press ? KeyState::pressed : KeyState::released);
    return;
  }
}

void settle(const std::shared_ptr<State>& state, State::Probe probe, std::string unavailable = {}) {
  state->probe = probe;
  state->unavailable = std::move(unavailable);
  if (probe == State::Probe::Unavailable) {
    if (!state->entries.empty()) g_warning("global shortcuts: %s", state->unavailable.c_str());
    state->entries.clear();
    state->finish_binding();
  } else if (state->binding) {
    schedule_rebind(state);
  }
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
  for (const char* signal : {"Activated", "Deactivated", "ShortcutsChanged"}) {
    state->subscriptions.push_back(
        g_dbus_connection_signal_subscribe(bus, nullptr, kShortcutsInterface, signal, portal::kObjectPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, hold(state), release));
  }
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
  explicit PortalShortcuts(std::unique_ptr<GlobalShortcuts> fallback)
      : state_(std::make_shared<State>()), fallback_(std::move(fallback)) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, hold(state_));
  }

  ~PortalShortcuts() override {
    unregister_all();
    if (state_->bus) {
      for (guint id : state_->subscriptions) g_dbus_connection_signal_unsubscribe(state_->bus.get(), id);
    }
  }

  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Before the portal's presence is known a parsed registration is accepted, and dropped with a
  // warning if the portal turns out to be missing; callers that need the refusal wait with
  // when_ready first.
  Status register_shortcut(const ShortcutName& name, std::string_view text, ShortcutHandler handler) override {
    if (GlobalShortcuts* other = fallback()) return other->register_shortcut(name, text, std::move(handler));
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return make_error(accelerator.error());
    if (state_->probe == State::Probe::Unavailable) return make_error(state_->unavailable);
    for (const auto& entry : state_->entries) {
      if (entry.accelerator == *accelerator) return make_error("Lumiscribe already uses this key combination");
      if (entry.name.id == name.id) return make_error("a shortcut named " + name.id + " is registered already");
    }
    // Unbound until the desktop answers.
    state_->entries.push_back(
        Entry{name, std::string(text), std::move(*accelerator), std::move(handler), false, {}, {}});
    schedule_rebind(state_);
    return ok_status();
  }

  void unregister_all() override {
    if (GlobalShortcuts* other = fallback()) other->unregister_all();
    state_->entries.clear();
    if (state_->rebind_source != 0) {
      g_source_remove(state_->rebind_source);
      state_->rebind_source = 0;
    }
    state_->close_current_session();
    ++state_->generation;  // a session still being created is closed when it arrives
    state_->finish_binding();
  }

  [[nodiscard]] std::vector<std::string> registered() const override {
    if (const GlobalShortcuts* other = fallback()) return other->registered();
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

  void when_bound(BindingsHandler done) override {
    if (GlobalShortcuts* other = fallback()) {
      other->when_bound(std::move(done));
    } else if (state_->binding) {
      state_->bound_waiting.push_back(std::move(done));
    } else {
      done(state_->bindings());
    }
  }

  [[nodiscard]] bool system_wide() const override { return state_->probe == State::Probe::Available; }

  void on_changed(BindingsHandler changed) override {
    if (fallback_) fallback_->on_changed(changed);
    state_->changed = std::move(changed);
  }

 private:
  [[nodiscard]] GlobalShortcuts* fallback() const {
    return state_->probe == State::Probe::Unavailable ? fallback_.get() : nullptr;
  }

  std::shared_ptr<State> state_;
  std::unique_ptr<GlobalShortcuts> fallback_;
};

class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  explicit UnavailableShortcuts(std::string reason) : reason_(std::move(reason)) {}
  Status register_shortcut(const ShortcutName& /*name*/, std::string_view text, ShortcutHandler /*handler*/) override {
    if (auto accelerator = parse_accelerator(text); !accelerator) return make_error(accelerator.error());
    return make_error(reason_);
  }
  void unregister_all() override {}
  [[nodiscard]] std::vector<std::string> registered() const override { return {}; }
  [[nodiscard]] bool system_wide() const override { return false; }

 private:
  std::string reason_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_portal_shortcuts(std::unique_ptr<GlobalShortcuts> fallback) {
  return std::make_unique<PortalShortcuts>(std::move(fallback));
}

std::unique_ptr<GlobalShortcuts> create_unavailable_shortcuts(std::string reason) {
  return std::make_unique<UnavailableShortcuts>(std::move(reason));
}

}  // namespace lumiscribe::shell
