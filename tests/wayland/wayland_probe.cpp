// Does in a KDE Wayland session what a person or a second program would, for the tests there:
//
//   lumiscribe-wayland-probe key ctrl+shift+g     press the keys in order, release them in reverse
//   lumiscribe-wayland-probe drag X1 Y1 X2 Y2     hold the left button from one point to the other
//   lumiscribe-wayland-probe show IMAGE.png       show the image full-screen until killed; prints
//                                                 "shown" once it is on the screen
//   lumiscribe-wayland-probe screenshot OUT.png   the whole screen through the desktop portal
//
// Keys and the pointer go through KWin's fake-input protocol, so the compositor treats them as
// its own input: global shortcuts fire and the focused window gets them. KWin allows it only
// when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.

#include <gtk/gtk.h>
#include <linux/input-event-codes.h>
#include <png.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"
#include "shell/screen/portal.hpp"

namespace {

// Every command runs as one short process whose exit status tells the test the outcome: 0 for
// done, 1 when the session or a file fails, 2 for a malformed command. Key and drag commands talk
// straight to the compositor over their own Wayland connection, and this pointer is filled in by
// the registry callback during the first round trip, so it must be checked before use. The image
// and screenshot commands instead run a GTK main loop, which their callbacks end.
org_kde_kwin_fake_input* fake_input = nullptr;

// Runs once for each global the compositor announces. Binding asks for version 4 even if more is
// offered, because the keyboard request used below first appears in that version; with an older
// one the pointer stays null.
void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fake_input =
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// Returns the evdev code of a key, or -1 if the name is unknown, empty or a digit. Codes stand for
// key positions, so the character typed still depends on the session's keyboard layout. Named keys
// must be lower case, while single letters may be either.
int key_code(const std::string& name) {
  static const std::map<std::string, int> kNamed = {
      {"ctrl", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT}, {"alt", KEY_LEFTALT}, {"super", KEY_LEFTMETA},
      {"escape", KEY_ESC},    {"return", KEY_ENTER},    {"space", KEY_SPACE}, {"tab", KEY_TAB},
      {"f1", KEY_F1},         {"f2", KEY_F2},           {"f5", KEY_F5}};
  static const char* kLetters = "qwertyuiopasdfghjklzxcvbnm";
  // Must stay in the same order as kLetters, since the position in one indexes the other: "g" is
  // at offset 14 in the string, and entry 14 here is KEY_G.
  static const int kLetterCodes[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O,
                                     KEY_P, KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K,
                                     KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  if (name.size() == 1) {
    if (const char* at = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(name[0])))) {
      return kLetterCodes[at - kLetters];
    }
  }
  return -1;
}

// Each event is flushed and given a moment, as a person's key presses would be.
void settle(wl_display* display, int ms) {
  wl_display_roundtrip(display);
  usleep(static_cast<useconds_t>(ms) * 1000);
}

int fake(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot connect to the Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, nullptr);
  // The globals arrive as events during this round trip, so the listener has to be attached before
  // it.
  wl_display_roundtrip(display);
  if (fake_input == nullptr) {
    std::fprintf(stderr, "the compositor offers no fake input (version 4)\n");
    return 1;
  }
  // Has to precede all input requests, as KWin ignores them from a client that has not
  // authenticated.
  org_kde_kwin_fake_input_authenticate(fake_input, "lumiscribe tests", "input for a test session");

  const std::string command = argv[1];
  if (command == "key" && argc == 3) {
    // The whole chord is parsed before anything is pressed, so an unknown name returns without
    // leaving a key held down in the session.
    std::vector<int> codes;
    std::stringstream keys(argv[2]);
    for (std::string name; std::getline(keys, name, '+');) {
      const int code = key_code(name);
      if (code < 0) {
        std::fprintf(stderr, "unknown key %s\n", name.c_str());
        return 2;
      }
      codes.push_back(code);
    }
    for (int code : codes) {
      org_kde_kwin_fake_input_keyboard_key(fake_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
      settle(display, 20);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      org_kde_kwin_fake_input_keyboard_key(fake_input, *it, WL_KEYBOARD_KEY_STATE_RELEASED);
      settle(display, 20);
    }
  } else if (command == "drag" && argc == 6) {
    const int x1 = std::atoi(argv[2]);
    const int y1 = std::atoi(argv[3]);
    const int x2 = std::atoi(argv[4]);
    const int y2 = std::atoi(argv[5]);
    org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int(x1), wl_fixed_from_int(y1));
    settle(display, 100);
    org_kde_kwin_fake_input_button(fake_input, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    constexpr int kSteps = 8;
    // Intermediate motion makes this a drag rather than a jump. Multiplying before dividing keeps
    // the integer steps: from 100 to 200, step 1 gives 100 + 100 * 1 / 8 = 112, and step 8 lands
    // exactly on 200.
    for (int i = 1; i <= kSteps; ++i) {
      settle(display, 40);
      org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int(x1 + (x2 - x1) * i / kSteps),
                                                      wl_fixed_from_int(y1 + (y2 - y1) * i / kSteps));
    }
    settle(display, 100);
    org_kde_kwin_fake_input_button(fake_input, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  } else {
    std::fprintf(stderr, "unknown command\n");
    return 2;
  }
  // Makes sure the compositor has handled the last release before the connection closes.
  wl_display_roundtrip(display);
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}

