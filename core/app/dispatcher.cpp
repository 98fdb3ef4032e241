/*
 * Finds a command by name, extracts its arguments on the calling thread and runs its work where
 * the command was registered to run. A bad argument is therefore answered before anything is
 * queued. Main work runs in place, while other work goes through run_on to a queue and its result
 * is posted back to the main loop. The Args readers throw ArgError with just the key and the
 * problem, and dispatch adds the command name. The command table has no lock; queue threads never
 * touch it.
 */
#include "app/dispatcher.hpp"

#include <cmath>
#include <limits>

#include "shell/main_loop.hpp"

namespace lumiscribe::app {

using nlohmann::json;

// For key "mode" of "start_capture" holding a number, the page sees: invalid args `mode` for
// command `start_capture`: expected a string.
std::string argument_error(const std::string& command, const std::string& key, const std::string& problem) {
  return "invalid args `" + key + "` for command `" + command + "`: " + problem;
}

std::string unknown_command_error(const std::string& command) { return "command " + command + " not found"; }

// The reference points into this Args, so callers must copy what they keep. A key holding null
// counts as present and fails later in the typed readers. Arguments that are not a JSON object at
// all are reported as a missing key.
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
    // An unsigned value above the signed maximum, such as 9223372036854775808, would turn negative
    // in the conversion below, so it is refused first.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw ArgError(key, "expected a 64-bit integer");
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Accepts 12.0 as 12 and refuses 12.5. The bound lies just under 2^63, about 9.223e18, so the
    // cast cannot overflow.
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
    // One wrong element rejects the whole list; an empty array is valid and gives an empty vector.
    if (!item.is_string()) throw ArgError(key, "expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Rect Args::rect(const char* key) const {
  const json& v = field(key);
  if (!v.is_object()) throw ArgError(key, "expected an object with x, y, w and h");
  // Errors name the outer key and the nested field. Braced initialisers are evaluated left to
  // right, so with both x and w missing, x is the one reported.
  auto part = [&](const char* name) {
    auto it = v.find(name);
    if (it == v.end()) throw ArgError(key, std::string("missing field `") + name + "`");
    if (!it->is_number()) throw ArgError(key, std::string("field `") + name + "` must be a number");
    return it->get<double>();
  };
  return Rect{part("x"), part("y"), part("w"), part("h")};
}

void Dispatcher::add(const std::string& name, RunOn where, Prepare prepare) {
  // Adding a name again replaces the earlier command. The empty last member is how dispatch
  // recognises a command of this kind.
  commands_[name] = Command{where, std::move(prepare), nullptr};
}

void Dispatcher::add_later(const std::string& name, PrepareLater prepare) {
  // The Main value is never consulted, because dispatch handles these commands before its switch.
  commands_[name] = Command{RunOn::Main, nullptr, std::move(prepare)};
}

void Dispatcher::run_on(system::WorkQueue& queue, Work work, shell::IpcReply reply) {
  queue.push([work = std::move(work), reply = std::move(reply)] {
    Reply result = Reply::failure("the command gave no answer");
    // An exception must not escape into the queue's thread, and the page still needs its one
    // answer.
    try {
      result = work();
    } catch (const std::exception& e) {
      result = Reply::failure(e.what());
    }
    shell::post_to_main([reply, result = std::move(result)]() mutable { reply(std::move(result)); });
  });
}

void Dispatcher::dispatch(shell::IpcRequest request, shell::IpcReply reply) {
  auto it = commands_.find(request.command);
  if (it == commands_.end()) {
    reply(Reply::failure(unknown_command_error(request.command)));
    return;
  }
  Work work;
  LaterWork later;
  try {
    // The arguments and body are moved out, but the command name is copied because the handlers
    // below still need it. Args dies at the end of this block, so the returned work must own all
    // it uses.
    Args args(request.command, std::move(request.args), std::move(request.body), request.raw);
    if (it->second.prepare_later) {
      later = it->second.prepare_later(args);
    } else {
      work = it->second.prepare(args);
    }
  } catch (const ArgError& e) {
    // ArgError derives from std::exception, so it has to be caught first or the key and command
    // would be lost from the message.
    reply(Reply::failure(argument_error(request.command, e.key, e.what())));
    return;
  } catch (const std::exception& e) {
    reply(Reply::failure(e.what()));
    return;
  }
  if (later) {
    try {
      // The reply is passed as a copy, leaving one here for the catch.
      later(reply);
    } catch (const std::exception& e) {
      reply(Reply::failure(e.what()));  // ignored when the command answered before it threw
    }
    return;
  }
  switch (it->second.where) {
    case RunOn::Main: {
      Reply result = Reply::failure("the command gave no answer");
      try {
        // Runs inside dispatch, so the main loop waits until this work returns.
        result = work();
      } catch (const std::exception& e) {
        result = Reply::failure(e.what());
      }
      reply(std::move(result));
      return;
    }
    case RunOn::Worker:
      run_on(workers_, std::move(work), std::move(reply));
      return;
    case RunOn::Database:
      run_on(database_, std::move(work), std::move(reply));
      return;
    case RunOn::Model:
      run_on(model_, std::move(work), std::move(reply));
      return;
  }
}

}  // namespace lumiscribe::app
