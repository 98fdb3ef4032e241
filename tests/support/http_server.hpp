#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: a real socket and a real protocol exchange,
// with hooks to misbehave the way real servers and networks do (cut bodies, no length,
// stalls, slow trickles). One thread per connection; every connection is closed after one
// response.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lumiscribe::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  // First header of that name (case-insensitive).
  [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Without a length the body ends when the connection closes.
  bool content_length = true;
  // Close the connection after this many body bytes, whatever the length said.
  std::optional<std::size_t> cut_after;
  // Send the body in pieces of this size, waiting between them (a slow link).
  std::size_t chunk_size = 64 * 1024;
  std::chrono::milliseconds chunk_delay{0};
  // After the headers and this many body bytes, go silent for this long before going on.
  std::optional<std::size_t> stall_after;
  std::chrono::milliseconds stall_for{0};
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(HttpHandler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  [[nodiscard]] std::string url(const std::string& path) const;
  // Every request received so far, in arrival order.
  [[nodiscard]] std::vector<HttpRequest> requests() const;
  // Blocks until at least n requests arrived or the wait ends; answers whether they did.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds wait) const;

 private:
  void accept_loop();
  void serve(int fd);
  // Sleeps, but returns early (false) when the server is shutting down.
  bool pause(std::chrono::milliseconds duration);

  HttpHandler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
};

// Serves `content` as a file: honours "Range: bytes=<from>-" and "bytes=<from>-<to>" with 206
// and Content-Range, answers 416 for a start at or past the end, 200 with everything otherwise.
// With honour_range false the Range header is ignored (200, whole body).
HttpResponse serve_bytes(const std::string& content, const HttpRequest& request, bool honour_range = true);

}  // namespace lumiscribe::testing
