// set_shortcuts, pause_shortcuts and the shortcut handlers with the real X11 service under
// Xvfb; the application side is recorded.

#include "app/shortcuts.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/tray_menu.hpp"
#include "recording_app.hpp"
#include "x_session.hpp"

// X headers last: their macros (None, Status) clash with GoogleTest's and our names.
#include <X11/Xlib.h>
#undef Status

namespace lumiscribe::app {
namespace {

using lumiscribe::testing::menu_item_hint;
using lumiscribe::testing::pump;
using lumiscribe::testing::RecordingApp;
using lumiscribe::testing::wait_until;
using lumiscribe::testing::xdotool;

using Conflicts = std::vector<ShortcutConflict>;

TEST(SameShortcutText, ComparesAsciiLettersWithoutCase) {
  // Each row holds two texts and whether they should count as the same shortcut. Only the spelling
  // is compared, not the keys it stands for.
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"Control+Shift+G", "Control+Shift+G", true},
      {"Control+Shift+G", "control+SHIFT+g", true},
      {"", "", true},
      {"Control+Shift+G", "Control+Shift+G ", false},  // different length
      {"Ctrl+Shift+G", "Control+Shift+G", false},      // same keys, other words
      {"Control+Shift+G", "Control+Shift+H", false},
      {"Control+[", "Control+{", false},                // '[' and '{' differ by the case bit, not letters
      {"Control+\xC3\x84", "control+\xC3\xA4", false},  // Ä and ä: only ASCII letters fold
  };
  for (const auto& [a, b, same] : cases) {
    SCOPED_TRACE(a + " | " + b);
    EXPECT_EQ(same_shortcut_text(a, b), same);
    // The swapped call checks that the answer does not depend on which text comes first.
    EXPECT_EQ(same_shortcut_text(b, a), same);
  }
}

