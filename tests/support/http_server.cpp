/*
 * Accepts loopback connections on one background thread and answers each on a thread of its own,
 * which reads a request head, records it, calls the handler and sends the reply at the pace and
 * length the response asks for. The request list, connection list and stop flag are shared under
 * one mutex, and one condition variable wakes both callers waiting for requests and replies that
 * are pausing. Destruction stops accepting first and joins the connection threads last.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace lumiscribe::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative char values other than
           // EOF.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns true only once every byte has been handed to the kernel; a short send moves the pointer
// on and loops. MSG_NOSIGNAL turns a closed peer into an ordinary error, where SIGPIPE would by
// default end the whole test process.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the blank line that ends the head, then parses only that head; bytes received after
// it are ignored. A close, receive timeout, socket error or malformed first line yields nullopt.
std::optional<HttpRequest> read_request(int fd) {
  std::string raw;
  char buffer[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    // Tested before each read, so the buffer can pass 65536 bytes by at most one 4096-byte read.
    if (raw.size() > 64 * 1024) return std::nullopt;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::string_view head(raw.data(), raw.find("\r\n\r\n"));
  auto line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  // If no first space was found, sp1 + 1 wraps to 0 and this search also finds nothing, so the
  // check below covers both cases.
  auto sp2 = first.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(first.substr(0, sp1));
  request.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    auto colon = line.find(':');
    // A line without a colon is skipped and does not fail the request.
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  return request;
}

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;                                                               // any free port
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||  // NOLINT
      ::listen(listen_fd_, 16) != 0) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(listen_fd_);
    throw std::system_error(err, std::generic_category(), "bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);  // NOLINT
  // Port 0 let the kernel choose, so the real port is known only after getsockname.
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket is listening and all members exist; mutex_ is declared after
  // acceptor_, so a start in the initializer list would run too early.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a pause cannot check the flag, miss the notification and then
    // sleep its full time.
    stopping_ = true;
  }
  changed_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The acceptor has been joined, so the list can no longer grow. It is moved out because
    // connection threads take the same mutex, and joining them while holding it would deadlock.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return requests_.size() >= n; });
}

bool LoopbackHttpServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_.load(); });
}

void LoopbackHttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // shut down
    }
    // A client that connects and never sends must not hold up the shutdown for long.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // The new thread owns fd and closes it in serve.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  auto request = read_request(fd);
  if (!request) {
    ::close(fd);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the handler runs, so a caller released by wait_for_requests may still be
    // ahead of the response.
    requests_.push_back(*request);
  }
  changed_.notify_all();

  HttpResponse response = handler_(*request);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [key, value] : response.headers) head += key + ": " + value + "\r\n";
  // Announces the full body size even when cut_after or HEAD means fewer bytes follow, which is
  // how a client gets to see a truncated body.
  if (response.content_length) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";

  bool alive = send_all(fd, head.data(), head.size());
  std::size_t limit = std::min(response.body.size(), response.cut_after.value_or(response.body.size()));
  if (request->method == "HEAD") limit = 0;
  std::size_t sent = 0;
  bool stalled = false;
  while (alive && sent < limit) {
    if (response.stall_after && !stalled && sent >= *response.stall_after) {
      stalled = true;
      if (!pause(response.stall_for)) break;
    }
    std::size_t piece = std::min(response.chunk_size, limit - sent);
    // Ends a piece exactly at the stall point. With a 100-byte body, chunk_size 64 and stall_after
    // 70, the pieces are 64 and 6, then the stall, then 30. A stall point at or past the limit
    // never triggers.
    if (response.stall_after && !stalled) piece = std::min(piece, *response.stall_after - sent);
    alive = send_all(fd, response.body.data() + sent, piece);
    sent += piece;
    if (alive && response.chunk_delay.count() > 0 && sent < limit && !pause(response.chunk_delay)) break;
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

HttpResponse serve_bytes(const std::string& content, const HttpRequest& request, bool honour_range) {
  HttpResponse response;
  response.headers.emplace_back("Content-Type", "application/octet-stream");
  response.headers.emplace_back("Accept-Ranges", "bytes");
  auto range = honour_range ? request.header("Range") : std::nullopt;
  if (!range || !range->starts_with("bytes=")) {
    response.body = content;
    return response;
  }
  std::string bounds = range->substr(6);
  auto dash = bounds.find('-');
  std::size_t from = std::stoull(bounds.substr(0, dash));
  // Last valid index, kept when the range has no end. For 10 bytes, "bytes=4-99" gives from 4 and
  // to 9, so six bytes go out as "bytes 4-9/10".
  std::size_t to = content.empty() ? 0 : content.size() - 1;
  if (dash != std::string::npos && dash + 1 < bounds.size())
    to = std::min<std::size_t>(to, std::stoull(bounds.substr(dash + 1)));
  // Empty content always lands here, since any start is at or past size 0; so does a reversed
  // range such as 5-2.
  if (from >= content.size() || from > to) {
    response.status = 416;
    response.reason = "Range Not Satisfiable";
    response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
    return response;
  }
  response.status = 206;
  response.reason = "Partial Content";
  response.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                                     std::to_string(content.size()));
  response.body = content.substr(from, to - from + 1);
  return response;
}

}  // namespace lumiscribe::testing
