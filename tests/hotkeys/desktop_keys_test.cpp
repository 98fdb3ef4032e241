// GNOME's custom shortcuts through the real GSettings schema (gnome-settings-daemon-common), kept
// in a keyfile in a private folder instead of the user's dconf database.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/hotkeys/accelerator.hpp"
#include "shell/hotkeys/desktop_keybindings.hpp"

namespace lumiscribe::shell::desktop_keys {
namespace {

// This schema has a fixed path and holds the list of entries. The entry schema below has none, so
// it must be opened with the path of one entry.
constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kBase = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
// GSettings requires a path to begin and end with a slash, so the last one is part of the name and
// must also stand in the list.
const std::string kUsers = std::string(kBase) + "custom0/";
const std::string kCapture = std::string(kBase) + "lumiscribe-capture/";
const std::string kCollect = std::string(kBase) + "lumiscribe-collect/";
// The space in the folder name makes the tests notice a command written without quotes.
constexpr const char* kProgram = "/opt/my apps/lumiscribe";

// Reads the paths listed under custom-keybindings in their stored order. The array ends with a
// null pointer and belongs to the caller, so it is copied and then freed.
std::vector<std::string> listed() {
  GSettings* list = g_settings_new(kList);
  gchar** values = g_settings_get_strv(list, "custom-keybindings");
  std::vector<std::string> out;
  for (gchar** v = values; *v != nullptr; ++v) out.emplace_back(*v);
  g_strfreev(values);
  g_object_unref(list);
  return out;
}

// Reads one string of the entry at this path. A key that was never set, or was reset, gives the
// schema's default, which is why the tests take an empty text to mean that nothing is stored.
std::string entry(const std::string& path, const char* key) {
  GSettings* settings = g_settings_new_with_path(kEntry, path.c_str());
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value;
  g_free(value);
  g_object_unref(settings);
  return out;
}

// The tests share one settings store for the whole process, so each starts by listing only the
// user's entry and ends by removing the program's own.
class GnomeShortcuts : public ::testing::Test {
 protected:
  // The user already has a shortcut of their own, which nothing here may touch.
  void SetUp() override {
    GSettings* mine = g_settings_new_with_path(kEntry, kUsers.c_str());
    g_settings_set_string(mine, "name", "Terminal");
    g_settings_set_string(mine, "command", "xterm");
    g_settings_set_string(mine, "binding", "<Super>t");
    g_object_unref(mine);
    GSettings* list = g_settings_new(kList);
    // Setting the list replaces it whole, so a path left over from an earlier test drops out here.
    const gchar* paths[] = {kUsers.c_str(), nullptr};
    g_settings_set_strv(list, "custom-keybindings", paths);
    g_object_unref(list);
  }
  // Also runs when nothing is installed, or when the test has already removed the entries, so
  // remove() must succeed then too.
  void TearDown() override { ASSERT_TRUE(remove().ok()); }

  static void expect_users_own_untouched() {
    EXPECT_EQ(entry(kUsers, "name"), "Terminal");
    EXPECT_EQ(entry(kUsers, "command"), "xterm");
    EXPECT_EQ(entry(kUsers, "binding"), "<Super>t");
  }
};

TEST_F(GnomeShortcuts, AddedBesideTheUsersOwnAndRemovedAgain) {
  EXPECT_FALSE(installed().capture.has_value());
  ASSERT_TRUE(install(kProgram, "Control+Shift+G", "Control+Shift+Alt+G").ok());
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers, kCapture, kCollect}));
  EXPECT_EQ(entry(kCapture, "name"), "Lumiscribe: Capture Text");
  EXPECT_EQ(entry(kCapture, "command"), "'/opt/my apps/lumiscribe' --capture");
  EXPECT_EQ(entry(kCapture, "binding"), "<Control><Shift>g");
  EXPECT_EQ(entry(kCollect, "name"), "Lumiscribe: Start Collect Session");
  EXPECT_EQ(entry(kCollect, "command"), "'/opt/my apps/lumiscribe' --collect");
  // Modifiers are written in a fixed order, not as typed: "Control+Shift+Alt+G" is stored with Alt
  // before Shift, and installed() reads it back in that order.
  EXPECT_EQ(entry(kCollect, "binding"), "<Control><Alt><Shift>g");
  EXPECT_EQ(installed().capture, "Control+Shift+G");
  EXPECT_EQ(installed().collect, "Control+Alt+Shift+G");

  // Adding again rewrites ours in place, never a second copy.
  ASSERT_TRUE(install(kProgram, "Super+F5", "Control+Shift+G").ok());
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers, kCapture, kCollect}));
  EXPECT_EQ(entry(kCapture, "binding"), "<Super>F5");

  ASSERT_TRUE(remove().ok());
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers}));
  // Removing has to clear the entry's own keys as well as take its path off the list.
  EXPECT_EQ(entry(kCapture, "command"), "");
  EXPECT_FALSE(installed().capture.has_value());
  EXPECT_FALSE(installed().collect.has_value());
  expect_users_own_untouched();
}