TEST(ShortcutConflictJson, KeepsTheFieldOrder) {
  // An ordered_json keeps keys in insertion order, so the dump shows the order in which the
  // conversion wrote them. A plain nlohmann::json would sort them and put accelerator before
  // action.
  nlohmann::ordered_json json = Conflicts{{"collect", "control+shift+g", "it's already your Capture shortcut"}};
  EXPECT_EQ(json.dump(),
            R"([{"action":"collect","accelerator":"control+shift+g","reason":"it's already your Capture shortcut"}])");
}

// Another X client holding a key combination until the fixture ends.
class OtherClient {
 public:
  // The grab needs a connection of its own: the X server refuses a key combination only when a
  // different client already holds it.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  // Closing the connection makes the server release the grabs made through it.
  ~OtherClient() { XCloseDisplay(display_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;
  // The grab covers exactly the given modifier mask; the same key with Caps Lock or Num Lock on is
  // a separate combination and stays free.
  void grab(const char* keysym, unsigned modifiers) {
    XGrabKey(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    // Xlib buffers requests. Waiting for the server here ensures the grab is in place before the
    // service, on another connection, asks for the same keys.
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// Runs set_shortcuts against the real service and two real menu entries, while the recorder stands
// in for the application. Key presses come from xdotool and show up as lines in recorder_.calls,
// which is not cleared during a test.
class Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = shell::create_global_shortcuts();
    auto capture = shell::make_menu_entry("capture", "Capture Text", true, std::nullopt);
    auto collect = shell::make_menu_entry("collect", "Start Collect Session", true, std::nullopt);
    // Checked before the entries are dereferenced below; a failure here also keeps the test body
    // from running.
    ASSERT_TRUE(capture.ok() && collect.ok());
    tray_.items = TrayItems{*capture, *collect};
  }
  // Members are destroyed in reverse order, so recorder_ goes before service_. Unregistering first
  // leaves no shortcut that could still call into a destroyed recorder.
  void TearDown() override { service_->unregister_all(); }

  Conflicts set(const std::string& capture, const std::string& collect) {
    // Every call builds new actions, but they all point at the same recorder_, so its error
    // switches are read when a key is pressed and can be changed before or after this call.
    return lumiscribe::testing::set_now(*service_, tray_, recorder_.actions(), capture, collect);
  }
  std::string capture_hint() { return menu_item_hint(tray_.items->capture.widget()); }
  std::string collect_hint() { return menu_item_hint(tray_.items->collect.widget()); }

  // Presses the keys and waits until the recorded calls reach `count`.
  bool press_until(const std::string& keys, std::size_t count) {
    // The key command sends both press and release. The count is the total since the test began,
    // so a second press waits for 2, not 1. More calls than that also satisfy the wait, so tests
    // compare the whole list afterwards.
    xdotool({"key", keys});
    return wait_until([&] { return recorder_.calls.size() >= count; });
  }

  std::unique_ptr<shell::GlobalShortcuts> service_;
  TrayState tray_;
  RecordingApp recorder_;
};

TEST_F(Shortcuts, OutcomesOfSetShortcuts) {
  OtherClient other;
  // Held for the whole loop, so each row that asks for Control+Shift+T is refused by the X server.
  other.grab("t", ControlMask | ShiftMask);

  struct Case {
    std::string name, capture, collect;
    Conflicts conflicts;
    std::vector<std::string> registered;
    std::string capture_hint, collect_hint;
  };
  const std::string same = "it's already your Capture shortcut";
  // Expected conflicts are listed in reporting order. Equal texts are caught before registration,
  // so that collect conflict precedes any capture one; otherwise capture comes first. Ctrl+Shift+G
  // and Control+Shift+G differ as text, so both reach the service, which refuses the second as a
  // combination already in use.
  const std::vector<Case> cases = {
      {"both distinct",
       "Control+Shift+G",
       "Control+Shift+Alt+G",
       {},
       {"Control+Shift+G", "Control+Shift+Alt+G"},
       "Shift+Ctrl+G",
       "Shift+Ctrl+Alt+G"},
      {"equal ignoring case",
       "Control+Shift+G",
       "control+shift+g",
       {{"collect", "control+shift+g", same}},
       {"Control+Shift+G"},
       "Shift+Ctrl+G",
       ""},
      {"equal and unparseable: collect reported first",
       "Control+Foo",
       "CONTROL+FOO",
       {{"collect", "CONTROL+FOO", same}, {"capture", "Control+Foo", "the key \"Foo\" is not supported"}},
       {},
       "",
       ""},
      {"capture unparseable",
       "Control+ArrowUp",
       "Control+Shift+Alt+G",
       {{"capture", "Control+ArrowUp", "the key \"ArrowUp\" is not supported"}},
       {"Control+Shift+Alt+G"},
       "",
       "Shift+Ctrl+Alt+G"},
      {"collect empty",
       "Control+Shift+G",
       "",
       {{"collect", "", "no shortcut was given"}},
       {"Control+Shift+G"},
       "Shift+Ctrl+G",
       ""},
      {"both empty count as equal",
       "",
       "",
       {{"collect", "", same}, {"capture", "", "no shortcut was given"}},
       {},
       "",
       ""},
      {"same keys in other words",
       "Ctrl+Shift+G",
       "Control+Shift+G",
       {{"collect", "Control+Shift+G", "Lumiscribe already uses this key combination"}},
       {"Ctrl+Shift+G"},
       "Shift+Ctrl+G",
       ""},
      {"capture held by another program",
       "Control+Shift+T",
       "Control+Shift+Alt+G",
       {{"capture", "Control+Shift+T", "another program already uses this key combination"}},
       {"Control+Shift+Alt+G"},
       "",
       "Shift+Ctrl+Alt+G"},
      {"both refused",
       "Control+Shift+T",
       "Hyper+G",
       {{"capture", "Control+Shift+T", "another program already uses this key combination"},
        {"collect", "Hyper+G", "\"Hyper\" is not a modifier; use Control, Alt, Shift or Super"}},
       {},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start each case from hints that must be replaced.
    update_tray_hints(tray_, "Alt+1", "Alt+2");
    // The rows share one service with no cleanup between them, so each call must also drop the
    // previous row's shortcuts. The second row registers Control+Shift+G again right after the
    // first and expects no capture conflict.
    EXPECT_EQ(set(c.capture, c.collect), c.conflicts);
    // The service lists the texts as they were given, not a normalised form: Ctrl+Shift+G stays
    // Ctrl+Shift+G.
    EXPECT_EQ(service_->registered(), c.registered);
    // Hints use GTK's own wording and order, so Control+Shift+G reads Shift+Ctrl+G. A refused
    // shortcut must clear its hint rather than keep Alt+1.
    EXPECT_EQ(capture_hint(), c.capture_hint);
    EXPECT_EQ(collect_hint(), c.collect_hint);
  }
  // Conflicts go back only through the answer; setting shortcuts must not call into the
  // application.
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(Shortcuts, CaptureFiresOnPressOnly) {
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  // Press and release are sent separately so that the call is known to come from the press, before
  // any key is let go.
  xdotool({"keydown", "ctrl+shift+g"});
  ASSERT_TRUE(wait_until([&] { return !recorder_.calls.empty(); }));
  xdotool({"keyup", "g", "shift", "ctrl"});
  // Gives the release time to arrive; a handler that also acted on it would add a second line.
  pump();
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
}

TEST_F(Shortcuts, FailedCaptureIsReported) {
  recorder_.capture_error = "Screen capture failed: x y";
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  // One press yields two lines: the recorder answers begin_capture at once with the error, and the
  // handler passes it on to report_capture_error.
  ASSERT_TRUE(press_until("ctrl+shift+g", 2));
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"begin_capture single", "report_capture_error Screen capture failed: x y"}));
}

TEST_F(Shortcuts, CollectOpensTheWindowThenSignalsIt) {
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  ASSERT_TRUE(press_until("ctrl+shift+alt+g", 1));
  // The first press set collect_open, so this one finds the window and sends it an event instead
  // of opening it. Waiting for the first call beforehand keeps the two presses from overlapping.
  ASSERT_TRUE(press_until("ctrl+shift+alt+g", 2));
  pump();
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"open_collect", "emit_to collect collect-shortcut null"}));
}

