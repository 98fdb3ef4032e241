#pragma once
// Start-up: services, managed state, the command table, the hidden engine window, and the
// rule that closing windows never ends the program.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_session.hpp"
#include "app/dispatcher.hpp"
#include "app/shortcuts.hpp"
#include "app/tray_menu.hpp"
#include "shell/shell.hpp"
#include "shell/sql_bridge.hpp"

namespace lumiscribe::app {

struct Options {
  bool automation = false;
  // What this start asks for: "capture" (--capture), "collect" (--collect) or nothing. A start
  // while the program runs hands it to the running instance ("show" when nothing) and ends.
  std::string request;
};

// Everything commands and callbacks share. Lives for the whole process.
struct App {
  std::unique_ptr<shell::SqlBridge> sql;
  std::unique_ptr<shell::Shell> shell;
  Dispatcher dispatcher;
  std::unique_ptr<shell::GlobalShortcuts> hotkeys;
  CaptureSession capture;
  TrayState tray;
  // What tray entries and shortcut presses do; filled once the shell exists.
  AppActions actions;
};

std::vector<shell::Migration> migrations();

// Registers the application commands and the shell services on the dispatcher.
void register_commands(App& app);
void register_services(App& app);

// The program's own executable: what the desktop starts at login or for its own shortcuts.
std::filesystem::path program_file();

// Carries out a start's request ("capture", "collect", "show") in the running program.
void handle_request(App& app, const std::string& request);

// Returns the process exit code.
int run(const Options& options);

}  // namespace lumiscribe::app
