/*
 * Sends a single D-Bus request to the desktop portal and hands its outcome to a callback, driven
 * by GLib callbacks. send_request asks for the session bus, on_bus then listens for the Response,
 * starts the optional time limit and makes the method call, and on_called looks at the call's
 * reply. They share one Pending, and whichever of a failure, a Response or the time limit comes
 * first reaches the caller through Pending::finish.
 */
#include "shell/portal.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace lumiscribe::shell::portal {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// One request in flight. Each pending callback holds a reference, so whichever of the call's
// reply, the Response and the time limit comes last frees it.
struct Pending {
  RequestCall call;
  std::function<void(Answer)> done;
  GRef<GDBusConnection> bus;
  guint subscription = 0;
  guint timeout = 0;

  // An empty `done` marks the request as finished, so a later outcome is dropped. The caller must
  // hold its own reference, because unsubscribing and removing the timer give up theirs.
  void finish(Answer answer) {
    if (!done) return;
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = 0;
    if (timeout != 0) g_source_remove(timeout);
    timeout = 0;
    auto answered = std::move(done);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. This comes
    // before the call, so that a callback leading back here finds the request finished.
    done = nullptr;
    answered(std::move(answer));
  }
};
using PendingPtr = std::shared_ptr<Pending>;

// GLib carries user data as a bare pointer, so each callback gets a shared_ptr of its own on the
// heap. The subscription and the timer free it through `release`; on_bus and on_called run once
// and take it over in a unique_ptr.
PendingPtr* hold(const PendingPtr& pending) { return new PendingPtr(pending); }
void release(gpointer data) { delete static_cast<PendingPtr*>(data); }

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  Answer answer;
  answer.response = parse_response(parameters);
  const PendingPtr pending = *static_cast<PendingPtr*>(data);  // finishing ends this subscription
  pending->finish(std::move(answer));
}

// Replaces an earlier subscription, so at most one is active and finish has a single id to end.
void subscribe(const PendingPtr& pending, const char* path) {
  if (pending->subscription != 0) g_dbus_connection_signal_unsubscribe(pending->bus.get(), pending->subscription);
  pending->subscription =
      g_dbus_connection_signal_subscribe(pending->bus.get(), kBusName, kRequestInterface, "Response", path, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_response, hold(pending), release);
}

gboolean on_timeout(gpointer data) {
  const PendingPtr& pending = *static_cast<PendingPtr*>(data);
  // With the id cleared, finish does not try to remove the source that is running now.
  pending->timeout = 0;  // this source ends with the return below
  pending->finish(Answer{Answer::Status::TimedOut, {}, {}});
  return G_SOURCE_REMOVE;
}

void on_called(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPtr> held(static_cast<PendingPtr*>(data));
  const PendingPtr& pending = *held;
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  if (!reply) {
    pending->finish(Answer{Answer::Status::CallFailed, take_error_message(error), {}});
    return;
  }
  // A subscription made after the end would stay for good, since finish returns early once `done`
  // is empty.
  if (!pending->done) return;  // answered already
  const gchar* path = nullptr;
  // "&o" borrows the path from `reply`, so it must not be used after the reply is freed.
  g_variant_get(reply.get(), "(&o)", &path);
  const std::string expected = request_path(g_dbus_connection_get_unique_name(pending->bus.get()), pending->call.token);
  if (expected != path) subscribe(pending, path);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingPtr> held(static_cast<PendingPtr*>(data));
  const PendingPtr& pending = *held;
  GError* error = nullptr;
  pending->bus = GRef<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
  if (!pending->bus) {
    pending->finish(Answer{Answer::Status::NoBus, take_error_message(error), {}});
    return;
  }
  // The request object's path is known in advance, so the answer is listened for first.
  const std::string path = request_path(g_dbus_connection_get_unique_name(pending->bus.get()), pending->call.token);
  subscribe(pending, path.c_str());
  // The clock starts before the call is sent, so the time the call takes counts towards this limit
  // too.
  if (pending->call.answer_timeout) {
    pending->timeout =
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, static_cast<guint>(pending->call.answer_timeout->count()),
                                   on_timeout, hold(pending), release);
  }
  g_dbus_connection_call(pending->bus.get(), kBusName, kObjectPath, pending->call.interface.c_str(),
                         pending->call.method.c_str(), pending->call.parameters.get(), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(pending->call.call_timeout.count()), nullptr,
                         on_called, hold(pending));
}

}  // namespace

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "lumiscribe" + std::to_string(counter.fetch_add(1));
}

// The result has to match the path the portal derives from the same two values; otherwise on_bus
// listens on the wrong object until on_called corrects it.
std::string request_path(std::string_view unique_name, std::string_view token) {
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(kObjectPath) + "/request/" + sender + "/" + std::string(token);
}

GVariant* string_options(std::initializer_list<std::pair<const char*, std::string>> options) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, value] : options)
    g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value.c_str()));
  return g_variant_builder_end(&builder);
}

Response parse_response(GVariant* parameters) {
  Response response;
  // A missing or differently typed value keeps the defaults, code 2 and no results. The type is
  // checked first because g_variant_get requires a matching format.
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return response;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
  response.results.reset(results);
  return response;
}

GVariantPtr take(GVariant* floating) { return GVariantPtr(g_variant_ref_sink(floating)); }

void send_request(RequestCall call, std::function<void(Answer)> done) {
  auto pending = std::make_shared<Pending>();
  pending->call = std::move(call);
  pending->done = std::move(done);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, hold(pending));
}

}  // namespace lumiscribe::shell::portal
