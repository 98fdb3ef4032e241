#pragma once
// Requests from the pages and the answers to them, as the application sees them: the JSON
// channel and the byte channel carry the same request and response.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace lumiscribe::shell {

struct IpcRequest {
  std::string window;  // label of the calling window
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  std::string body;  // raw requests only
  bool raw = false;
};

struct IpcResponse {
  // Text: a string the page receives as it is; large answers travel as one JSON text that the
  // page parses, far faster than handing the engine a value built node by node.
  enum class Kind { Json, Text, Bytes, Error } kind = Kind::Json;
  nlohmann::json value;
  std::string bytes;  // the bytes, or the text
  std::string content_type;
  std::string error;

  static IpcResponse json(nlohmann::json v) { return {Kind::Json, std::move(v), {}, {}, {}}; }
  static IpcResponse text(std::string t) { return {Kind::Text, nullptr, std::move(t), {}, {}}; }
  static IpcResponse raw_bytes(std::string b, std::string type = "application/octet-stream") {
    return {Kind::Bytes, nullptr, std::move(b), std::move(type), {}};
  }
  static IpcResponse failure(std::string message) { return {Kind::Error, nullptr, {}, {}, std::move(message)}; }
};

// Called exactly once per request, on the main thread; it may be called long after the
// handler returned. Dropped unanswered, it answers "the command gave no answer".
using IpcReply = std::function<void(IpcResponse)>;
using IpcHandler = std::function<void(IpcRequest, IpcReply)>;

}  // namespace lumiscribe::shell
