#include "shell/shell.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

#include "shell/drag_sketch.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_loop.hpp"
#include "shell/page_rules.hpp"
#include "shell/reload_policy.hpp"

namespace lumiscribe::shell {

using nlohmann::json;

namespace {

// Answers exactly once. If the last holder drops it unanswered (a bug, or a command that
// threw), the page still gets an error instead of a promise that never settles.
class ReplyOnce {
 public:
  explicit ReplyOnce(std::function<void(IpcResponse)> send) : send_(std::move(send)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (!send_) return;
    auto send = std::move(send_);
    post_to_main([send = std::move(send)] { send(IpcResponse::failure("the command gave no answer")); });
  }
  void answer(IpcResponse response) {
    if (!send_) return;
    auto send = std::move(send_);
    send_ = nullptr;
    send(std::move(response));
  }

 private:
  std::function<void(IpcResponse)> send_;
};

IpcReply make_reply(std::function<void(IpcResponse)> send) {
  auto once = std::make_shared<ReplyOnce>(std::move(send));
  return [once](IpcResponse response) { once->answer(std::move(response)); };
}

}  // namespace

Backdrop make_backdrop(const Shot& shot) {
  Backdrop b;
  b.width = static_cast<int>(shot.width);
  b.height = static_cast<int>(shot.height);
  b.bgra.resize(shot.rgba.size());
  const std::uint8_t* in = shot.rgba.data();
  unsigned char* out = b.bgra.data();
  for (size_t i = 0, n = shot.rgba.size(); i + 3 < n; i += 4) {
    out[i] = in[i + 2];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i];
    out[i + 3] = 0xFF;  // a screen is opaque, so no premultiplying is needed
  }
  return b;
}

// The route a prepared window's page loads with: it draws nothing until "window-opened" names
// its real route.
constexpr const char* kStandbyRoute = "/standby";
// How long a window that waits for its page's first screen may stay hidden.
constexpr auto kShowAnywayAfter = std::chrono::seconds(3);
// The cover (the first-screen picture, or the shell's drawing of a drag) stays over the view
// until the page says its own frame is on the screen, or this long at most; a view just mapped
// shows a blank frame of its own first.
constexpr auto kDropPictureAfter = std::chrono::milliseconds(1500);
constexpr auto kDropSketchAfter = std::chrono::seconds(3);
// Once the page says so, the view's next draw carries its frame; should none come, the cover
// goes after this.
constexpr auto kDropPaintedCoverAfter = std::chrono::milliseconds(300);

// The web process's footprint that memory release is measured against: it starts releasing at
// half of it and releases all it can at 70%. Our pages need little; past this the process only
// holds garbage and caches from earlier captures' windows (at 160 MiB it kept 60-90 MiB more after
// ten captures than at 100, with no capture any faster for it).
constexpr guint kWebMemoryLimitMiB = 100;

struct Window {
  Shell::Impl* impl = nullptr;
  std::string label;
  std::uint64_t serial = 0;  // tells a window from a later one under the same label
  GtkWidget* window = nullptr;
  GtkWidget* base = nullptr;   // under the view: the backdrop or paper
  GtkWidget* cover = nullptr;  // over the view, letting input through: the first-screen picture
  WebKitWebView* view = nullptr;
  std::shared_ptr<const Backdrop> backdrop;
  cairo_surface_t* picture = nullptr;
  bool close_hides = false;
  bool page_ready = false;
  std::vector<std::string> pending_scripts;
  std::function<void()> on_escape;
  std::function<void()> on_closed;

  // Showing once the page has drawn its first screen.
  bool awaiting_page = false;
  bool shown = false;
  bool on_screen = false;  // the server has mapped the window (map-event)
  bool focus_when_shown = false;
  bool fullscreen = false;
  bool page_painted = false;  // the page's frame may replace the cover; the view has yet to draw it
  std::uint64_t replaces = 0;

  // The shell's own dim and dragged rectangle over the backdrop, until the page's frame shows the
  // same: the dim's opacity while it is drawn.
  std::optional<double> sketch_dim;
  DragSketch sketch;

  ProcessEnds process_ends;

