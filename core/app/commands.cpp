#include <cmath>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/windows.hpp"

namespace lumiscribe::app {

using nlohmann::json;

namespace {

Reply from_status(const Status& s) { return s ? Reply::json(nullptr) : Reply::failure(s.error()); }

}  // namespace

void register_commands(App& app) {
  Dispatcher& d = app.dispatcher;
  shell::Shell& shell = *app.shell;

  d.add("app_info", RunOn::Main, [](Args&) -> Work {
    return [] { return Reply::json({{"version", kVersion}, {"os", "linux"}}); };
  });
  d.add("screen_permission", RunOn::Main, [](Args&) -> Work { return [] { return Reply::json("not_required"); }; });
  d.add("open_screen_settings", RunOn::Main, [](Args&) -> Work { return [] { return Reply::json(nullptr); }; });

  d.add("open_main", RunOn::Main, [&shell](Args& a) -> Work {
    auto route = a.string("route");
    return [&shell, route] { return from_status(show_main(shell, route)); };
  });
  d.add("show_panel", RunOn::Main, [&shell](Args& a) -> Work {
    auto id = a.integer("captureId");
    auto selection = a.rect("selection");
    return [&shell, id, selection] { return from_status(show_panel(shell, id, selection)); };
  });
  d.add("open_collect", RunOn::Main,
        [&shell](Args&) -> Work { return [&shell] { return from_status(open_collect(shell)); }; });
  d.add("open_documents", RunOn::Main,
        [&shell](Args&) -> Work { return [&shell] { return from_status(open_documents(shell)); }; });
  d.add("close_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    return [&shell, label] {
      shell.close(label);
      return Reply::json(nullptr);
    };
  });
  d.add("move_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    auto x = a.number("x");
    auto y = a.number("y");
    return [&shell, label, x, y] {
      shell.set_position(label, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      return Reply::json(nullptr);
    };
  });
  d.add("resize_window", RunOn::Main, [&shell](Args& a) -> Work {
    auto label = a.string("label");
    auto width = a.number("width");
    auto height = a.number("height");
    return [&shell, label, width, height] {
      shell.set_size(label, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
      return Reply::json(nullptr);
    };
  });
}

}  // namespace lumiscribe::app