int show(const char* image) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(image, &error);
  if (pixbuf == nullptr) {
    std::fprintf(stderr, "cannot read %s: %s\n", image, error->message);
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Probe image");
  GtkWidget* picture = gtk_image_new_from_pixbuf(pixbuf);
  // Alignment to the start keeps the image unscaled in the top-left corner instead of centred, so
  // at scale 1 its pixel coordinates match those of the window.
  gtk_widget_set_halign(picture, GTK_ALIGN_START);
  gtk_widget_set_valign(picture, GTK_ALIGN_START);
  gtk_container_add(GTK_CONTAINER(window), picture);
  gtk_window_fullscreen(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Told once the first frame has been drawn and the compositor had a moment to show it.
  g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer) -> gboolean {
                     // The value 1 is only a tag that finds this handler by its data, so that
                     // later redraws don't print again. The destroy handler has null data and
                     // stays connected.
                     g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                          reinterpret_cast<gpointer>(1));
                     g_timeout_add(
                         500,
                         [](gpointer) -> gboolean {
                           std::printf("shown\n");
                           // Stdout is buffered when piped, and the process then sits in the main
                           // loop until killed, so without the flush the waiting test would never
                           // see the line.
                           std::fflush(stdout);
                           return G_SOURCE_REMOVE;
                         },
                         nullptr);
                     // FALSE lets GTK go on to paint the window and the picture.
                     return FALSE;
                   }),
                   reinterpret_cast<gpointer>(1));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int screenshot(const char* out) {
  auto monitors = lumiscribe::screen::portal::list_monitors();
  if (!monitors || monitors->empty()) {
    std::fprintf(stderr, "no monitor\n");
    return 1;
  }
  std::optional<lumiscribe::Result<lumiscribe::Shot>> shot;
  // The callback stores the result and ends the loop below. Capturing shot by reference works
  // because this function stays inside gtk_main until then.
  lumiscribe::screen::portal::grab(monitors->front(), [&shot](lumiscribe::Result<lumiscribe::Shot> s) {
    shot.emplace(std::move(s));
    gtk_main_quit();
  });
  gtk_main();
  // The first dereference opens the optional; the test is on the Result inside, which holds either
  // a Shot or an error text.
  if (!*shot) {
    std::fprintf(stderr, "%s\n", shot->error().c_str());
    return 1;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = (*shot)->width;
  image.height = (*shot)->height;
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 tells libpng the rows are tightly packed, so rgba must hold width * height *
  // 4 bytes. A return of 0 means failure, with the reason in image.message.
  if (png_image_write_to_file(&image, out, 0, (*shot)->rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", out, image.message);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // GTK is initialised only for these two commands; anything else, including either of them with
  // the wrong number of arguments, goes on to fake().
  if (argc >= 2 && (std::strcmp(argv[1], "show") == 0 || std::strcmp(argv[1], "screenshot") == 0) && argc == 3) {
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "cannot open the display\n");
      return 1;
    }
    return std::strcmp(argv[1], "show") == 0 ? show(argv[2]) : screenshot(argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s key A+B | drag X1 Y1 X2 Y2 | show IMAGE | screenshot OUT\n", argv[0]);
    return 2;
  }
  return fake(argc, argv);
}
