// The tray: its menu, its icon and what each entry does, under Xvfb with a session bus that has
// no StatusNotifier host (AppIndicator then falls back to a GtkStatusIcon). The application side
// is recorded.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/tray_menu.hpp"
#include "recording_app.hpp"
#include "x_session.hpp"

namespace lumiscribe::app {
namespace {

using lumiscribe::testing::menu_item_hint;
using lumiscribe::testing::RecordingApp;

// A file that can't be opened gives an empty vector and no error, so the icon test asserts that
// the file exists before it compares bytes.
std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> shipped_icon() { return read_file(LUMISCRIBE_TRAY_ICON); }

// The caller gets borrowed widgets in menu order. GTK allocates the list itself for the caller, so
// the list is freed here and the widgets are not.
std::vector<GtkWidget*> menu_items(GtkMenu* menu) {
  std::vector<GtkWidget*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c != nullptr; c = c->next) items.push_back(GTK_WIDGET(c->data));
  g_list_free(children);
  return items;
}

// A separator is also a GtkMenuItem, so it has to be recognised before the label is asked for. The
// dashes are this test's own marker and match the expected list below.
std::string label_of(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "---";
  return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

// Gives each test a freshly built tray whose actions end up as lines of text in the recorder.
// Tests choose entries by label and then compare recorder_.calls with the lines they expect.
class Tray : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so tests may use menu_ and
  // state_.items without checking them again.
  void SetUp() override {
    Status built = setup_tray(state_, recorder_.actions(), shipped_icon());
    ASSERT_TRUE(built.ok()) << built.error();
    ASSERT_TRUE(state_.items.has_value());
    // The menu is reached as the parent of the capture entry, one of the two entries whose handles
    // the state keeps.
    menu_ = GTK_MENU(gtk_widget_get_parent(state_.items->capture.widget()));
    ASSERT_NE(menu_, nullptr);
  }

  // Chooses the entry with this label, as a click would.
  void choose(const std::string& label) {
    for (GtkWidget* item : menu_items(menu_)) {
      if (label_of(item) == label) {
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
        return;
      }
    }
    // This ends choose() alone. The calling test goes on, and its own comparison then usually
    // fails as well.
    FAIL() << "no entry " << label;
  }

  TrayState state_;
  RecordingApp recorder_;
  // Borrowed from the tray; nothing in the fixture releases it.
  GtkMenu* menu_ = nullptr;
};

// Seven entries that can be chosen and two separators. A new or moved entry has to be added to
// this list in its place.
TEST_F(Tray, MenuHasTheNineEntriesInOrder) {
  const std::vector<std::string> expected = {
      "Capture Text",
      "Capture Same Area Again",
      "Start Collect Session",
      "Open Document\xE2\x80\xA6",  // U+2026, a real ellipsis
      "---",
      "Open Lumiscribe",
      "Settings\xE2\x80\xA6",
      "---",
      "Quit Lumiscribe",
  };
  std::vector<std::string> labels;
  for (GtkWidget* item : menu_items(menu_)) {
    labels.push_back(label_of(item));
    EXPECT_TRUE(gtk_widget_get_sensitive(item)) << label_of(item);
    // No shortcuts have been set yet, so no entry may show a hint. Separators are left out because
    // they carry no label to put one beside.
    if (!GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      EXPECT_EQ(menu_item_hint(item), "") << label_of(item);
    }
  }
  EXPECT_EQ(labels, expected);
  // The kept entries are the two that carry shortcut hints.
  EXPECT_EQ(label_of(state_.items->capture.widget()), "Capture Text");
  // The kept handles must point at the right entries, or later hints would appear beside the wrong
  // text.
  EXPECT_EQ(label_of(state_.items->collect.widget()), "Start Collect Session");
}

TEST_F(Tray, IconCarriesTheIdentifierTooltipAndShippedImage) {
  ASSERT_FALSE(shell::tray_icons().empty());
  // The last icon in the list is taken as the one SetUp has just made, so nothing may add another
  // in between.
  AppIndicator* icon = shell::tray_icons().back();
  EXPECT_STREQ(app_indicator_get_id(icon), "lumiscribe");
  EXPECT_STREQ(app_indicator_get_title(icon), "Lumiscribe");
  EXPECT_EQ(app_indicator_get_menu(icon), menu_);
  EXPECT_EQ(app_indicator_get_status(icon), APP_INDICATOR_STATUS_ACTIVE);

  // The host finds the image by name in the theme path.
  const std::filesystem::path file = std::filesystem::path(app_indicator_get_icon_theme_path(icon)) /
                                     (std::string(app_indicator_get_icon(icon)) + ".png");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  // The bytes must match exactly: the image is passed on as it was shipped, not encoded again.
  EXPECT_EQ(read_file(file.string()), shipped_icon());
  GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  // Stops here on a null image, which the size checks below can't take.
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(image), 44);
  EXPECT_EQ(gdk_pixbuf_get_height(image), 44);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
  // The pixbuf was created by this test, which therefore holds the reference to drop.
  g_object_unref(image);
}

