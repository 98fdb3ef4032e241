// The X11 key-grab service against a real X server (Xvfb), keys pressed with xdotool.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/hotkeys/global_shortcuts.hpp"
#include "x_session.hpp"

// X headers last: their macros (None, Status) clash with GoogleTest's and our names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

namespace lumiscribe::shell {
namespace {

using lumiscribe::testing::pump;
using lumiscribe::testing::run_program;
using lumiscribe::testing::wait_until;
using lumiscribe::testing::xdotool;

Display* gdk_xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

unsigned locked_modifiers() {
  XkbStateRec state{};
  XkbGetState(gdk_xdisplay(), XkbUseCoreKbd, &state);
  return state.locked_mods;
}

// Another X client: its own connection, holding key grabs until closed.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() { close(); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  void grab(const char* keysym, unsigned modifiers) {
    XGrabKey(display_, XKeysymToKeycode(display_, XStringToKeysym(keysym)), modifiers, DefaultRootWindow(display_),
             False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  void close() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }

  // Whether the grab succeeds, i.e. no other client holds the combination.
  bool try_grab(const char* keysym, unsigned modifiers) {
    static bool refused = false;
    refused = false;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    grab(keysym, modifiers);  // syncs, so the error has arrived
    XSetErrorHandler(previous);
    return !refused;
  }

 private:
  Display* display_;
};

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = create_global_shortcuts();
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override { service_->unregister_all(); }

  // Registers the accelerator with a handler that records the key states it sees.
  Status record(const std::string& accelerator, std::vector<KeyState>& states) {
    return service_->register_shortcut({"test", "Test"}, accelerator, [&states](KeyState s) { states.push_back(s); });
  }

  std::unique_ptr<GlobalShortcuts> service_;
};

TEST_F(X11Shortcuts, FiresOncePerPressAndReportsTheRelease) {
  std::vector<KeyState> states;
  ASSERT_TRUE(record("Control+Shift+G", states).ok());

  xdotool({"keydown", "ctrl+shift+g"});
  ASSERT_TRUE(wait_until([&] { return !states.empty(); }));
  EXPECT_EQ(states, std::vector<KeyState>{KeyState::pressed});

  xdotool({"keyup", "g", "shift", "ctrl"});
  ASSERT_TRUE(wait_until([&] { return states.size() == 2; }));
  EXPECT_EQ(states, (std::vector<KeyState>{KeyState::pressed, KeyState::released}));

  // Other modifiers, or none, are not the shortcut.
  xdotool({"key", "ctrl+g", "shift+g", "g", "ctrl+alt+shift+g"});
  pump();
  EXPECT_EQ(states.size(), 2U);
}

GdkFilterReturn count_key_presses(GdkXEvent* native, GdkEvent*, gpointer data) {
  if (static_cast<XEvent*>(native)->type == KeyPress) ++*static_cast<int*>(data);
  return GDK_FILTER_CONTINUE;
}

TEST(X11ShortcutRepeat, HeldKeyIsOnePressDespiteAutoRepeat) {
  // Count the raw presses ahead of the service's filter, to see that the server does repeat.
  int raw_presses = 0;
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_add_filter(root, count_key_presses, &raw_presses);
  auto service = create_global_shortcuts();
  std::vector<KeyState> states;
  ASSERT_TRUE(
      service->register_shortcut({"test", "Test"}, "Control+Shift+G", [&](KeyState s) { states.push_back(s); }).ok());

  XkbSetAutoRepeatRate(gdk_xdisplay(), XkbUseCoreKbd, 50, 20);
  xdotool({"keydown", "ctrl+shift+g"});
  EXPECT_TRUE(wait_until([&] { return raw_presses >= 4; }));  // held through several repeats
  xdotool({"keyup", "g", "shift", "ctrl"});
  ASSERT_TRUE(wait_until([&] { return states.size() >= 2; }));
  pump();
  EXPECT_EQ(states, (std::vector<KeyState>{KeyState::pressed, KeyState::released}));

  service->unregister_all();
  gdk_window_remove_filter(root, count_key_presses, &raw_presses);
}