  // Pointer events held until the page listens; consecutive moves collapse into the last.
  bool hold_input = false;
  std::vector<GdkEvent*> held;

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() {
    for (GdkEvent* e : held) gdk_event_free(e);
    if (picture != nullptr) cairo_surface_destroy(picture);
  }
};

namespace {

GdkRGBA paper_colour(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  GCharPtr theme;
  {
    char* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    theme.reset(name);
  }
  const std::uint32_t rgb =
      pages_are_dark(prefer_dark != FALSE, g_getenv("GTK_THEME"), theme ? theme.get() : "") ? kPaperDark : kPaperLight;
  return GdkRGBA{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0};
}

}  // namespace

struct Shell::Impl {
  ShellOptions options;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  // Made in advance, by the label they will take; not windows of the program until taken.
  std::map<std::string, std::unique_ptr<Window>> prepared;
  WebKitWebView* process_anchor = nullptr;  // first view; later views share its web process
  std::uint64_t next_serial = 1;
  int exit_code = 0;

  ~Impl() {
    for (auto* all : {&windows, &prepared}) {
      for (auto& [label, w] : *all) {
        disconnect(w.get());
        gtk_widget_destroy(w->window);
      }
      all->clear();
    }
    if (context != nullptr) g_object_unref(context);
  }

