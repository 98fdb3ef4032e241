// Which of our copies the clipboard still holds, against a real X server (test main from
// tests/hotkeys): each write is held until we replace it or another client takes the clipboard.

#include "shell/clipboard.hpp"

#include <gtest/gtest.h>

#include "x_session.hpp"

// X headers last: their macros clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace lumiscribe::shell {
namespace {

using lumiscribe::testing::pump;
using lumiscribe::testing::wait_until;

// Another X client that takes the CLIPBOARD selection, as a program the user copies in does.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~OtherClient() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool copy() {
    if (display_ == nullptr) return false;
    XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
    XSync(display_, False);
    return true;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

TEST(ClipboardOwnership, HeldUntilReplacedOrTakenByAnotherProgram) {
  EXPECT_EQ(clipboard_held_serial(), 0U) << "nothing written yet";

  clipboard_write_text("instant text");
  const auto first = clipboard_held_serial();
  EXPECT_NE(first, 0U);
  pump();
  EXPECT_EQ(clipboard_held_serial(), first) << "our content stays ours while nobody else copies";

  // Our own next write replaces the first: the old serial is no longer the one held.
  clipboard_write_html("<p>refined</p>", "refined");
  pump();
  const auto second = clipboard_held_serial();
  EXPECT_GT(second, first);

  OtherClient other;
  ASSERT_TRUE(other.copy());
  EXPECT_TRUE(wait_until([] { return clipboard_held_serial() == 0; })) << "another program took the clipboard";

  clipboard_write_text("again");
  EXPECT_GT(clipboard_held_serial(), second);
}

}  // namespace
}  // namespace lumiscribe::shell
