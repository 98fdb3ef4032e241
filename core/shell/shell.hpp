#pragma once
// The application shell: GTK windows with one web view each, all on one web context,
// serving the embedded page from the app's own origin and carrying the IPC channel.
//
// Everything here runs on the main thread. Replies to IPC requests may be given later, but
// always on the main thread (see post_to_main in shell/main_loop.hpp).

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc.hpp"
#include "system/result.hpp"
#include "system/vocabulary.hpp"

namespace lumiscribe::shell {

// A picture painted natively under a transparent page: the frozen screen appears the moment
// the window maps, long before a web view could paint it.
struct Backdrop {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bgra;  // cairo's ARGB32 on little-endian, opaque, stride width * 4
};

struct WindowSpec {
  std::string label;
  std::string route;  // the fragment after "index.html#", e.g. "/engine"
  std::string title;
  std::optional<int> width, height;  // inner size, logical pixels
  std::optional<int> min_width, min_height;
  std::optional<int> x, y;  // logical pixels on the desktop
  bool centered = false;
  bool decorated = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focused = true;
  bool visible = true;
  // The page is see-through where it draws nothing. The window itself stays opaque: under it
  // lies the backdrop, or the theme's paper colour.
  bool transparent = false;
  bool close_hides = false;  // a close request hides the window instead of destroying it
  bool fullscreen = false;   // covers its monitor exactly, above panels and docks
  std::shared_ptr<const Backdrop> backdrop;
  // Escape pressed in the window, even before its page has loaded and can hear it. Runs from
  // the main loop, not inside the window's own key handler, so it may close the window.
  std::function<void()> on_escape;
  // Pointer presses, moves and releases made before the page has loaded are held and handed
  // to it once it listens, so a drag begun at once is not lost.
  bool hold_input_until_ready = false;
  // Over the backdrop the shell dims the screen by this much (0 to 1) and draws the rectangle the
  // primary button spans, from the window's first frame until the page says its frame shows the
  // same selection ("window:drawn"): a drag is seen the moment it starts, however long the page
  // takes to draw. Unset, or without a backdrop: nothing is drawn.
  std::optional<double> sketch_dim;
  // Mapped only once its page has drawn its first screen (the page sends "window:ready"), and
  // covered by a picture of that screen until the page's own frame is on the screen (it sends
  // "window:painted"). A page that never says it is ready is shown after a few seconds.
  bool show_when_ready = false;
  // A window to close once this one has painted its first frame on the screen (or is closed
  // itself); the one carrying that label now, not a later window under the same label.
  std::string replaces;
  // After the window is gone; runs from the main loop.
  std::function<void()> on_closed;
};

// A shot converted for painting under a page.
Backdrop make_backdrop(const Shot& shot);

struct WindowGeometry {
  double scale = 1;
  int x = 0, y = 0;           // outer position, logical pixels
  int width = 0, height = 0;  // inner size, logical pixels
};

struct MonitorGeometry {
  double scale = 1;
  int x = 0, y = 0, width = 0, height = 0;  // logical pixels
};

struct ShellOptions {
  std::string content_security_policy;
  bool automation = false;
  IpcHandler handler;
  // Embedded page files under this GResource prefix, e.g. "/app/lumiscribe/ui".
  std::string resource_prefix;
  // Opens a URL with the desktop's default handler (links leaving the page).
  std::function<void(const std::string&)> open_external;
  // Automation only: opens the window a WebDriver session starts in and answers its label.
  std::function<std::string()> automation_window;
};

class Shell {
 public:
  // open_display (shell/main_loop.hpp) must have succeeded.
  static Result<std::unique_ptr<Shell>> create(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Fails when the label is taken: close it first. A window prepared for the label is taken
  // over: its page, already loaded, is sent "window-opened" with the route, and only showing
  // it is left.
  Status create_window(const WindowSpec& spec);
  // Makes a window for the label in advance: hidden, under no label yet, its page loaded and
  // waiting for its route. One per label; only the label, size, position and transparency
  // are used now, the rest is applied when create_window takes it over.
  Status prepare_window(const WindowSpec& spec);
  [[nodiscard]] bool has_prepared(const std::string& label) const;
  [[nodiscard]] bool has_window(const std::string& label) const;
  Status show(const std::string& label);
  Status hide(const std::string& label);
  Status unminimize(const std::string& label);
  Status focus(const std::string& label);
  // A close request: windows with close_hides are hidden, others destroyed at once, so the
  // label is free for a new window when this returns.
  void close(const std::string& label);
  void set_position(const std::string& label, int x, int y);
  void set_size(const std::string& label, int width, int height);
  [[nodiscard]] Result<WindowGeometry> geometry(const std::string& label) const;
  // Waits until the display server has handled every request so far: a window just closed is
  // off the screen before the next grab.
  void sync_display();

  // The primary monitor, or nothing when the display reports none.
  [[nodiscard]] Result<std::optional<MonitorGeometry>> primary_monitor() const;

  // Events to pages. Queued per window until its page has said it is ready.
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

  // Ends run() with this code.
  void exit(int code);
  int run();

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumiscribe::shell