  Window* find(const std::string& label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  Window* find_serial(std::uint64_t serial) const {
    for (const auto& [label, w] : windows) {
      if (w->serial == serial) return w.get();
    }
    return nullptr;
  }

  Window* find_by_view(WebKitWebView* view) const {
    for (const auto& [label, w] : windows) {
      if (w->view == view) return w.get();
    }
    return nullptr;
  }

  static bool page_is_ours(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_app_uri(uri);
  }

  void deliver(Window* w, const std::string& script) {
    if (!w->page_ready) {
      w->pending_scripts.push_back(script);
      return;
    }
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // An event to the page of the window with this label, or to every window's page.
  void emit(const std::optional<std::string>& label, const std::string& event, const json& payload) {
    const auto script = event_script(event, payload);
    if (!label) {
      for (auto& [name, w] : windows) deliver(w.get(), script);
    } else if (Window* w = find(*label)) {
      deliver(w, script);
    }
  }

  void page_ready(Window* w) {
    w->page_ready = true;
    auto scripts = std::move(w->pending_scripts);
    w->pending_scripts.clear();
    for (const auto& s : scripts) deliver(w, s);
    // The page has drawn its screen and set its listeners in the same task that said it was
    // ready, so input handed over now reaches them.
    auto held = std::move(w->held);
    w->held.clear();
    for (GdkEvent* e : held) {
      gtk_widget_event(GTK_WIDGET(w->view), e);
      gdk_event_free(e);
    }
  }

  // Closes at once: a window that hides on close is hidden, any other destroyed, so its label
  // is free when this returns.
  void close_window(Window* w) {
    if (w->close_hides) {
      gtk_widget_hide(w->window);
      return;
    }
    gtk_widget_destroy(w->window);
  }

  // Closes the window `w` replaces, from the loop: it is on the screen now, or it is closing.
  void close_replaced(Window* w) {
    if (w->replaces == 0) return;
    post_to_main([this, old = std::exchange(w->replaces, 0)] {
      if (Window* replaced = find_serial(old)) close_window(replaced);
    });
  }

  void reveal(Window* w) {
    if (w->shown) return;
    w->shown = true;
    w->awaiting_page = false;
    // The replaced window stays until this one has painted its first frame (on_draw_base): in
    // between, the screen keeps showing it rather than an empty or black rectangle.
    if (w->picture != nullptr || w->sketch_dim) {
      // Shown before the window, so that the first layout already places it.
      gtk_widget_show(w->cover);
      drop_cover_after(w, w->picture != nullptr ? kDropPictureAfter : kDropSketchAfter);
    }
    gtk_widget_show_all(w->window);
    if (w->focus_when_shown) gtk_window_present(GTK_WINDOW(w->window));
    if (w->fullscreen) gtk_window_fullscreen(GTK_WINDOW(w->window));
  }

  // Drops the cover from the loop after `delay`, if the window is still there then.
  void drop_cover_after(Window* w, std::chrono::milliseconds delay) {
    run_after(delay, [this, serial = w->serial] {
      if (Window* now = find_serial(serial)) drop_cover(now);
    });
  }

  static bool has_cover(const Window* w) { return w->picture != nullptr || w->sketch_dim; }

  static void drop_cover(Window* w) {
    w->page_painted = false;
    if (!has_cover(w)) return;
    gtk_widget_hide(w->cover);
    w->sketch_dim.reset();
    if (w->picture != nullptr) cairo_surface_destroy(w->picture);
    w->picture = nullptr;
  }

  // The page's frame is out and may replace the cover: after the view's next draw.
  void cover_may_go(Window* w) {
    if (!w->shown || !has_cover(w) || w->page_painted) return;
    w->page_painted = true;
    drop_cover_after(w, kDropPaintedCoverAfter);
  }

  struct Snapshot {
    Impl* impl;
    std::uint64_t serial;
  };

  static void on_first_screen(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Snapshot> request(static_cast<Snapshot*>(data));
    GError* error = nullptr;
    cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    g_clear_error(&error);
    Window* w = request->impl->find_serial(request->serial);
    if (w == nullptr || w->shown) {
      if (picture != nullptr) cairo_surface_destroy(picture);
      return;
    }
    // Without a picture the window still shows, over its paper colour.
    w->picture = picture;
    request->impl->reveal(w);
  }

  // The page has drawn its first screen while hidden: show a picture of it over the view, so
  // the window's very first frame on the screen is the page's.
  void first_screen_ready(Window* w) {
    if (!w->awaiting_page) return;
    w->awaiting_page = false;
    webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &Impl::on_first_screen, new Snapshot{this, w->serial});
  }

  // Event routing that pages ask for; everything else goes to the application.
  void dispatch(Window* from, IpcRequest request, IpcReply reply) {
    const auto& cmd = request.command;
    if (cmd == "event:ready") {
      page_ready(from);
      reply(IpcResponse::json(nullptr));
      return;
    }
    if (cmd == "window:ready") {
      first_screen_ready(from);
      reply(IpcResponse::json(nullptr));
      return;
    }
    if (cmd == "window:drawn") {
      // The page's frame is out, showing this selection: the shell's sketch may give way to it.
      auto drawn = parse_page_drawn(request.args);
      if (!drawn) {
        reply(IpcResponse::failure(drawn.error()));
        return;
      }
      const bool caught_up = !from->sketch_dim || page_caught_up(from->sketch, *drawn);
      if (caught_up) cover_may_go(from);
      reply(IpcResponse::json(caught_up));
      return;
    }
    if (cmd == "window:painted") {
      // The page's frame reaches the view a moment after the page has painted it: the picture
      // goes once the view has drawn again (on_draw_view), or after a short while at most.
      if (from->picture != nullptr) cover_may_go(from);
      reply(IpcResponse::json(nullptr));
      return;
    }
    if (cmd == "event:emit" || cmd == "event:emit_to") {
      auto event = parse_event_request(cmd, request.args);
      if (!event) {
        reply(IpcResponse::failure(event.error()));
        return;
      }
      emit(event->label, event->event, event->payload);
      reply(IpcResponse::json(nullptr));
      return;
    }
    if (cmd == "window:start_drag") {
      // Frameless windows move when their page's drag region is pressed.
      start_drag(from);
      reply(IpcResponse::json(nullptr));
      return;
    }
    if (!options.handler) {
      reply(IpcResponse::failure("command " + cmd + " not found"));
      return;
    }
    options.handler(std::move(request), std::move(reply));
  }

  static void start_drag(Window* w) {
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
  }

  // ---- GTK / WebKit callbacks ----

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<Window*>(data);
    webkit_script_message_reply_ref(reply);
    JSCContext* js = jsc_value_get_context(message);
    g_object_ref(js);
    auto send = [reply, js](IpcResponse response) {
      if (response.kind == IpcResponse::Kind::Error) {
        webkit_script_message_reply_return_error_message(reply, response.error.c_str());
      } else if (response.kind == IpcResponse::Kind::Bytes) {
        webkit_script_message_reply_return_error_message(reply, "binary answers travel over the byte channel");
      } else {
        JSCValue* value = nullptr;
        if (response.kind == IpcResponse::Kind::Text) {
          GBytes* bytes = g_bytes_new_static(response.bytes.data(), response.bytes.size());
          value = jsc_value_new_string_from_bytes(js, bytes);
          g_bytes_unref(bytes);
        } else {
          value = jsc_value_new_from_json(js, ipc_answer_text(response.value).c_str());
        }
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    IpcReply answer = make_reply(std::move(send));

    if (!page_is_ours(w->view)) {
      answer(IpcResponse::failure("IPC is only available to the application's own pages"));
      return TRUE;
    }
    GCharPtr text(jsc_value_to_json(message, 0));
    auto parsed = parse_ipc_message(text ? text.get() : "null");
    if (!parsed) {
      answer(IpcResponse::failure(parsed.error()));
      return TRUE;
    }
    IpcRequest request;
    request.window = w->label;
    request.command = std::move(parsed->command);
    request.args = std::move(parsed->args);
    w->impl->dispatch(w, std::move(request), std::move(answer));
    return TRUE;
  }

  static void finish_scheme(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                            const std::string& body, const std::string& csp) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  void serve_asset(WebKitURISchemeRequest* request, const std::string& path) {
    GError* error = nullptr;
    GBytesPtr data(
        g_resources_lookup_data((options.resource_prefix + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error));
    if (!data) {
      g_clear_error(&error);
      finish_scheme(request, 404, "text/plain; charset=utf-8", "not found", "");
      return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(data.get(), &size));
    finish_scheme(request, 200, mime_type_for(path), std::string(bytes, size), options.content_security_policy);
  }

  void serve_ipc(WebKitURISchemeRequest* request, const std::string& command) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* w = view != nullptr ? find_by_view(view) : nullptr;
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    auto refused = check_ipc_caller(w != nullptr, page != nullptr ? page : "",
                                    origin != nullptr ? std::optional<std::string_view>(origin) : std::nullopt,
                                    method != nullptr ? method : "");
    if (refused) {
      finish_scheme(request, refused->status, "text/plain; charset=utf-8", refused->message, "");
      return;
    }
    IpcRequest ipc;
    ipc.window = w->label;  // NOLINT(clang-analyzer-core.NonNullParamChecker): refused above without a window
    ipc.command = command;
    ipc.raw = true;
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buffer[65536];
      while (true) {
        gssize got = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        ipc.body.append(buffer, static_cast<size_t>(got));
      }
      g_object_unref(body);
    }
    g_object_ref(request);
    auto send = [request](IpcResponse response) {
      switch (response.kind) {
        case IpcResponse::Kind::Error:
          finish_scheme(request, 500, "text/plain; charset=utf-8", response.error, "");
          break;
        case IpcResponse::Kind::Bytes:
          finish_scheme(request, 200, response.content_type, response.bytes, "");
          break;
        case IpcResponse::Kind::Json:
          finish_scheme(request, 200, "application/json", ipc_answer_text(response.value), "");
          break;
        case IpcResponse::Kind::Text:  // the same string the JSON channel hands over
          finish_scheme(request, 200, "application/json", ipc_answer_text(nlohmann::json(response.bytes)), "");
          break;
      }
      g_object_unref(request);
    };
    dispatch(w, std::move(ipc), make_reply(std::move(send)));
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    auto target =
        route_scheme_request(webkit_uri_scheme_request_get_uri(request), webkit_uri_scheme_request_get_path(request));
    switch (target.kind) {
      case SchemeTarget::Kind::Ipc:
        impl->serve_ipc(request, target.name);
        return;
      case SchemeTarget::Kind::Asset:
        impl->serve_asset(request, target.name);
        return;
      case SchemeTarget::Kind::NotFound:
        finish_scheme(request, 404, "text/plain; charset=utf-8", "not found", "");
        return;
    }
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    switch (decide_navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                              link && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0)) {
      case Navigation::Allow:
        return FALSE;
      case Navigation::OpenOutside:
        if (impl->options.open_external) impl->options.open_external(uri);
        break;
      case Navigation::Refuse:
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<Window*>(data)->page_ready = false;
  }

  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!reload_after_end(w->process_ends, std::chrono::steady_clock::now())) {
      g_warning("web process of window %s keeps ending; not loading it again", w->label.c_str());
      return;
    }
    g_warning("web process of window %s ended; reloading", w->label.c_str());
    webkit_web_view_reload(view);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->options.automation_window) return nullptr;
    Window* w = impl->find(impl->options.automation_window());
    return w != nullptr ? w->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Lumiscribe");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_create_view), data);
  }

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event->keyval != GDK_KEY_Escape || !w->on_escape) return FALSE;
    // Run from the loop: the handler may close this very window.
    post_to_main(w->on_escape);
    return TRUE;
  }

  static gboolean on_pointer(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->sketch_dim) follow_sketch(w, event);
    if (!w->hold_input || w->page_ready) return FALSE;
    const bool move = gdk_event_get_event_type(event) == GDK_MOTION_NOTIFY;
    if (move && !w->held.empty() && gdk_event_get_event_type(w->held.back()) == GDK_MOTION_NOTIFY) {
      gdk_event_free(w->held.back());
      w->held.back() = gdk_event_copy(event);
    } else {
      w->held.push_back(gdk_event_copy(event));
    }
    return TRUE;
  }

  // The frozen screen, or the page's paper colour.
  static void paint_base(const Window* w, GtkWidget* widget, cairo_t* cr) {
    if (w->backdrop) {
      const Backdrop& b = *w->backdrop;
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          const_cast<unsigned char*>(b.bgra.data()), CAIRO_FORMAT_ARGB32, b.width, b.height, b.width * 4);  // NOLINT
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_paint(cr);
      cairo_surface_destroy(surface);
    } else {
      GdkRGBA paper = paper_colour(widget);
      gdk_cairo_set_source_rgba(cr, &paper);
      cairo_paint(cr);
    }
  }

  static gboolean on_draw_base(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Closed from the loop, once a frame drawn after the server mapped this window has gone out.
    if (w->on_screen) w->impl->close_replaced(w);
    paint_base(w, widget, cr);
    return FALSE;
  }

  // The backdrop dimmed but for the dragged rectangle, which has a thin light outline: as the
  // page draws it, so that nothing moves when the page's frame replaces this one.
  static void paint_sketch(const Window* w, GtkWidget* widget, cairo_t* cr) {
    paint_base(w, widget, cr);
    const auto rect = sketch_rect(w->sketch);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (rect) cairo_rectangle(cr, rect->x, rect->y, rect->w, rect->h);
    cairo_set_source_rgba(cr, 0, 0, 0, *w->sketch_dim);
    cairo_fill(cr);
    if (rect) {
      // Just outside the rectangle, one pixel wide.
      cairo_rectangle(cr, rect->x - 0.5, rect->y - 0.5, rect->w + 1, rect->h + 1);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  }

  // Follows the primary button over the view (the page gets every event as well) and redraws
  // what changed: the old and the new rectangle with their outlines.
  static void follow_sketch(Window* w, GdkEvent* event) {
    double x = 0;
    double y = 0;
    if (gdk_event_get_coords(event, &x, &y) == FALSE) return;
    const auto before = sketch_rect(w->sketch);
    guint button = 0;
    gdk_event_get_button(event, &button);
    switch (gdk_event_get_event_type(event)) {
      case GDK_BUTTON_PRESS:
        if (button == 1) sketch_press(w->sketch, x, y);
        break;
      case GDK_MOTION_NOTIFY:
        sketch_move(w->sketch, x, y);
        break;
      case GDK_BUTTON_RELEASE:
        if (button == 1) sketch_release(w->sketch, x, y);
        break;
      default:
        return;
    }
    const auto after = sketch_rect(w->sketch);
    for (const auto& r : {before, after}) {
      if (!r) continue;
      gtk_widget_queue_draw_area(w->cover, static_cast<int>(r->x) - 2, static_cast<int>(r->y) - 2,
                                 static_cast<int>(r->w) + 5, static_cast<int>(r->h) + 5);
    }
  }

  static gboolean on_draw_view(GtkWidget*, cairo_t*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->page_painted && has_cover(w)) {
      w->page_painted = false;
      // After this frame, which draws the view's content under the cover, not within it.
      w->impl->drop_cover_after(w, std::chrono::milliseconds(0));
    }
    return FALSE;
  }

  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->on_screen = true;
    gtk_widget_queue_draw(w->base);
    return FALSE;
  }

  static gboolean on_draw_cover(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->sketch_dim) {
      paint_sketch(w, widget, cr);
    } else if (w->picture != nullptr) {
      cairo_set_source_surface(cr, w->picture, 0, 0);
      cairo_paint(cr);
    }
    return FALSE;
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->close_hides) {
      gtk_widget_hide(widget);
      return TRUE;
    }
    return FALSE;
  }

  static void disconnect(Window* w) {
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->base, w);
    g_signal_handlers_disconnect_by_data(w->cover, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = w->impl;
    // The view outlives this signal by a moment; nothing may call back into the freed record.
    disconnect(w);
    impl->close_replaced(w);
    if (w->on_closed) post_to_main(w->on_closed);
    for (auto* all : {&impl->windows, &impl->prepared}) {
      auto it = all->find(w->label);
      if (it != all->end() && it->second.get() == w) {
        all->erase(it);  // frees w
        return;
      }
    }
  }

  // A window with its web view, loading `route`, not yet shown and not yet in any table.
  Result<std::unique_ptr<Window>> make_window(const WindowSpec& spec, const std::string& route);
  static void configure(Window* w, const WindowSpec& spec, bool sizes_only);
};

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;