TEST_F(X11Shortcuts, FiresWithCapsLockAndNumLockOn) {
  std::vector<KeyState> states;
  ASSERT_TRUE(record("Control+Shift+G", states).ok());
  const unsigned num_lock = XkbKeysymToModifiers(gdk_xdisplay(), XStringToKeysym("Num_Lock"));
  ASSERT_NE(num_lock, 0U);

  struct Lock {
    const char* key;
    unsigned mask;
  };
  const std::vector<std::vector<Lock>> combinations = {
      {{"Caps_Lock", LockMask}}, {{"Num_Lock", num_lock}}, {{"Caps_Lock", LockMask}, {"Num_Lock", num_lock}}};
  for (const auto& locks : combinations) {
    unsigned expected = 0;
    for (const Lock& lock : locks) {
      xdotool({"key", lock.key});
      expected |= lock.mask;
    }
    pump();
    ASSERT_EQ(locked_modifiers() & (LockMask | num_lock), expected);

    const std::size_t before = states.size();
    xdotool({"key", "ctrl+shift+g"});
    EXPECT_TRUE(wait_until([&] { return states.size() == before + 2; })) << "locked mask " << expected;

    for (const Lock& lock : locks) xdotool({"key", lock.key});  // unlock again
    pump();
    ASSERT_EQ(locked_modifiers() & (LockMask | num_lock), 0U);
  }
}

TEST_F(X11Shortcuts, FiresWhileOneOfOurWindowsHasTheFocus) {
  // GTK selects XInput2 key events on its own windows; the root grab must still win.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_add_events(window, GDK_KEY_PRESS_MASK);
  std::vector<guint> window_keys;  // key values the window saw
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer seen) -> gboolean {
                     static_cast<std::vector<guint>*>(seen)->push_back(gdk_keyval_to_lower(key->keyval));
                     return FALSE;
                   }),
                   &window_keys);
  gtk_widget_show(window);
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(window) != FALSE; }));
  const auto xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
  XSetInputFocus(gdk_xdisplay(), xid, RevertToParent, CurrentTime);  // no window manager here
  pump();

  std::vector<KeyState> states;
  ASSERT_TRUE(record("Control+Shift+G", states).ok());
  xdotool({"key", "ctrl+shift+g"});
  EXPECT_TRUE(wait_until([&] { return states.size() == 2; }));
  // The shortcut's key is ours; ordinary typing still reaches the window.
  xdotool({"key", "a"});
  EXPECT_TRUE(wait_until([&] { return std::count(window_keys.begin(), window_keys.end(), GDK_KEY_a) == 1; }));
  EXPECT_EQ(std::count(window_keys.begin(), window_keys.end(), GDK_KEY_g), 0);
  gtk_widget_destroy(window);
}

TEST_F(X11Shortcuts, CombinationHeldByAnotherProgramIsRefused) {
  OtherClient other;
  other.grab("h", ControlMask | ShiftMask);

  std::vector<KeyState> states;
  Status refused = record("Control+Shift+H", states);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "another program already uses this key combination");
  EXPECT_TRUE(service_->registered().empty());

  // Once the other program lets go, the same combination can be had.
  other.close();
  ASSERT_TRUE(record("Control+Shift+H", states).ok());
  xdotool({"key", "ctrl+shift+h"});
  EXPECT_TRUE(wait_until([&] { return states.size() == 2; }));
}

TEST_F(X11Shortcuts, RefusalLeavesNoVariantGrabbed) {
  // The other program holds only the Caps Lock variant: the plain grab would succeed, but a
  // refused registration must not keep it.
  OtherClient other;
  other.grab("j", ControlMask | ShiftMask | LockMask);
  std::vector<KeyState> states;
  ASSERT_FALSE(record("Control+Shift+J", states).ok());
  other.close();

  OtherClient third;
  EXPECT_TRUE(third.try_grab("j", ControlMask | ShiftMask));
  EXPECT_TRUE(third.try_grab("j", ControlMask | ShiftMask | LockMask));
  // The probe itself works: a combination we hold is refused to others.
  ASSERT_TRUE(record("Control+Shift+L", states).ok());
  EXPECT_FALSE(third.try_grab("l", ControlMask | ShiftMask));
}

TEST_F(X11Shortcuts, SameCombinationTwiceIsRefusedAndTheFirstKeepsFiring) {
  std::vector<KeyState> first;
  std::vector<KeyState> second;
  ASSERT_TRUE(record("Ctrl+Shift+K", first).ok());
  Status again = record("control+SHIFT+k", second);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Lumiscribe already uses this key combination");
  EXPECT_EQ(service_->registered(), std::vector<std::string>{"Ctrl+Shift+K"});

  xdotool({"key", "ctrl+shift+k"});
  ASSERT_TRUE(wait_until([&] { return first.size() == 2; }));
  EXPECT_TRUE(second.empty());
}

