#include "app/app.hpp"

#include <chrono>
#include <cstdio>
#include <span>

#include "app/capture_session.hpp"
#include "app/config.hpp"
#include "app/windows.hpp"
#include "shell/main_loop.hpp"
#include "shell/opener.hpp"
#include "shell/screen/screen.hpp"
#include "shell/single_instance.hpp"
#include "system/paths.hpp"
#include "web/policy.hpp"

namespace lumiscribe::app {

std::vector<shell::Migration> migrations() {
  struct Entry {
    int version;
    const char* description;
    const char* file;
  };
  static constexpr Entry kEntries[] = {
      {1, "init", "0001_init.sql"},
      {2, "pinned", "0002_pinned.sql"},
      {3, "documents and cleaners", "0003_documents_and_cleaners.sql"},
  };
  std::vector<shell::Migration> out;
  for (const auto& e : kEntries) {
    auto sql = shell::resource(std::string("/app/lumiscribe/migrations/") + e.file);
    if (!sql) continue;  // the bridge then reports the missing version when it opens
    out.push_back({e.version, e.description, std::move(*sql)});
  }
  return out;
}

std::filesystem::path program_file() { return system::companion_program("lumiscribe"); }

void handle_request(App& app, const std::string& request) {
  if (!app.shell) return;  // still starting: nothing to act with yet
  if (request == "capture") {
    start_capture(app.actions, "single");
  } else if (request == "collect") {
    collect_pressed(app.actions);
  } else if (request == "show") {
    (void)app.actions.show_main("timeline");
  }
}

int run(const Options& options) {
  // Process-wide state: deliberately never destroyed, since worker threads (a download, a
  // model run) may still hold references when the loop ends. Held by a static, so it stays
  // reachable on every way out.
  static App* const process_app = new App();
  App& app = *process_app;

  // A second start hands its request to the running program, so `lumiscribe --capture` can be
  // bound to a key where the desktop offers programs no global shortcuts. A WebDriver session
  // needs a program of its own, so automation neither asks nor answers.
  if (!options.automation) {
    auto role = shell::claim_instance(system::kAppIdentifier, options.request,
                                      [&app](const std::string& request) { handle_request(app, request); });
    if (role && *role == shell::InstanceRole::kForwarded) return 0;
    if (!role) std::fprintf(stderr, "Lumiscribe runs without a single-instance guard: %s\n", role.error().c_str());
  }

  if (auto display = shell::open_display(system::kAppIdentifier, kProductName); !display) {
    std::fprintf(stderr, "error while building Lumiscribe: %s\n", display.error().c_str());
    return 1;
  }
  // 1. The SQL bridge with its migrations (nothing is opened until a page loads it).
  app.sql = std::make_unique<shell::SqlBridge>(system::config_dir(),
                                               std::vector<shell::DatabaseRegistration>{{kDatabaseUrl, migrations()}});

  shell::ShellOptions shell_options;
  shell_options.content_security_policy = web::kContentSecurityPolicy;
  shell_options.automation = options.automation;
  shell_options.resource_prefix = "/app/lumiscribe/ui";
  shell_options.open_external = [](const std::string& url) {
    if (auto s = shell::open_url(url); !s) shell::log_warning(s.error());
  };
  shell_options.automation_window = [&app] {
    (void)show_main(*app.shell, "timeline");
    return std::string("main");
  };
  shell_options.handler = [&app](shell::IpcRequest request, shell::IpcReply reply) {
    app.dispatcher.dispatch(std::move(request), std::move(reply));
  };
  auto shell = shell::Shell::create(std::move(shell_options));
  if (!shell) {
    std::fprintf(stderr, "error while building Lumiscribe: %s\n", shell.error().c_str());
    return 1;
  }
  app.shell = std::move(*shell);

  // The global-shortcut service starts empty; the engine page registers the shortcuts.
  app.hotkeys = shell::create_global_shortcuts();
  follow_desktop_changes(*app.hotkeys, app.tray);
  shell::Shell& sh = *app.shell;
  app.actions.begin_capture = [&app](const std::string& mode, std::function<void(Status)> done) {
    begin_capture(*app.shell, app.capture, mode, std::move(done));
  };
  app.actions.report_capture_error = [&sh](const std::string& message) { report_capture_error(sh, message); };
  app.actions.window_exists = [&sh](const std::string& label) { return sh.has_window(label); };
  app.actions.emit_to = [&sh](const std::string& label, const std::string& event, const nlohmann::json& payload) {
    sh.emit_to(label, event, payload);
  };
  app.actions.open_collect = [&sh] { return open_collect(sh); };
  app.actions.open_documents = [&sh] { return open_documents(sh); };
  app.actions.show_main = [&sh](const std::string& route) { return show_main(sh, route); };
  app.actions.quit = [&sh](int code) { sh.exit(code); };

  register_services(app);
  register_commands(app);

  // Setup: the tray first, then the hidden engine window.
  Status tray = make_error("the tray icon is missing from the program");
  if (const auto icon = shell::resource("/app/lumiscribe/icons/tray.png")) {
    const std::string& png = *icon;
    tray = setup_tray(app.tray, app.actions,
                      std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()));  // NOLINT: same bytes
  }
  if (!tray) {
    std::fprintf(stderr, "error while building Lumiscribe: %s\n", tray.error().c_str());
    return 1;
  }

  // The engine page registers the shortcuts and decides what to open at start.
  if (auto s = app.shell->create_window(engine_window_spec()); !s) {
    std::fprintf(stderr, "error while building Lumiscribe: %s\n", s.error().c_str());
    return 1;
  }

  // Once start-up has settled, read the screen once and drop the pixels, so the first real
  // capture freezes the screen as fast as later ones, and make the overlay and the result panel
  // ahead of time, one after the other, so that a capture only has to show them.
  shell::run_after(std::chrono::seconds(2), [&sh] { prepare_overlay(sh); });
  shell::run_after(std::chrono::seconds(3), [] { screen::warm_up(); });
  shell::run_after(std::chrono::seconds(4), [&sh] { prepare_panel(sh); });

  // The first start may carry a request too (a desktop shortcut pressed while nothing ran).
  if (!options.request.empty()) {
    shell::post_to_main([&app, request = options.request] { handle_request(app, request); });
  }

  // Closing windows never ends the loop; only an explicit exit with a code does.
  return app.shell->run();
}

}  // namespace lumiscribe::app
