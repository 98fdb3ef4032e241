#pragma once
// AppActions that record each call as one line ("begin_capture single"), with switches to make
// the window operations fail or the collect window exist. The windows themselves are tested
// where they are built.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shortcuts.hpp"
#include "app/tray_menu.hpp"

namespace lumiscribe::testing {

struct RecordingApp {
  std::vector<std::string> calls;
  std::string capture_error;    // begin_capture fails with this when not empty
  std::string documents_error;  // open_documents fails with this when not empty
  std::string main_error;       // show_main fails with this when not empty
  std::string collect_error;    // open_collect fails with this when not empty
  bool collect_open = false;

  app::AppActions actions() {
    app::AppActions a;
    a.begin_capture = [this](const std::string& mode, const std::function<void(Status)>& done) {
      calls.push_back("begin_capture " + mode);
      done(capture_error.empty() ? ok_status() : Status(make_error(capture_error)));
    };
    a.report_capture_error = [this](const std::string& message) { calls.push_back("report_capture_error " + message); };
    a.window_exists = [this](const std::string& label) { return label == "collect" && collect_open; };
    a.emit_to = [this](const std::string& label, const std::string& event, const nlohmann::json& payload) {
      calls.push_back("emit_to " + label + " " + event + " " + payload.dump());
    };
    a.open_collect = [this]() -> Status {
      calls.push_back("open_collect");
      if (!collect_error.empty()) return make_error(collect_error);
      collect_open = true;
      return ok_status();
    };
    a.open_documents = [this]() -> Status {
      calls.push_back("open_documents");
      if (!documents_error.empty()) return make_error(documents_error);
      return ok_status();
    };
    a.show_main = [this](const std::string& route) -> Status {
      calls.push_back("show_main " + route);
      if (!main_error.empty()) return make_error(main_error);
      return ok_status();
    };
    a.quit = [this](int code) { calls.push_back("quit " + std::to_string(code)); };
    return a;
  }
};

// X11 answers set_shortcuts before it returns.
inline std::vector<lumiscribe::app::ShortcutConflict> set_now(shell::GlobalShortcuts& service, app::TrayState& tray,
                                                              const app::AppActions& actions,
                                                              const std::string& capture, const std::string& collect) {
  std::optional<std::vector<app::ShortcutConflict>> answer;
  app::set_shortcuts(service, tray, actions, capture, collect,
                     [&answer](std::vector<app::ShortcutConflict> conflicts) { answer = std::move(conflicts); });
  EXPECT_TRUE(answer.has_value()) << "set_shortcuts did not answer at once";
  return answer.value_or(std::vector<app::ShortcutConflict>{});
}

}  // namespace lumiscribe::testing