Result<std::unique_ptr<Shell>> Shell::create(ShellOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // Pages are painted by the CPU and only composited with GL. Our pages are small and mostly
  // still: where GL is a software renderer, a new window's first frame comes about a fifth sooner
  // and the web process holds some 17 MiB less. Set before the web process starts, which reads
  // it; a value the user set wins.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // Each capture's overlay and panel pages leave garbage in the shared web process that it
  // would otherwise keep for good; past a modest footprint it releases what it can.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMiB);
  // The strict threshold first: the conservative one must stay below it, and the default strict
  // one is lower than ours.
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.7);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  impl->context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  if (impl->context == nullptr) return make_error("cannot create the web context");
  webkit_web_context_set_cache_model(impl->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered secure and CORS-enabled, but not local: WebKit refuses module scripts from
  // local schemes.
  webkit_web_context_register_uri_scheme(impl->context, kScheme, &Impl::on_scheme_request, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (impl->options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl.get());
  }
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Result<std::unique_ptr<Window>> Shell::Impl::make_window(const WindowSpec& spec, const std::string& route) {
  const std::string& label = spec.label;
  auto w = std::make_unique<Window>();
  w->impl = this;
  w->label = label;
  w->serial = next_serial++;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Pressing a page element marked data-drag-region (but not a control inside it) moves the
  // window, which has no title bar of its own.
  static constexpr const char* kDragScript = R"JS(
document.addEventListener("mousedown", (event) => {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const target = event.target;
  if (!target.closest("[data-drag-region]")) return;
  if (target.closest("button, a, input, textarea, select, [role=button], [role=tab], [contenteditable], [data-no-drag]")) return;
  event.preventDefault();
  window.webkit.messageHandlers.lumiscribe.postMessage({ cmd: "window:start_drag", args: {} });
}, true);
)JS";
  WebKitUserScript* drag = webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, drag);
  webkit_user_script_unref(drag);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "lumiscribe", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::lumiscribe", G_CALLBACK(&Impl::on_message), w.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("LUMISCRIBE_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("LUMISCRIBE_WEB_CONSOLE") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // An opaque page is drawn straight into the window, without compositing: the web process
  // renders and presents it without GL, and a window such as the timeline costs some 45 MiB
  // less. See-through pages are composited, which their transparency needs.
  if (!spec.transparent && !spec.backdrop) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Views share the first view's web process: a new window paints several times sooner and
  // costs far less memory; every page is our own, so isolation between them buys nothing.
  GObject* view_object = nullptr;
  if (process_anchor != nullptr) {
    view_object =
        G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", process_anchor, "user-content-manager", ucm,
                              "settings", settings, "is-controlled-by-automation", options.automation, nullptr));
  } else {
    view_object =
        G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, "settings",
                              settings, "is-controlled-by-automation", options.automation, nullptr));
  }
  g_object_unref(settings);
  g_object_unref(ucm);
  if (view_object == nullptr) return make_error("cannot create the web view for " + label);
  w->view = WEBKIT_WEB_VIEW(view_object);
  if (process_anchor == nullptr) {
    process_anchor = w->view;
    g_object_add_weak_pointer(G_OBJECT(w->view), reinterpret_cast<gpointer*>(&process_anchor));  // NOLINT
  }

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Impl::on_process_terminated), w.get());
  g_signal_connect_after(w->view, "draw", G_CALLBACK(&Impl::on_draw_view), w.get());
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"}) {
    g_signal_connect(w->view, signal, G_CALLBACK(&Impl::on_pointer), w.get());
  }

  // The view lies over a native layer that shows something from the first frame on: the
  // frozen screen or the page's paper colour. A window shown once its page has drawn is covered
  // by a picture of that screen until the view's own first frame is on the screen.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = window;
  GtkWidget* layers = gtk_overlay_new();
  w->base = gtk_drawing_area_new();
  g_signal_connect(w->base, "draw", G_CALLBACK(&Impl::on_draw_base), w.get());
  gtk_container_add(GTK_CONTAINER(layers), w->base);
  gtk_overlay_add_overlay(GTK_OVERLAY(layers), GTK_WIDGET(w->view));
  // Windowless, so that input passes through it to the view: a widget with a window of its own
  // would take the pointer even as a pass-through overlay.
  w->cover = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_signal_connect(w->cover, "draw", G_CALLBACK(&Impl::on_draw_cover), w.get());
  gtk_overlay_add_overlay(GTK_OVERLAY(layers), w->cover);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(layers), w->cover, TRUE);
  gtk_widget_set_no_show_all(w->cover, TRUE);
  gtk_container_add(GTK_CONTAINER(window), layers);
  gtk_widget_show(w->base);
  gtk_widget_show(GTK_WIDGET(w->view));
  gtk_widget_show(layers);

  g_signal_connect(window, "key-press-event", G_CALLBACK(&Impl::on_key_press), w.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), w.get());
  g_signal_connect(window, "map-event", G_CALLBACK(&Impl::on_map_event), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), w.get());

  std::string uri = std::string(kOrigin) + "/index.html#" + route;
  webkit_web_view_load_uri(w->view, uri.c_str());
  return w;
}