TEST_F(X11Shortcuts, UnparseableTextIsRefusedWithTheParserReason) {
  std::vector<KeyState> states;
  Status refused = record("Control+ArrowUp", states);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the key \"ArrowUp\" is not supported");
  EXPECT_TRUE(service_->registered().empty());
}

TEST_F(X11Shortcuts, UnregisterAllStopsEveryShortcut) {
  std::vector<KeyState> g;
  std::vector<KeyState> f5;
  ASSERT_TRUE(record("Control+Shift+G", g).ok());
  ASSERT_TRUE(record("Super+F5", f5).ok());
  EXPECT_EQ(service_->registered(), (std::vector<std::string>{"Control+Shift+G", "Super+F5"}));
  xdotool({"key", "super+F5"});
  ASSERT_TRUE(wait_until([&] { return f5.size() == 2; }));

  service_->unregister_all();
  EXPECT_TRUE(service_->registered().empty());
  xdotool({"key", "ctrl+shift+g", "super+F5"});
  pump();
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(f5.size(), 2U);

  // The combinations are free again, for us and for others.
  OtherClient other;
  other.grab("g", ControlMask | ShiftMask);
  other.close();
  ASSERT_TRUE(record("Control+Shift+G", g).ok());
  xdotool({"key", "ctrl+shift+g"});
  EXPECT_TRUE(wait_until([&] { return g.size() == 2; }));
}

TEST_F(X11Shortcuts, NamedAndPunctuationKeysFire) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Alt+Space", "alt+space"},        {"Control+Alt+Enter", "ctrl+alt+Return"},
      {"Control+PageDown", "ctrl+Next"}, {"Control+Shift+Up", "ctrl+shift+Up"},
      {"Control+/", "ctrl+slash"},       {"Control+Shift+[", "ctrl+shift+bracketleft"},
      {"Control+\\", "ctrl+backslash"},  {"Control+Alt+7", "ctrl+alt+7"},
  };
  for (const auto& [accelerator, keys] : cases) {
    SCOPED_TRACE(accelerator);
    std::vector<KeyState> states;
    ASSERT_TRUE(record(accelerator, states).ok());
    xdotool({"key", keys});
    EXPECT_TRUE(wait_until([&] { return states.size() == 2; }));
    service_->unregister_all();
  }
}

TEST_F(X11Shortcuts, LettersFollowTheKeyPositionOnAGermanLayout) {
  ASSERT_EQ(run_program({"setxkbmap", "-layout", "de"}), 0);
  pump();
  // On a German keyboard Z sits where a US keyboard has Y.
  std::vector<KeyState> states;
  ASSERT_TRUE(record("Control+Shift+Y", states).ok());

  xdotool({"key", "ctrl+shift+y"});  // the German Y, at the US Z position
  pump();
  EXPECT_TRUE(states.empty());

  xdotool({"key", "ctrl+shift+z"});
  EXPECT_TRUE(wait_until([&] { return states.size() == 2; }));
  EXPECT_EQ(run_program({"setxkbmap", "-layout", "us"}), 0);
}

TEST(ShortcutBackends, PortalRefusesWhenTheSessionOffersNoPortal) {
  // The test bus has no desktop portal, as a Wayland session without one would.
  auto portal = create_portal_shortcuts();
  // The answer comes over the bus, while the loop runs.
  bool ready = false;
  portal->when_ready([&ready] { ready = true; });
  ASSERT_TRUE(wait_until([&] { return ready; }));
  Status refused = portal->register_shortcut({"capture", "Capture"}, "Control+Shift+G", [](KeyState) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "this Wayland session offers no global shortcuts (the desktop portal has no GlobalShortcuts interface)");
  // Bad text is still reported as bad text.
  Status bad = portal->register_shortcut({"capture", "Capture"}, "Control+", [](KeyState) {});
  EXPECT_EQ(bad.error(), "\"Control+\" has an empty part between the \"+\" signs");
  EXPECT_TRUE(portal->registered().empty());
}

}  // namespace
}  // namespace lumiscribe::shell
