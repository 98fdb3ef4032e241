#pragma once
// The command table between the pages and the native core.
//
// Every command first extracts its arguments (on the main thread, before anything else
// happens), then runs its work: at once on the main thread (sync), on a worker thread
// (async), on the single database thread, or on the single model thread. Results always reach the page from the main
// loop. A main-thread command that waits for something (the desktop, the shortcut service)
// answers later through its reply instead.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/ipc.hpp"
#include "system/vocabulary.hpp"
#include "system/work_queue.hpp"

namespace lumiscribe::app {

using Reply = shell::IpcResponse;
using Work = std::function<Reply()>;
// Main thread; answers through the reply, now or later (exactly once).
using LaterWork = std::function<void(shell::IpcReply)>;

// A missing or mistyped argument; turned into the argument error naming key and command.
struct ArgError : std::runtime_error {
  ArgError(const std::string& key, const std::string& problem) : std::runtime_error(problem), key(key) {}
  std::string key;
};

class Args {
 public:
  Args(std::string command, nlohmann::json args, std::string body, bool raw = false)
      : command_(std::move(command)), args_(std::move(args)), body_(std::move(body)), raw_(raw) {}

  [[nodiscard]] std::string string(const char* key) const;
  [[nodiscard]] double number(const char* key) const;
  [[nodiscard]] int64_t integer(const char* key) const;
  [[nodiscard]] std::vector<std::string> strings(const char* key) const;
  [[nodiscard]] Rect rect(const char* key) const;
  [[nodiscard]] const nlohmann::json& any(const char* key) const;
  [[nodiscard]] bool has(const char* key) const { return args_.contains(key); }
  [[nodiscard]] std::string take_body() { return std::move(body_); }
  [[nodiscard]] const std::string& command() const { return command_; }
  // Whether the request came over the byte channel.
  [[nodiscard]] bool raw() const { return raw_; }

 private:
  const nlohmann::json& field(const char* key) const;
  std::string command_;
  nlohmann::json args_;
  std::string body_;
  bool raw_ = false;
};

// Model: one model run at a time, whichever window asks; each loads the multi-gigabyte model,
// and two side by side would double the memory and halve the speed of both.
enum class RunOn { Main, Worker, Database, Model };

class Dispatcher {
 public:
  using Prepare = std::function<Work(Args&)>;
  using PrepareLater = std::function<LaterWork(Args&)>;

  Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void add(const std::string& name, RunOn where, Prepare prepare);
  void add_later(const std::string& name, PrepareLater prepare);
  [[nodiscard]] bool has(const std::string& name) const { return commands_.count(name) != 0; }

  // Main thread only. `reply` is called exactly once, on the main thread.
  void dispatch(shell::IpcRequest request, shell::IpcReply reply);

 private:
  struct Command {
    RunOn where;
    Prepare prepare;
    PrepareLater prepare_later;  // set for commands added with add_later
  };
  void run_on(system::WorkQueue& queue, Work work, shell::IpcReply reply);

  std::map<std::string, Command> commands_;
  // Unbounded: a download or a model run holds its thread for minutes, and recognitions must
  // still run beside it.
  system::WorkQueue workers_{system::WorkQueue::kUnlimited};
  // One thread owns the database connection, so writers are simply serialised.
  system::WorkQueue database_{1};
  system::WorkQueue model_{1};
};

std::string argument_error(const std::string& command, const std::string& key, const std::string& problem);
std::string unknown_command_error(const std::string& command);

}  // namespace lumiscribe::app