void Shell::Impl::configure(Window* w, const WindowSpec& spec, bool sizes_only) {
  auto* window = GTK_WINDOW(w->window);
  if (spec.width && spec.height) {
    gtk_window_set_default_size(window, *spec.width, *spec.height);
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), *spec.width, *spec.height);
  }
  if (spec.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (spec.x && spec.y) {
    gtk_window_move(window, *spec.x, *spec.y);
  }
  if (spec.transparent || spec.backdrop) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  } else {
    GdkRGBA paper = paper_colour(w->window);
    webkit_web_view_set_background_color(w->view, &paper);
  }
  if (sizes_only) return;

  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_role(window, spec.label.c_str());
  gtk_window_set_decorated(window, spec.decorated);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focused);
  gtk_window_set_resizable(window, spec.resizable);
  if (spec.min_width && spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = *spec.min_width;
    hints.min_height = *spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.fullscreen) gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  w->backdrop = spec.backdrop;
  w->close_hides = spec.close_hides;
  w->on_escape = spec.on_escape;
  w->on_closed = spec.on_closed;
  w->hold_input = spec.hold_input_until_ready;
  if (spec.backdrop) w->sketch_dim = spec.sketch_dim;
  w->focus_when_shown = spec.focused;
  w->fullscreen = spec.fullscreen;
  if (!spec.replaces.empty()) {
    if (Window* old = w->impl->find(spec.replaces)) w->replaces = old->serial;
  }
}

