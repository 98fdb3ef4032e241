#include "app/dispatcher.hpp"

#include <glib.h>

#include <cmath>
#include <limits>

namespace lumiscribe::app {

using nlohmann::json;

std::string argument_error(const std::string& command, const std::string& key, const std::string& problem) {
  return "invalid args `" + key + "` for command `" + command + "`: " + problem;
}

std::string unknown_command_error(const std::string& command) { return "command " + command + " not found"; }

const json& Args::field(const char* key) const {
  auto it = args_.find(key);
  if (it == args_.end()) throw ArgError(key, std::string("missing required key ") + key);
  return *it;
}

const json& Args::any(const char* key) const { return field(key); }

std::string Args::string(const char* key) const {
  const json& v = field(key);
  if (!v.is_string()) throw ArgError(key, "expected a string");
  return v.get<std::string>();
}

double Args::number(const char* key) const {
  const json& v = field(key);
  if (!v.is_number()) throw ArgError(key, "expected a number");
  return v.get<double>();
}

int64_t Args::integer(const char* key) const {
  const json& v = field(key);
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw ArgError(key, "expected a 64-bit integer");
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
  }
  throw ArgError(key, "expected an integer");
}

std::vector<std::string> Args::strings(const char* key) const {
  const json& v = field(key);
  if (!v.is_array()) throw ArgError(key, "expected an array of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) throw ArgError(key, "expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Rect Args::rect(const char* key) const {
  const json& v = field(key);
  if (!v.is_object()) throw ArgError(key, "expected an object with x, y, w and h");
  auto part = [&](const char* name) {
    auto it = v.find(name);
    if (it == v.end()) throw ArgError(key, std::string("missing field `") + name + "`");
    if (!it->is_number()) throw ArgError(key, std::string("field `") + name + "` must be a number");
    return it->get<double>();
  };
  return Rect{part("x"), part("y"), part("w"), part("h")};
}

struct Task {
  Work work;
  shell::IpcReply reply;
};

struct Dispatcher::Pools {
  GThreadPool* workers = nullptr;
  GThreadPool* database = nullptr;

  static void run(gpointer data, gpointer) {
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    Reply result = Reply::failure("the command gave no answer");
    try {
      result = task->work();
    } catch (const std::exception& e) {
      result = Reply::failure(e.what());
    }
    shell::Shell::post_to_main(
        [reply = std::move(task->reply), result = std::move(result)]() mutable { reply(std::move(result)); });
  }

  Pools() {
    // Unbounded: a download or a model run holds its thread for minutes, and recognitions
    // must still run beside it.
    workers = g_thread_pool_new(&Pools::run, nullptr, -1, FALSE, nullptr);
    // One thread owns the database connection, so writers are simply serialised.
    database = g_thread_pool_new(&Pools::run, nullptr, 1, FALSE, nullptr);
  }
  ~Pools() {
    g_thread_pool_free(workers, FALSE, TRUE);
    g_thread_pool_free(database, FALSE, TRUE);
  }
};

Dispatcher::Dispatcher() : pools_(std::make_unique<Pools>()) {}
Dispatcher::~Dispatcher() = default;

void Dispatcher::add(const std::string& name, RunOn where, Prepare prepare) {
  commands_[name] = Command{where, std::move(prepare)};
}

void Dispatcher::dispatch(shell::IpcRequest request, shell::IpcReply reply) {
  auto it = commands_.find(request.command);
  if (it == commands_.end()) {
    reply(Reply::failure(unknown_command_error(request.command)));
    return;
  }
  Work work;
  try {
    Args args(request.command, std::move(request.args), std::move(request.body), request.raw);
    work = it->second.prepare(args);
  } catch (const ArgError& e) {
    reply(Reply::failure(argument_error(request.command, e.key, e.what())));
    return;
  } catch (const std::exception& e) {
    reply(Reply::failure(e.what()));
    return;
  }
  switch (it->second.where) {
    case RunOn::Main: {
      Reply result = Reply::failure("the command gave no answer");
      try {
        result = work();
      } catch (const std::exception& e) {
        result = Reply::failure(e.what());
      }
      reply(std::move(result));
      return;
    }
    case RunOn::Worker:
      g_thread_pool_push(pools_->workers, new Task{std::move(work), std::move(reply)}, nullptr);
      return;
    case RunOn::Database:
      g_thread_pool_push(pools_->database, new Task{std::move(work), std::move(reply)}, nullptr);
      return;
  }
}

}  // namespace lumiscribe::app
