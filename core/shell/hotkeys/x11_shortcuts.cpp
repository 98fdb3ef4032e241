// Key grabs on the X11 root window. Each shortcut is grabbed four times, with and without Caps
// Lock and Num Lock, because the server matches the modifier state exactly and a lock key left on
// would otherwise disable the shortcut. Key events reach us through a GDK filter on the root
// window, on the GTK main loop.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would rewrite lumiscribe::Status

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/hotkeys/accelerator.hpp"
#include "shell/hotkeys/global_shortcuts.hpp"

namespace lumiscribe::shell {
namespace {

constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

unsigned modifier_of(Display* display, KeySym keysym, unsigned fallback) {
  const unsigned mask = XkbKeysymToModifiers(display, keysym);
  return mask != 0 ? mask : fallback;
}

// Keycode of a key position named by XKB ("AC05"), independent of the active layout. Zero when the
// server has no XKB names.
KeyCode keycode_at_position(Display* display, std::string_view position) {
  if (position.size() != XkbKeyNameLength) return 0;
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr && xkb->names->keys != nullptr) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && found == 0; ++code) {
      if (std::memcmp(xkb->names->keys[code].name, position.data(), XkbKeyNameLength) == 0) {
        found = static_cast<KeyCode>(code);
      }
    }
    XkbFreeNames(xkb, XkbKeyNamesMask, True);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

std::string x_error_text(Display* display, int code) {
  std::array<char, 256> text{};
  XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
  return text.data();
}

class X11Shortcuts final : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(GdkDisplay* display)
      : display_(GDK_DISPLAY(g_object_ref(display))),
        xdisplay_(gdk_x11_display_get_xdisplay(display)),
        root_gdk_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
        root_(GDK_WINDOW_XID(root_gdk_)) {
    gdk_window_add_filter(root_gdk_, &X11Shortcuts::filter, this);
  }

  ~X11Shortcuts() override {
    unregister_all();
    gdk_window_remove_filter(root_gdk_, &X11Shortcuts::filter, this);
    g_object_unref(display_);
  }

  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  Status register_shortcut(const ShortcutName& /*name*/, std::string_view text, ShortcutHandler handler) override {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return make_error(accelerator.error());

    const KeyCode keycode = keycode_for(accelerator->key);
    if (keycode == 0) return make_error("the key \"" + accelerator->key + "\" is not on the current keyboard layout");

    unsigned mods = 0;
    if ((accelerator->modifiers & kModControl) != 0) mods |= ControlMask;
    if ((accelerator->modifiers & kModShift) != 0) mods |= ShiftMask;
    if ((accelerator->modifiers & kModAlt) != 0) mods |= modifier_of(xdisplay_, XK_Alt_L, Mod1Mask);
    if ((accelerator->modifiers & kModSuper) != 0) mods |= modifier_of(xdisplay_, XK_Super_L, Mod4Mask);

    // The same client grabbing a combination twice silently replaces its own grab, so our own
    // duplicates ("Ctrl+G" and "Control+G") are caught here rather than by the server.
    for (const auto& grab : grabs_) {
      if (grab->keycode == keycode && grab->mods == mods)
        return make_error("Lumiscribe already uses this key combination");
    }

    auto grab = std::make_unique<Grab>();
    grab->text = std::string(text);
    grab->keycode = keycode;
    grab->mods = mods;
    grab->lock_variants = lock_variants();
    grab->handler = std::move(handler);

    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : grab->lock_variants) {
      XGrabKey(xdisplay_, keycode, mods | variant, root_, False, GrabModeAsync, GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);  // syncs with the server
    if (error != 0) {
      // One variant may have been taken while others succeeded: release ours so nothing half
      // registered stays behind. Ungrabbing never touches another client's grab.
      ungrab(*grab);
      if (error == BadAccess) return make_error("another program already uses this key combination");
      return make_error("the X server refused the key grab: " + x_error_text(xdisplay_, error));
    }
    grabs_.push_back(std::move(grab));
    return ok_status();
  }

  void unregister_all() override {
    for (const auto& grab : grabs_) ungrab(*grab);
    grabs_.clear();
  }

  [[nodiscard]] std::vector<std::string> registered() const override {
    std::vector<std::string> texts;
    texts.reserve(grabs_.size());
    for (const auto& grab : grabs_) texts.push_back(grab->text);
    return texts;
  }

 private:
  struct Grab {
    std::string text;
    KeyCode keycode = 0;
    unsigned mods = 0;
    std::vector<unsigned> lock_variants;
    ShortcutHandler handler;
    bool down = false;
  };

  KeyCode keycode_for(const std::string& key) const {
    if (key_is_positional(key)) {
      if (KeyCode code = keycode_at_position(xdisplay_, key_position_name(key)); code != 0) return code;
    }
    const KeySym keysym = XStringToKeysym(keysym_name(key).c_str());
    return keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
  }

  [[nodiscard]] unsigned num_lock_mask() const { return XkbKeysymToModifiers(xdisplay_, XK_Num_Lock); }

  [[nodiscard]] std::vector<unsigned> lock_variants() const {
    const unsigned num = num_lock_mask();
    std::vector<unsigned> variants{0, LockMask};
    if (num != 0 && num != LockMask) {
      variants.push_back(num);
      variants.push_back(num | LockMask);
    }
    return variants;
  }

  void ungrab(const Grab& grab) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : grab.lock_variants) XUngrabKey(xdisplay_, grab.keycode, grab.mods | variant, root_);
    gdk_x11_display_error_trap_pop_ignored(display_);
    XFlush(xdisplay_);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    const auto* xevent = static_cast<const XEvent*>(native);
    if (xevent->type != KeyPress && xevent->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = xevent->xkey;
    if (key.window != self->root_) return GDK_FILTER_CONTINUE;

    const unsigned held = key.state & kModifierBits & ~(LockMask | self->num_lock_mask());
    for (const auto& grab : self->grabs_) {
      if (grab->keycode != key.keycode) continue;
      ShortcutHandler handler;
      if (xevent->type == KeyPress) {
        if (held != grab->mods) continue;
        // Auto-repeat of a held key arrives as further presses without releases.
        if (!grab->down) handler = grab->handler;
        grab->down = true;
      } else {
        // The modifiers may already be up when the key is released.
        if (!grab->down) continue;
        grab->down = false;
        handler = grab->handler;
      }
      // The handler may register or remove shortcuts; nothing of `grab` is used after this.
      if (handler) handler(xevent->type == KeyPress ? KeyState::pressed : KeyState::released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  GdkWindow* root_gdk_;
  Window root_;
  std::vector<std::unique_ptr<Grab>> grabs_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_x11_shortcuts(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  return std::make_unique<X11Shortcuts>(display);
}

}  // namespace lumiscribe::shell