Status Shell::prepare_window(const WindowSpec& spec) {
  if (impl_->prepared.count(spec.label) != 0) return ok_status();
  auto made = impl_->make_window(spec, kStandbyRoute);
  if (!made) return make_error(made.error());
  std::unique_ptr<Window> w = std::move(made).value();
  Impl::configure(w.get(), spec, true);
  // Realised but never mapped: the page loads and runs, and waits.
  gtk_widget_realize(w->window);
  impl_->prepared.emplace(spec.label, std::move(w));
  return ok_status();
}

bool Shell::has_prepared(const std::string& label) const { return impl_->prepared.count(label) != 0; }

Status Shell::create_window(const WindowSpec& spec) {
  if (impl_->find(spec.label) != nullptr) return make_error("a window labelled " + spec.label + " already exists");
  std::unique_ptr<Window> w;
  bool taken_over = false;
  if (auto it = impl_->prepared.find(spec.label); it != impl_->prepared.end()) {
    w = std::move(it->second);
    impl_->prepared.erase(it);
    taken_over = true;
  } else {
    auto made = impl_->make_window(spec, spec.route);
    if (!made) return make_error(made.error());
    w = std::move(made).value();
  }
  Impl::configure(w.get(), spec, false);
  Window* raw = w.get();
  impl_->windows.emplace(spec.label, std::move(w));
  // Ahead of any input to the shown window: the page takes its route before its first event.
  if (taken_over) impl_->deliver(raw, event_script("window-opened", spec.route));

  if (spec.show_when_ready) {
    raw->awaiting_page = true;
    gtk_widget_realize(raw->window);
    run_after(kShowAnywayAfter, [impl = impl_.get(), serial = raw->serial] {
      if (Window* late = impl->find_serial(serial); late != nullptr && !late->shown) impl->reveal(late);
    });
  } else if (spec.visible) {
    impl_->reveal(raw);
  } else {
    gtk_widget_realize(raw->window);
  }
  return ok_status();
}

