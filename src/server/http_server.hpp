#pragma once

// The service's HTTP front end, on libmicrohttpd: the one part of xmarks-server that a client
// on the school's network talks to directly, so every cap that a client could stretch is here,
// with a default and a setting. Routes, stores and pages know none of it: they get a whole
// request and give back a whole answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::http {

struct Limits {
  // Connections open at once, in all and from one address. A class's phones each have an
  // address of their own; a proxy in front of the service is one address, and gets a drop-in.
  unsigned connections = 16000;
  unsigned connectionsPerAddress = 128;
  // A request's line and header fields must have arrived this long after its first line; a
  // connection waiting for its next request is let go after `idleSeconds` of silence, and
  // after `idleSeconds + headerSeconds` at most, however slowly it sends.
  unsigned headerSeconds = 10;
  unsigned idleSeconds = 10;
  // The request line's target, the request line and header fields together, how many header
  // fields, and a body (whether it comes with a Content-Length or in chunks).
  std::size_t requestLineBytes = 4 * 1024;
  std::size_t headerBytes = 8 * 1024;
  std::size_t headerFields = 64;
  std::size_t bodyBytes = 32 * 1024;  // a batch of play events; the service caps a score post at 8 KiB
  // Requests answered at once (each may wait on the store), and whole requests waiting for one
  // of them; past that, a request is answered 503 at once.
  unsigned workers = 64;
  unsigned waiting = 4096;
  // Threads that read and write the connections (each runs an epoll loop over its share).
  unsigned connectionThreads = 2;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method;
  std::string target;  // as sent: the path and the query, escaped
  std::string path;    // the target's path, %XX decoded
  std::string query;   // the target after '?', escaped
  std::vector<Header> headers;
  std::string body;
  std::string peer;  // the client's address, as "10.0.0.7" or "fe80::1"
  bool peerIsLoopback = false;
  bool tls = false;

  // The first field of that name (any case), or "".
  std::string header(std::string_view name) const;
  // How many fields of that name (any case) there are.
  std::size_t headerCount(std::string_view name) const;
  // A field of the query, decoded as a form is ('+' a space, %XX a byte): nothing when it is
  // not there or its escapes are broken.
  std::optional<std::string> param(std::string_view name) const;
  // "https://host:port" as the client addressed this server (from the Host field).
  std::string origin() const;
};

// A file to send from where it stands, without reading it into memory. The server closes it.
struct FileBody {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// A body written while it is sent, for as long as the client stays (the live pages' events).
// The server asks for more whenever the client can take it, on a connection's thread.
class Stream {
 public:
  virtual ~Stream() = default;
  // What is ready now: "" when nothing is (the server then waits for the wake-up), nothing
  // when the body has ended. Must not block, nor call the wake-up.
  virtual std::optional<std::string> next() = 0;
  // The server's wake-up, given once before the first next(): call it from any thread when
  // more is ready. It stays safe to call after the client has gone.
  virtual void wakeWith(std::function<void()> wake) = 0;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  // A body kept elsewhere (a compressed file) that the answer shares rather than copies.
  std::shared_ptr<const std::string> sharedBody;
  std::optional<FileBody> file;
  std::shared_ptr<Stream> stream;

  // Sets a header field, in place of any of that name.
  Response& set(std::string name, std::string value);
  std::string header(std::string_view name) const;

  // One line of plain text: what went wrong, or what was done.
  static Response text(int status, std::string_view line);
  static Response html(int status, std::string page);
};

using Handler = std::function<Response(const Request&)>;
// For a request that can be answered without a worker's thread: the handler takes it (true)
// and later calls the reply once, from any thread, without blocking the connection's thread
// meanwhile; or leaves it to the workers (false).
using Reply = std::function<void(Response)>;
using QuickHandler = std::function<bool(const Request&, Reply)>;
// One line for each request answered: the request, its status and how long it took.
using Logger = std::function<void(const Request&, int status, std::chrono::milliseconds took)>;

struct Tls {
  std::string certificatePem;
  std::string keyPem;
};

class Server {
 public:
  Server(Limits limits, Handler handler, Logger log = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on `address`:`port` (port 0: one the system picks), with TLS when given. False,
  // with one line in `error`, when the port is taken (by another server too: no port is
  // shared), the address is not this machine's or TLS cannot start.
  bool listen(const std::string& address, int port, const std::optional<Tls>& tls, std::string& error);
  int port() const;
  // Set before listen().
  void answerQuickly(QuickHandler quick);

  // Ends the streams; answers the requests that have fully arrived, for up to `grace` (one that
  // comes meanwhile is answered too, or told 503); then closes every connection and lets go of
  // the port. Safe to call more than once.
  void stop(std::chrono::milliseconds grace);

  // Connections open now (for tests and the log).
  std::size_t openConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// %XX decoded; nothing when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view text);

// True for an address of this machine only (127.0.0.0/8, ::1, localhost).
bool isLoopbackAddress(std::string_view address);

}  // namespace server::http