TEST_F(GnomeShortcuts, ABadShortcutChangesNothing) {
  // The first shortcut is valid and only the second is bad. Both must be checked before anything
  // is written, or the capture entry would be left half installed.
  Status refused = install(kProgram, "Control+Shift+G", "Control+");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "\"Control+\" has an empty part between the \"+\" signs");
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers}));
  EXPECT_EQ(entry(kCapture, "binding"), "");
  expect_users_own_untouched();
}

TEST_F(GnomeShortcuts, TheServiceBindsOnlyShortcutsTheUserAdded) {
  auto service = create_desktop_shortcuts();
  EXPECT_FALSE(service->system_wide());
  // The entry is not there yet, so registering fails and must not add it by itself: the list below
  // still holds only the user's path.
  Status absent = service->register_shortcut({"capture", "Capture Text"}, "Control+Shift+G", [](KeyState) {});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(),
            "this desktop gives programs no global shortcuts; add Lumiscribe's shortcuts to the desktop in Settings");
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers}));

  ASSERT_TRUE(install(kProgram, "Control+Shift+G", "Control+Shift+Alt+G").ok());
  // Registering replaces the binding that install() stored, so Control+Shift+G gives way to
  // Alt+F9. The callback is empty because no key is pressed here.
  ASSERT_TRUE(service->register_shortcut({"capture", "Capture Text"}, "Alt+F9", [](KeyState) {}).ok());
  ASSERT_TRUE(service->register_shortcut({"collect", "Start Collect Session"}, "Super+C", [](KeyState) {}).ok());
  EXPECT_EQ(entry(kCapture, "binding"), "<Alt>F9");
  EXPECT_EQ(entry(kCollect, "binding"), "<Super>c");
  EXPECT_EQ(service->registered(), (std::vector<std::string>{"Alt+F9", "Super+C"}));

  // Paused (while the user records new keys): the desktop must not catch them, but ours stay listed.
  service->unregister_all();
  EXPECT_EQ(entry(kCapture, "binding"), "");
  EXPECT_EQ(entry(kCollect, "binding"), "");
  // An empty text, not an absent value: the entry is still installed but has no keys. After
  // remove() the value is absent.
  EXPECT_EQ(installed().capture, "");
  EXPECT_EQ(listed(), (std::vector<std::string>{kUsers, kCapture, kCollect}));
  EXPECT_TRUE(service->registered().empty());
  expect_users_own_untouched();
}

// Keys go by their keysym names, with letters in lower case. The fourth row fixes the modifier
// order as Control, Alt, Shift, Super, whatever order they were typed in.
TEST(GnomeBinding, KeysInGnomesWords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Control+Shift+G", "<Control><Shift>g"},
      {"Super+Alt+Space", "<Alt><Super>space"},
      {"Control+PageDown", "<Control>Page_Down"},
      {"Shift+Alt+Control+Super+5", "<Control><Alt><Shift><Super>5"},
      {"Control+/", "<Control>slash"},
  };
  for (const auto& [text, binding] : cases) {
    auto accelerator = parse_accelerator(text);
    ASSERT_TRUE(accelerator.ok()) << text;
    EXPECT_EQ(gnome_binding(*accelerator), binding) << text;
  }
}

// Splits the command by shell quoting rules and expects the program path back unchanged. Exactly
// two arguments come out only if the space does not split the path and the apostrophe in "o'brien"
// does not end the quotes.
TEST(GnomeBinding, TheCommandSurvivesAShell) {
  for (const std::string program : {"/usr/bin/lumiscribe", "/home/o'brien/my apps/$HOME/lumiscribe"}) {
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(command_for(program, "collect").c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 2);
    EXPECT_EQ(argv[0], program);
    EXPECT_STREQ(argv[1], "--collect");
    g_strfreev(argv);
  }
}

}  // namespace
}  // namespace lumiscribe::shell::desktop_keys

// The tests need their own main because GLib picks its settings backend once per process, at first
// use. The variables must be set before any test opens a GSettings object. The process id in the
// folder name keeps runs at the same time apart.
int main(int argc, char** argv) {
  // Before GLib reads either: a keyfile in a folder of this process, never the user's settings.
  const auto dir = std::filesystem::temp_directory_path() / ("lumiscribe-gsettings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The last argument makes setenv replace a value already in the environment, here and for the
  // folder below.
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  // Runs after the result is stored, and with an error code, so a failed cleanup neither throws
  // nor changes what the test run returns.
  std::filesystem::remove_all(dir, ec);
  return result;
}