bool Shell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

namespace {
Error no_window(const std::string& label) { return make_error("window not found: " + label); }
}  // namespace

Status Shell::show(const std::string& label) {
  Window* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  if (w->awaiting_page) return ok_status();  // it shows itself once its page has drawn
  gtk_widget_show_all(w->window);
  return ok_status();
}

Status Shell::hide(const std::string& label) {
  Window* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  gtk_widget_hide(w->window);
  return ok_status();
}

Status Shell::unminimize(const std::string& label) {
  Window* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  if (!w->awaiting_page) gtk_window_deiconify(GTK_WINDOW(w->window));
  return ok_status();
}

Status Shell::focus(const std::string& label) {
  Window* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  if (w->awaiting_page) {
    w->focus_when_shown = true;  // presenting it now would map it unpainted
    return ok_status();
  }
  gtk_window_present(GTK_WINDOW(w->window));
  return ok_status();
}

void Shell::close(const std::string& label) {
  // Destroyed synchronously, so a new window can take the label right away.
  if (Window* w = impl_->find(label)) impl_->close_window(w);
}

void Shell::set_position(const std::string& label, int x, int y) {
  if (Window* w = impl_->find(label)) gtk_window_move(GTK_WINDOW(w->window), x, y);
}

void Shell::set_size(const std::string& label, int width, int height) {
  if (Window* w = impl_->find(label)) gtk_window_resize(GTK_WINDOW(w->window), width, height);
}

Result<WindowGeometry> Shell::geometry(const std::string& label) const {
  Window* w = impl_->find(label);
  if (w == nullptr) return no_window(label);
  WindowGeometry g;
  g.scale = gtk_widget_get_scale_factor(w->window);
  gtk_window_get_position(GTK_WINDOW(w->window), &g.x, &g.y);
  gtk_window_get_size(GTK_WINDOW(w->window), &g.width, &g.height);
  return g;
}

void Shell::sync_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

Result<std::optional<MonitorGeometry>> Shell::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return make_error("no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::optional<MonitorGeometry>{};
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  MonitorGeometry m;
  m.scale = gdk_monitor_get_scale_factor(monitor);
  m.x = r.x;
  m.y = r.y;
  m.width = r.width;
  m.height = r.height;
  return std::optional<MonitorGeometry>(m);
}

void Shell::emit(const std::string& event, const nlohmann::json& payload) { impl_->emit(std::nullopt, event, payload); }

void Shell::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  impl_->emit(label, event, payload);
}

void Shell::exit(int code) {
  impl_->exit_code = code;
  gtk_main_quit();
}

int Shell::run() {
  gtk_main();
  return impl_->exit_code;
}

}  // namespace lumiscribe::shell
