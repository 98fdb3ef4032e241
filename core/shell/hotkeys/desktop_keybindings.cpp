/*
 * Keeps Lumiscribe's entries among GNOME's custom shortcuts, using GSettings as the only record of
 * what is installed. Each action has an entry at a path built from its name, and the entry counts
 * as installed only while a separate list names that path. Installing fills the entries and then
 * extends the list, removal works the other way round, and rebinding touches one listed entry. The
 * service class at the end turns registrations into such rebinds. Schemas are looked up before
 * settings objects are made, because g_settings_new aborts the process when its schema is missing.
 */
#include "shell/hotkeys/desktop_keybindings.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/hotkeys/portal_shortcuts.hpp"

namespace lumiscribe::shell::desktop_keys {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kPathPrefix = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumiscribe-";

// The entry schema has no fixed path, so GSettings needs one that starts and ends with a slash:
// "capture" gives ".../custom-keybindings/lumiscribe-capture/". The same text is searched for in
// the list, so changing its form would orphan entries already installed.
std::string path_of(const std::string& action) { return kPathPrefix + action + "/"; }

bool schema_installed(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  // TRUE also searches the parent sources; the schema found is a reference to give back, while the
  // default source is not ours to release.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

bool settings_present() { return schema_installed(kListSchema) && schema_installed(kEntrySchema); }

GRef<GSettings> list_settings() { return GRef<GSettings>::adopt(g_settings_new(kListSchema)); }
GRef<GSettings> entry_settings(const std::string& action) {
  return GRef<GSettings>::adopt(g_settings_new_with_path(kEntrySchema, path_of(action).c_str()));
}

std::vector<std::string> listed_paths(GSettings* list) {
  std::vector<std::string> paths;
  gchar** values = g_settings_get_strv(list, kListKey);
  for (gchar** v = values; v != nullptr && *v != nullptr; ++v) paths.emplace_back(*v);
  g_strfreev(values);
  return paths;
}

// The array only borrows the strings of `paths` and must end with a null pointer, as
// g_settings_set_strv expects.
Status write_paths(GSettings* list, const std::vector<std::string>& paths) {
  std::vector<const gchar*> values;
  values.reserve(paths.size() + 1);
  for (const auto& p : paths) values.push_back(p.c_str());
  values.push_back(nullptr);
  if (!g_settings_set_strv(list, kListKey, values.data())) return make_error("GNOME's shortcut list cannot be changed");
  return ok_status();
}

Result<std::string> binding_text(const std::string& accelerator) {
  // Empty text means "no keys" and has to bypass the parser, which demands a modifier and a key.
  if (accelerator.empty()) return std::string();
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return make_error(parsed.error());
  return gnome_binding(*parsed);
}

// The first word is at once the path suffix, the command-line option and the shortcut id; the
// second is the name GNOME displays.
constexpr std::pair<const char*, const char*> kActions[] = {{"capture", "Lumiscribe: Capture Text"},
                                                            {"collect", "Lumiscribe: Start Collect Session"}};

}  // namespace

// Modifiers are tested bit by bit: Control+Alt+PageUp carries 1 | 4 = 5 and becomes
// "<Control><Alt>Page_Up".
std::string gnome_binding(const Accelerator& accelerator) {
  std::string out;
  if ((accelerator.modifiers & kModControl) != 0) out += "<Control>";
  if ((accelerator.modifiers & kModAlt) != 0) out += "<Alt>";
  if ((accelerator.modifiers & kModShift) != 0) out += "<Shift>";
  if ((accelerator.modifiers & kModSuper) != 0) out += "<Super>";
  return out + keysym_name(accelerator.key);
}

std::string command_for(const std::string& program, const std::string& action) {
  // Quoting keeps a path with spaces as one argument; the action is appended unquoted, so it must
  // be a plain word.
  GCharPtr quoted(g_shell_quote(program.c_str()));
  return std::string(quoted.get()) + " --" + action;
}

bool gnome_available() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  // The variable may hold several names separated by colons, such as "ubuntu:GNOME", hence the
  // substring search.
  return desktop != nullptr && std::string_view(desktop).find("GNOME") != std::string_view::npos && settings_present();
}

