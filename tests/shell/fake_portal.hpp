#pragma once
// A stand-in for the desktop portal on the test's own session bus, on a connection of its own as
// a separate process would be: the Screenshot and GlobalShortcuts interfaces, answering the way
// xdg-desktop-portal does (the method returns the request's path, the Response follows as a
// signal on it).

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumiscribe::testing {

class FakePortal {
 public:
  FakePortal();  // owns org.freedesktop.portal.Desktop once this returns
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  // Screenshot answers.
  std::string screenshot_uri;
  std::uint32_t screenshot_code = 0;
  bool respond = true;           // send the Response at all
  bool path_of_its_own = false;  // answer on a path it chose, as portals before 0.9 do

  // BindShortcuts answers: the Response code, and per id the keys it reports as bound (an id
  // not listed reports the keys it was asked for, in its own words).
  std::uint32_t bind_code = 0;
  bool slow_sessions = false;  // answer CreateSession 100 ms after the call
  std::map<std::string, std::string> triggers;

  // Every method call, "Method <parameters as GVariant text>" ("Close () <session path>").
  std::vector<std::string> calls;
  // The session handed out by the last CreateSession.
  std::string session;

  // Emits Activated or Deactivated for the shortcut in `session_handle`.
  void signal_shortcut(const std::string& session_handle, const std::string& id, bool pressed);
  // Emits ShortcutsChanged for the session: the shortcut `id` now fires with `trigger`.
  void signal_changed(const std::string& session_handle, const std::string& id, const std::string& trigger);

 private:
  static void on_method(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer);
  void respond_later(const std::string& path, std::uint32_t code, GVariant* results, bool late = false);

  GDBusConnection* connection_ = nullptr;
  std::vector<guint> registrations_;
  std::map<std::string, guint> open_sessions_;  // session path -> its Session object
  guint owner_ = 0;
};

}  // namespace lumiscribe::testing