TEST_F(Shortcuts, FailedCollectOpeningIsIgnored) {
  recorder_.collect_error = "no monitor";
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  ASSERT_TRUE(press_until("ctrl+shift+alt+g", 1));
  // Leaves room for an unwanted report; unlike a failed capture, this error must add no further
  // line.
  pump();
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"open_collect"});
}

TEST_F(Shortcuts, PauseSilencesBothUntilTheNextSet) {
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  pause_shortcuts(*service_);
  EXPECT_TRUE(service_->registered().empty());
  xdotool({"key", "ctrl+shift+g", "ctrl+shift+alt+g"});
  pump();
  EXPECT_TRUE(recorder_.calls.empty());
  // Hints follow the last set_shortcuts, not the pause.
  EXPECT_EQ(capture_hint(), "Shift+Ctrl+G");
  EXPECT_EQ(collect_hint(), "Shift+Ctrl+Alt+G");

  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  // A count of 1 is enough because the presses during the pause recorded nothing.
  ASSERT_TRUE(press_until("ctrl+shift+g", 1));
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
}

TEST_F(Shortcuts, OnlyTheShortcutsReportedAsRegisteredFire) {
  // First a full set, then one whose collect text is bad: the old collect shortcut must be gone
  // and nothing of the bad one may remain.
  ASSERT_TRUE(set("Control+Shift+G", "Control+Shift+Alt+G").empty());
  // The trailing plus sign leaves an empty key part, so collect is refused while the new capture
  // shortcut is accepted.
  Conflicts conflicts = set("Control+Shift+H", "Control+Shift+Alt+");
  ASSERT_EQ(conflicts.size(), 1U);
  EXPECT_EQ(conflicts[0].action, "collect");

  xdotool({"key", "ctrl+shift+g", "ctrl+shift+alt+g"});
  pump();
  EXPECT_TRUE(recorder_.calls.empty());
  ASSERT_TRUE(press_until("ctrl+shift+h", 1));
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
}

TEST_F(Shortcuts, EqualTextsRegisterCaptureOnly) {
  EXPECT_EQ(set("Control+Shift+G", "CONTROL+shift+G").size(), 1U);
  ASSERT_TRUE(press_until("ctrl+shift+g", 1));
  // If collect had been registered on the same keys too, its open_collect line would turn up here.
  pump();
  EXPECT_EQ(recorder_.calls, std::vector<std::string>{"begin_capture single"});
}

TEST_F(Shortcuts, HintsAreLeftAloneWithoutATray) {
  // A default TrayState has no items, as when there is no tray menu.
  TrayState empty;
  update_tray_hints(empty, "Control+Shift+G", "Control+Shift+Alt+G");
  EXPECT_FALSE(empty.items.has_value());
  // Without a tray, both shortcuts must still register without conflict; only the hints are
  // skipped.
  EXPECT_TRUE(
      lumiscribe::testing::set_now(*service_, empty, recorder_.actions(), "Control+Shift+G", "Control+Shift+Alt+G")
          .empty());
}

}  // namespace
}  // namespace lumiscribe::app