TEST_F(Tray, EachEntryRunsItsAction) {
  // The order matters for the two collect rows. The first opens the window, and the second finds
  // it open and sends it an event instead. Moving another collect row in front would change both
  // expectations.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Capture Text", {"begin_capture single"}},
      {"Capture Same Area Again", {"begin_capture repeat"}},
      {"Start Collect Session", {"open_collect"}},
      {"Start Collect Session", {"emit_to collect collect-shortcut null"}},  // the window is open now
      {"Open Document\xE2\x80\xA6", {"open_documents"}},
      {"Open Lumiscribe", {"show_main timeline"}},
      {"Settings\xE2\x80\xA6", {"show_main settings"}},
      {"Quit Lumiscribe", {"quit 0"}},
  };
  for (const auto& [label, calls] : cases) {
    SCOPED_TRACE(label);
    // Clears the log and nothing else: the recorder still knows that the collect window is open,
    // which the fourth row depends on.
    recorder_.calls.clear();
    choose(label);
    EXPECT_EQ(recorder_.calls, calls);
  }
}

// Errors from a capture or from opening documents are passed on word for word through
// report_capture_error. A failure to show the main window or open the collect window adds no
// further call, so those rows end after the attempt.
TEST_F(Tray, FailuresGoToTheTimelineOrAreIgnored) {
  // Each text makes the matching recorded action fail. They are set once, before the loop, and
  // hold for every row.
  recorder_.capture_error = "Screen capture failed: x y";
  recorder_.documents_error = "no primary monitor";
  recorder_.main_error = "window gone";
  recorder_.collect_error = "no monitor";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Capture Text", {"begin_capture single", "report_capture_error Screen capture failed: x y"}},
      {"Capture Same Area Again", {"begin_capture repeat", "report_capture_error Screen capture failed: x y"}},
      {"Open Document\xE2\x80\xA6", {"open_documents", "report_capture_error no primary monitor"}},
      {"Open Lumiscribe", {"show_main timeline"}},
      {"Settings\xE2\x80\xA6", {"show_main settings"}},
      {"Start Collect Session", {"open_collect"}},
  };
  for (const auto& [label, calls] : cases) {
    SCOPED_TRACE(label);
    recorder_.calls.clear();
    choose(label);
    EXPECT_EQ(recorder_.calls, calls);
  }
}

// Entries are told apart by an id string. The handler is called directly because no menu entry
// carries these ids; an unknown or empty one must fall through without reaching any action.
TEST_F(Tray, UnknownIdDoesNothing) {
  tray_menu_selected(recorder_.actions(), "restart");
  tray_menu_selected(recorder_.actions(), "");
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(Tray, ShortcutHintsFollowSetShortcuts) {
  // The fixture sets up no shortcut service, since this is the one test in the suite that
  // registers keys.
  auto service = shell::create_global_shortcuts();
  EXPECT_TRUE(
      lumiscribe::testing::set_now(*service, state_, recorder_.actions(), "Control+Shift+G", "Control+Shift+Alt+G")
          .empty());
  // The hint is a display form: "Control+Shift+G" goes in and comes out with the modifiers renamed
  // and in another order, as "Shift+Ctrl+G".
  EXPECT_EQ(menu_item_hint(state_.items->capture.widget()), "Shift+Ctrl+G");
  EXPECT_EQ(menu_item_hint(state_.items->collect.widget()), "Shift+Ctrl+Alt+G");

  // Equal texts: only capture keeps a hint.
  EXPECT_EQ(lumiscribe::testing::set_now(*service, state_, recorder_.actions(), "Super+F5", "super+f5").size(), 1U);
  // The two texts differ in case alone and still count as equal, which gives the one conflict.
  EXPECT_EQ(menu_item_hint(state_.items->capture.widget()), "Super+F5");
  // The collect entry showed "Shift+Ctrl+Alt+G" a moment ago. Losing its shortcut must also remove
  // the old hint, or the menu would promise a key that does nothing.
  EXPECT_EQ(menu_item_hint(state_.items->collect.widget()), "");

  // Choosing a hinted entry still runs its action exactly once.
  choose("Capture Text");
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
  service->unregister_all();
}

// Written without the fixture because SetUp asserts success, while two of these three attempts
// have to fail. Each has its own scope, so its TrayState is gone before the next begins.
TEST(TraySetup, IconFromAFileWorksAndBadImagesFail) {
  RecordingApp recorder;
  {
    TrayState state;
    Status built = setup_tray(state, recorder.actions(), std::filesystem::path(LUMISCRIBE_TRAY_ICON));
    ASSERT_TRUE(built.ok()) << built.error();
    // The icon goes by its name without the extension, the same form to which the icon test above
    // adds ".png".
    EXPECT_STREQ(app_indicator_get_icon(shell::tray_icons().back()), "tray");
  }
  {
    TrayState state;
    // Nine bytes that are readable but no image, so the attempt must get past reading and fail at
    // decoding.
    const std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    Status built = setup_tray(state, recorder.actions(), garbage);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().rfind("cannot decode the tray icon: ", 0), 0U) << built.error();
  }
  {
    TrayState state;
    Status built = setup_tray(state, recorder.actions(), std::filesystem::path("/nonexistent/tray.png"));
    ASSERT_FALSE(built.ok());
    // A missing file has a different prefix from a bad image, so the message tells which step
    // failed. The rest of the text is not fixed.
    EXPECT_EQ(built.error().rfind("cannot read the tray icon: ", 0), 0U) << built.error();
  }
  // Building a tray, whether it works or not, must not run an action by itself. The recorder is
  // shared by all three attempts, so one check covers them.
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace lumiscribe::app
