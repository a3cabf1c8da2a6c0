#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A score service of the test's own on 127.0.0.1, on a port the system picks (or the one
// given). It keeps what it was sent and answers with `answer`; it stops when the test ends.
class TestService {
 public:
  struct Received {
    std::string method, path, contentType, body;
    std::optional<std::string> idempotencyKey;  // none when the request had no such header
  };
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  static void saved(const httplib::Request&, httplib::Response& res) { res.set_content("saved", "text/plain"); }

  explicit TestService(Answer answer = saved, int port = 0) : answer_(std::move(answer)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        std::optional<std::string> key;
        if (req.has_header("Idempotency-Key")) key = req.get_header_value("Idempotency-Key");
        received_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body, key});
      }
      answer_(req, res);
    };
    // One request a connection: the server never sits on an idle one when the test ends.
    server_.set_keep_alive_max_count(1);
    server_.Post(".*", handle);
    server_.Get(".*", handle);
    if (port == 0)
      port_ = server_.bind_to_any_port("127.0.0.1");
    else if (server_.bind_to_port("127.0.0.1", port))
      port_ = port;
    else
      throw std::runtime_error("the test service could not have port " + std::to_string(port));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TestService() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string address(const std::string& path = "/api/v2/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Those sent to one path ("/api/v2//kelvark/scores": the scores, beside the play events).
  std::vector<Received> received(const std::string& path) const {
    std::vector<Received> on;
    for (Received& r : received())
      if (r.path == path) on.push_back(std::move(r));
    return on;
  }

 private:
  Answer answer_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
};

inline sockaddr_in loopback(int port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(std::uint16_t(port));
  return a;
}

// A port on 127.0.0.1 where nothing listens: taken from the system, then let go.
inline int closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback();
  socklen_t length = sizeof a;
  // Without a port of its own the answer would be port 0, which is no test of a closed port.
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  ::close(s);
  if (!bound) throw std::runtime_error("no port on 127.0.0.1 could be taken to be let go");
  return ntohs(a.sin_port);
}

// A service that takes every connection and never answers: the system accepts for it.
class SilentService {
 public:
  SilentService() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a = loopback();
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(socket_, 16) != 0)
      throw std::runtime_error("the silent service could not listen");
    socklen_t length = sizeof a;
    ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~SilentService() { ::close(socket_); }
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  std::string address(const std::string& path = "/api/v2/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int socket_;
  int port_ = 0;
};