Installed installed() {
  Installed out;
  if (!settings_present()) return out;
  const auto paths = listed_paths(list_settings().get());
  for (const auto& [action, name] : kActions) {
    if (std::find(paths.begin(), paths.end(), path_of(action)) == paths.end()) continue;
    GCharPtr binding(g_settings_get_string(entry_settings(action).get(), "binding"));
    // A listed shortcut always gets a value here: "" stands for cleared keys and equally for keys
    // the accelerator grammar cannot express.
    std::string keys = portal_shortcuts::trigger_accelerator(binding.get()).value_or("");
    (std::string_view(action) == "capture" ? out.capture : out.collect) = std::move(keys);
  }
  return out;
}

Status install(const std::string& program, const std::string& capture, const std::string& collect) {
  if (!settings_present()) return make_error("GNOME's keyboard shortcut settings are not installed");
  // Both checked before either is written, so a bad one leaves GNOME's settings as they were.
  auto capture_binding = binding_text(capture);
  if (!capture_binding) return make_error(capture_binding.error());
  auto collect_binding = binding_text(collect);
  if (!collect_binding) return make_error(collect_binding.error());
  // Entries are complete before the list names them, so GNOME does not pick up a path with nothing
  // behind it.
  for (const auto& [action, name] : kActions) {
    auto entry = entry_settings(action);
    g_settings_set_string(entry.get(), "name", name);
    g_settings_set_string(entry.get(), "command", command_for(program, action).c_str());
    g_settings_set_string(entry.get(), "binding",
                          (std::string_view(action) == "capture" ? *capture_binding : *collect_binding).c_str());
  }
  auto list = list_settings();
  auto paths = listed_paths(list.get());
  for (const auto& [action, name] : kActions) {
    // Appending only missing paths keeps the user's own shortcuts and their order, and lets a
    // repeated install add no duplicates.
    if (std::find(paths.begin(), paths.end(), path_of(action)) == paths.end()) paths.push_back(path_of(action));
  }
  Status written = write_paths(list.get(), paths);
  // GSettings writes are asynchronous; syncing waits for them, so they survive the process ending
  // right afterwards.
  g_settings_sync();
  return written;
}

Status remove() {
  if (!settings_present()) return ok_status();
  auto list = list_settings();
  auto paths = listed_paths(list.get());
  // Matches by prefix, so a listed path of ours goes even if its action is not in kActions.
  std::erase_if(paths, [](const std::string& p) { return p.rfind(kPathPrefix, 0) == 0; });
  Status written = write_paths(list.get(), paths);
  // Runs even when the list could not be written; that failure is still what the caller gets.
  for (const auto& [action, name] : kActions) {
    auto entry = entry_settings(action);
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.get(), key);
  }
  g_settings_sync();
  return written;
}

Status bind_keys(const std::string& action, const std::string& accelerator) {
  const Installed now = installed();
  // Tests presence, not text: a shortcut whose keys were cleared holds "" and can be bound again.
  // Any other action name counts as not installed.
  const bool present = action == "capture" ? now.capture.has_value() : action == "collect" && now.collect.has_value();
  if (!present) {
    return make_error(
        "this desktop gives programs no global shortcuts; add Lumiscribe's shortcuts to the desktop in Settings");
  }
  auto binding = binding_text(accelerator);
  if (!binding) return make_error(binding.error());
  g_settings_set_string(entry_settings(action).get(), "binding", binding->c_str());
  g_settings_sync();
  return ok_status();
}

namespace {

class DesktopShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const ShortcutName& name, std::string_view accelerator,
                           ShortcutHandler /*handler*/) override {
    // Must come before bind_keys, which would take empty text as a request to clear the keys
    // instead of refusing it.
    if (auto parsed = parse_accelerator(accelerator); !parsed) return make_error(parsed.error());
    if (Status bound = bind_keys(name.id, std::string(accelerator)); !bound) return bound;
    registered_.emplace_back(accelerator);
    return ok_status();
  }

  void unregister_all() override {
    registered_.clear();
    // Goes by what is installed, not by registered_, so keys bound in an earlier run are cleared
    // too. The entries stay listed, ready for the next registration.
    const Installed now = installed();
    if (now.capture) (void)bind_keys("capture", "");
    if (now.collect) (void)bind_keys("collect", "");
  }

  [[nodiscard]] std::vector<std::string> registered() const override { return registered_; }
  [[nodiscard]] bool system_wide() const override { return false; }

 private:
  std::vector<std::string> registered_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_desktop_shortcuts() { return std::make_unique<DesktopShortcuts>(); }

}  // namespace lumiscribe::shell::desktop_keys
