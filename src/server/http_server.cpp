#include "server/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "server/score_form.hpp"

namespace server::http {

namespace {

using Clock = std::chrono::steady_clock;

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Where a connection stands, for the watch on slow clients.
enum class Stage { Waiting, Head, Body, Answering };

// A connection's stage and since when are set by its own thread at each step of a request and
// read by the watch: atomics, so that no request waits on a lock for them.
struct Connection {
  int fd = -1;
  std::atomic<Stage> stage = Stage::Waiting;
  std::atomic<Clock::rep> since = Clock::now().time_since_epoch().count();
  bool cut = false;  // under the set's lock
};

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

bool isLoopbackAddress(std::string_view address) {
  if (address == "localhost" || address == "::1" || address == "[::1]") return true;
  in_addr v4{};
  const std::string text(address);
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

std::string Request::header(std::string_view name) const {
  for (const Header& h : headers)
    if (sameName(h.name, name)) return h.value;
  return "";
}

std::size_t Request::headerCount(std::string_view name) const {
  return std::size_t(std::count_if(headers.begin(), headers.end(), [&](const Header& h) { return sameName(h.name, name); }));
}

std::optional<std::string> Request::param(std::string_view name) const {
  std::string why;
  const auto fields = parseFormBody(query, why);
  if (!fields) return std::nullopt;
  for (const auto& [field, value] : *fields)
    if (field == name) return value;
  return std::nullopt;
}

std::string Request::origin() const { return std::string(tls ? "https://" : "http://") + header("Host"); }

Response& Response::set(std::string name, std::string value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const Header& h) { return sameName(h.name, name); }),
                headers.end());
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

std::string Response::header(std::string_view name) const {
  for (const Header& h : headers)
    if (sameName(h.name, name)) return h.value;
  return "";
}

Response Response::text(int status, std::string_view line) {
  Response r;
  r.status = status;
  r.body = std::string(line) + "\n";
  r.set("Content-Type", "text/plain; charset=utf-8");
  return r;
}

Response Response::html(int status, std::string page) {
  Response r;
  r.status = status;
  r.body = std::move(page);
  r.set("Content-Type", "text/html; charset=utf-8");
  return r;
}

// One request from its first line to the end of its answer: made when the request line has
// come, given back when the answer has gone (or the connection with it).
struct Exchange {
  enum class Phase { Head, Body, Answering, Answered };
  Phase phase = Phase::Head;
  Request request;
  std::optional<Response> answer;  // set by a worker, or at once for a request refused early
  bool bodyTooBig = false;
  bool owed = false;  // handed to a worker: the stop waits for its answer
  Clock::time_point began = Clock::now();
  MHD_Connection* connection = nullptr;
};

// A streamed body on its way: what is ready and not yet sent, and whether the connection is
// parked until the stream has more. Shared by the response (which frees it when the connection
// ends) and the stream's wake-up, which may come later from any thread.
struct StreamOut {
  std::shared_ptr<Stream> stream;
  MHD_Connection* connection = nullptr;
  std::mutex mutex;
  std::string pending;
  std::size_t sent = 0;
  bool parked = false;
  bool ready = false;  // woken while not parked: look again before parking
  bool ended = false;
  bool gone = false;   // the connection has ended: a wake-up is ignored

  void wake() {
    std::lock_guard lock(mutex);
    if (gone) return;
    if (parked) {
      parked = false;
      MHD_resume_connection(connection);
    } else {
      ready = true;
    }
  }
  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    wake();
  }

  // libmicrohttpd asks for the next bytes of the body.
  static ssize_t read(void* cls, std::uint64_t, char* buffer, std::size_t most);
};

// The streams on their way, ended all at once by the stop.
struct Streams {
  std::mutex mutex;
  std::set<std::shared_ptr<StreamOut>> open;
  bool ended = false;
};

// What libmicrohttpd holds of a streamed response, until the connection is done with it.
struct StreamHeld {
  std::shared_ptr<Streams> streams;
  std::shared_ptr<StreamOut> out;

  static void free(void* cls) {
    auto* held = static_cast<StreamHeld*>(cls);
    {
      std::lock_guard lock(held->out->mutex);
      held->out->gone = true;
    }
    {
      std::lock_guard lock(held->streams->mutex);
      held->streams->open.erase(held->out);
    }
    delete held;
  }
};

ssize_t StreamOut::read(void* cls, std::uint64_t, char* buffer, std::size_t most) {
  StreamOut& out = *static_cast<StreamHeld*>(cls)->out;
    std::unique_lock lock(out.mutex);
    for (;;) {
      if (out.sent < out.pending.size()) {
        const std::size_t n = std::min(most, out.pending.size() - out.sent);
        std::memcpy(buffer, out.pending.data() + out.sent, n);
        out.sent += n;
        return static_cast<ssize_t>(n);
      }
      if (out.ended) return MHD_CONTENT_READER_END_OF_STREAM;
      out.ready = false;
      std::optional<std::string> more = out.stream->next();
      if (!more) {
        out.ended = true;
      } else if (!more->empty()) {
        out.pending = std::move(*more);
        out.sent = 0;
      } else if (!out.ready) {
        // Nothing to send: the connection waits, off the event loop, until the wake-up.
        out.parked = true;
        MHD_suspend_connection(out.connection);
        return 0;
      }
    }
  }


struct Server::Impl {
  Limits limits;
  Handler handler;
  Logger log;
  std::optional<Tls> tls;
  MHD_Daemon* daemon = nullptr;
  int port = 0;
  int listenFd = -1;

  // Every open connection, for the watch on slow clients: a connection is only ever cut
  // (shutdown) under this lock, and it leaves the set under it before its socket is closed.
  mutable std::mutex connectionsMutex;
  std::set<Connection*> connections;

  // The workers and the whole requests waiting for them.
  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::condition_variable answersDone;
  std::deque<Exchange*> jobs;
  std::vector<std::thread> workers;
  std::size_t owed = 0;  // requests handed on whose answer has not gone yet
  // The requests handed on that have no answer yet, shared with every reply still to come: a
  // reply that comes after the stop (the store's, for a post it was still keeping) finds them
  // closed rather than a server that is gone.
  struct Waiting {
    std::mutex mutex;
    std::set<Exchange*> unanswered;
    bool closed = false;
  };
  std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
  bool stopping = false;
  std::shared_ptr<Streams> streams = std::make_shared<Streams>();
  QuickHandler quick;

  std::thread watch;
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool watching = true;

  std::atomic<bool> stopped = false;

  static Connection* connectionOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
  }

  void setStage(MHD_Connection* c, Stage stage) {
    Connection* connection = connectionOf(c);
    if (!connection) return;
    connection->since = Clock::now().time_since_epoch().count();
    connection->stage = stage;
  }

  // libmicrohttpd's callbacks, each to the member that does the work.
  static void onConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    std::lock_guard lock(self->connectionsMutex);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* connection = new Connection;
      const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      connection->fd = info ? info->connect_fd : -1;
      self->connections.insert(connection);
      *socketContext = connection;
    } else if (auto* connection = static_cast<Connection*>(*socketContext)) {
      self->connections.erase(connection);
      delete connection;
      *socketContext = nullptr;
    }
  }

  static void* onRequestLine(void* cls, const char* uri, MHD_Connection* c) {
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = new Exchange;
    exchange->connection = c;
    exchange->request.target = uri ? uri : "";
    self->setStage(c, Stage::Head);
    return exchange;
  }

  static void onCompleted(void* cls, MHD_Connection* c, void** requestContext, MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = static_cast<Exchange*>(*requestContext);
    *requestContext = nullptr;
    self->setStage(c, Stage::Waiting);
    if (!exchange) return;
    if (exchange->owed) {
      std::lock_guard lock(self->jobsMutex);
      --self->owed;
      self->answersDone.notify_all();
    }
    delete exchange;
  }

  static MHD_Result onRequest(void* cls, MHD_Connection* c, const char*, const char* method, const char*,
                              const char* data, std::size_t* size, void** requestContext) {
    auto* self = static_cast<Impl*>(cls);
    auto* exchange = static_cast<Exchange*>(*requestContext);
    if (!exchange) {
      exchange = static_cast<Exchange*>(onRequestLine(cls, nullptr, c));
      *requestContext = exchange;
    }
    switch (exchange->phase) {
      case Exchange::Phase::Head:
        exchange->phase = Exchange::Phase::Body;
        self->setStage(c, Stage::Body);
        self->readHead(c, method, *exchange);
        if (exchange->answer) return self->answer(c, *exchange);
        return MHD_YES;
      case Exchange::Phase::Body:
        if (*size > 0) {
          self->takeBody(*exchange, data, *size);
          *size = 0;
          return MHD_YES;
        }
        if (exchange->bodyTooBig) {
          exchange->answer = Response::text(413, "body: more than " + std::to_string(self->limits.bodyBytes) + " bytes");
          return self->answer(c, *exchange);
        }
        return self->handOn(c, *exchange);
      case Exchange::Phase::Answering:
        return self->answer(c, *exchange);
      case Exchange::Phase::Answered:
        break;
    }
    return MHD_YES;
  }

  void readHead(MHD_Connection* c, const char* method, Exchange& exchange) {
    Request& request = exchange.request;
    request.method = method ? method : "";
    request.tls = tls.has_value();
    MHD_get_connection_values(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
          static_cast<Request*>(cls)->headers.push_back({key ? key : "", value ? value : ""});
          return MHD_YES;
        },
        &request);
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
      char text[INET6_ADDRSTRLEN] = {};
      const sockaddr* address = info->client_addr;
      if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
      else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
      request.peer = text;
      request.peerIsLoopback = isLoopbackAddress(request.peer);
    }
    const std::size_t question = request.target.find('?');
    const std::string rawPath = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    std::size_t headerBytes = request.method.size() + request.target.size() + 10;
    for (const Header& h : request.headers) headerBytes += h.name.size() + h.value.size() + 4;

    auto refuse = [&](int status, std::string_view line) { exchange.answer = Response::text(status, line); };
    if (request.target.size() > limits.requestLineBytes)
      return refuse(414, "address: more than " + std::to_string(limits.requestLineBytes) + " bytes");
    if (request.headers.size() > limits.headerFields)
      return refuse(431, "header: more than " + std::to_string(limits.headerFields) + " fields");
    if (headerBytes > limits.headerBytes)
      return refuse(431, "header: more than " + std::to_string(limits.headerBytes) + " bytes");
    // One length, said once: two could be read two ways by two servers in a row.
    const std::size_t lengths = request.headerCount("Content-Length");
    const std::size_t codings = request.headerCount("Transfer-Encoding");
    if (lengths > 1 || codings > 1 || (lengths == 1 && codings == 1))
      return refuse(400, "body: its length must be given once, by Content-Length or Transfer-Encoding");
    if (lengths == 1) {
      const std::string length = request.header("Content-Length");
      if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
        return refuse(400, "Content-Length: must be a number of bytes");
      if (length.size() > 15 || std::stoull(length) > limits.bodyBytes)
        return refuse(413, "body: more than " + std::to_string(limits.bodyBytes) + " bytes");
    }
    const auto path = percentDecoded(rawPath);
    if (!path || path->find('\0') != std::string::npos) return refuse(400, "address: a broken %-escape");
    request.path = *path;
  }

  // A body is kept only while it is within the cap; past it the rest is read and dropped,
  // so that the client hears 413 rather than a connection cut short.
  void takeBody(Exchange& exchange, const char* data, std::size_t size) {
    if (exchange.bodyTooBig) return;
    std::string& body = exchange.request.body;
    if (body.size() + size > limits.bodyBytes) {
      exchange.bodyTooBig = true;
      std::string().swap(body);
      return;
    }
    body.append(data, size);
  }

  // The whole request is here: the quick handler takes it, or a worker answers it, while the
  // connection waits.
  MHD_Result handOn(MHD_Connection* c, Exchange& exchange) {
    exchange.phase = Exchange::Phase::Answering;
    setStage(c, Stage::Answering);
    {
      std::lock_guard lock(jobsMutex);
      if (stopping || jobs.size() >= limits.waiting) {
        exchange.answer = Response::text(503, stopping ? "the server is stopping" : "busy: try again in a moment");
        exchange.answer->set("Retry-After", "1");
        return answer(c, exchange);
      }
      MHD_suspend_connection(c);
      exchange.owed = true;
      ++owed;
      // Under the jobs' lock too: the stop, which says `stopping` under it first, answers every
      // exchange put here before it.
      std::lock_guard held(waiting->mutex);
      waiting->unanswered.insert(&exchange);
    }
    if (quick) {
      bool taken = false;
      try {
        taken = quick(exchange.request,
                      [waiting = waiting, at = &exchange](Response r) { reply(*waiting, at, std::move(r)); });
      } catch (const std::exception& e) {
        reply(*waiting, &exchange, Response::text(500, std::string("the server failed: ") + printable(e.what(), 200)));
        return MHD_YES;
      }
      if (taken) return MHD_YES;
    }
    {
      std::lock_guard lock(jobsMutex);
      if (!stopping) {
        jobs.push_back(&exchange);
        jobsReady.notify_one();
        return MHD_YES;
      }
    }
    reply(*waiting, &exchange, Response::text(503, "the server is stopping"));
    return MHD_YES;
  }

  // An exchange's answer, from whichever thread has it: the connection goes on. An exchange
  // answered already (the stop answers what is left) is let be: `at` may be gone by then, so
  // it is only looked up, never followed, until it is found unanswered.
  static void reply(Waiting& waiting, Exchange* at, Response response) {
    std::lock_guard lock(waiting.mutex);
    if (waiting.closed || waiting.unanswered.erase(at) == 0) return;
    at->answer = std::move(response);
    MHD_resume_connection(at->connection);
  }

  void work() {
    for (;;) {
      Exchange* exchange = nullptr;
      {
        std::unique_lock lock(jobsMutex);
        jobsReady.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        exchange = jobs.front();
        jobs.pop_front();
      }
      Response response;
      try {
        response = handler(exchange->request);
      } catch (const std::exception& e) {
        response = Response::text(500, std::string("the server failed: ") + printable(e.what(), 200));
      }
      reply(*waiting, exchange, std::move(response));
    }
  }

  MHD_Result answer(MHD_Connection* c, Exchange& exchange) {
    exchange.phase = Exchange::Phase::Answered;
    Response& r = *exchange.answer;
    MHD_Response* response = nullptr;
    if (r.file) {
      response = MHD_create_response_from_fd_at_offset64(r.file->length, r.file->fd, r.file->offset);
      if (!response) ::close(r.file->fd);
    } else if (r.stream) {
      auto out = std::make_shared<StreamOut>();
      out->stream = r.stream;
      out->connection = c;
      {
        std::lock_guard lock(streams->mutex);
        if (streams->ended) out->ended = true;
        streams->open.insert(out);
      }
      r.stream->wakeWith([weak = std::weak_ptr<StreamOut>(out)] {
        if (auto alive = weak.lock()) alive->wake();
      });
      auto* held = new StreamHeld{streams, out};
      response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &StreamOut::read, held, &StreamHeld::free);
      if (!response) StreamHeld::free(held);
    } else {
      auto* kept = new std::shared_ptr<const std::string>(r.sharedBody ? r.sharedBody
                                                                       : std::make_shared<const std::string>(std::move(r.body)));
      response = MHD_create_response_from_buffer_with_free_callback_cls(
          (*kept)->size(), const_cast<char*>((*kept)->data()),
          [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, kept);
      if (!response) delete kept;
    }
    if (!response) return MHD_NO;
    for (const Header& h : r.headers) MHD_add_response_header(response, h.name.c_str(), h.value.c_str());
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
    MHD_destroy_response(response);
    if (log)
      log(exchange.request, r.status, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchange.began));
    return queued;
  }

  // Cuts the connections that take too long to say what they want. libmicrohttpd's own
  // timeout counts only silence, so a client sending a byte every few seconds would hold its
  // connection for ever.
  void watchSlowClients() {
    std::unique_lock wake(watchMutex);
    while (watching) {
      watchWake.wait_for(wake, std::chrono::milliseconds(250));
      const auto now = Clock::now();
      const auto head = std::chrono::seconds(limits.headerSeconds);
      const auto idle = std::chrono::seconds(limits.idleSeconds);
      std::lock_guard lock(connectionsMutex);
      for (Connection* connection : connections) {
        const Stage stage = connection->stage;
        const auto waited = now - Clock::time_point(Clock::duration(connection->since.load()));
        const bool late = (stage == Stage::Waiting && waited > idle + head) ||
                          ((stage == Stage::Head || stage == Stage::Body) && waited > head);
        if (late && !connection->cut && connection->fd >= 0) {
          ::shutdown(connection->fd, SHUT_RDWR);
          connection->cut = true;
        }
      }
    }
  }
};

Server::Server(Limits limits, Handler handler, Logger log) : impl_(std::make_unique<Impl>()) {
  impl_->limits = limits;
  impl_->handler = std::move(handler);
  impl_->log = std::move(log);
}

Server::~Server() { stop(std::chrono::milliseconds(0)); }

namespace {

// The listening socket, made here rather than by the library: it is never shared with another
// server (no SO_REUSEPORT), and a port in use is told as such.
int listeningSocket(const std::string& address, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string host = address.size() > 2 && address.front() == '[' ? address.substr(1, address.size() - 2) : address;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    error = "cannot listen on " + address + ": not an address of this machine in digits (127.0.0.1, 0.0.0.0, ::)";
    return -1;
  }
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  const int on = 1;
  // SO_REUSEADDR only lets a restarted server listen past its old connections' TIME_WAIT; on
  // Linux it never lets two listen at once.
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd >= 0 && found->ai_family == AF_INET6) {
    const int both = host == "::" ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
  }
  const bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  const int why = errno;
  freeaddrinfo(found);
  if (!bound || ::listen(fd, SOMAXCONN) != 0) {
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    error = why == EADDRINUSE ? "cannot listen on " + where + ": the port is in use (is another xmarks-server running?)"
            : why == EADDRNOTAVAIL ? "cannot listen on " + where + ": not an address of this machine"
            : why == EACCES ? "cannot listen on " + where + ": a port below 1024 needs the right to use it"
                             : "cannot listen on " + where + ": " + std::strerror(why);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool Server::listen(const std::string& address, int port, const std::optional<Tls>& tls, std::string& error) {
  Impl& s = *impl_;
  s.tls = tls;
  s.listenFd = listeningSocket(address, port, error);
  if (s.listenFd < 0) return false;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
  s.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
  if (tls) flags |= MHD_USE_TLS;
  // The memory a connection may take for its request's head and its answer's: the head's
  // cap with room for the answer's fields. Beyond it the library answers the request itself.
  const std::size_t connectionMemory = s.limits.headerBytes + s.limits.requestLineBytes + 8 * 1024;
  std::vector<MHD_OptionItem> options = {
      {MHD_OPTION_LISTEN_SOCKET, s.listenFd, nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(std::max(1u, s.limits.connectionThreads)), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, s.limits.connections, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, s.limits.connectionsPerAddress, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, s.limits.idleSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(connectionMemory), nullptr},
      {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), &s},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::onRequestLine), &s},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), &s},
  };
  if (tls) {
    options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(s.tls->certificatePem.c_str())});
    options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(s.tls->keyPem.c_str())});
  }
  options.push_back({MHD_OPTION_END, 0, nullptr});
  s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::onRequest, &s, MHD_OPTION_ARRAY, options.data(),
                              MHD_OPTION_END);
  if (!s.daemon) {
    ::close(s.listenFd);
    s.listenFd = -1;
    error = tls ? "cannot start HTTPS: the certificate or its key cannot be used"
                : "cannot start the HTTP server on " + address + ":" + std::to_string(port);
    return false;
  }
  for (unsigned i = 0; i < std::max(1u, s.limits.workers); ++i) s.workers.emplace_back([&s] { s.work(); });
  s.watch = std::thread([&s] { s.watchSlowClients(); });
  return true;
}

void Server::answerQuickly(QuickHandler quick) { impl_->quick = std::move(quick); }

int Server::port() const { return impl_->port; }

std::size_t Server::openConnections() const {
  std::lock_guard lock(impl_->connectionsMutex);
  return impl_->connections.size();
}

void Server::stop(std::chrono::milliseconds grace) {
  Impl& s = *impl_;
  if (!s.daemon || s.stopped.exchange(true)) return;
  // The listening socket stays open until the library stops: its way of letting go of it early
  // (quiescing) races with its own epoll threads and can abort the whole process. A client that
  // comes in the moment of the stop is answered like the rest, and last of all, 503.
  {
    // The streams end now (their clients come back to a server that is up, if any is).
    std::vector<std::shared_ptr<StreamOut>> open;
    {
      std::lock_guard lock(s.streams->mutex);
      s.streams->ended = true;
      open.assign(s.streams->open.begin(), s.streams->open.end());
    }
    for (const auto& out : open) out->end();
  }
  {
    // A request that reached the machine just before the stop is read first: the connections'
    // threads go on for a moment and hand it to a worker like any other.
    const auto settle = std::min<std::chrono::milliseconds>(grace, std::chrono::milliseconds(200));
    std::this_thread::sleep_for(settle);
    std::unique_lock lock(s.jobsMutex);
    s.answersDone.wait_for(lock, grace - settle, [&] { return s.owed == 0; });
    s.stopping = true;
    s.jobs.clear();
  }
  s.jobsReady.notify_all();
  for (std::thread& worker : s.workers) worker.join();
  s.workers.clear();
  {
    // What is still unanswered (waiting for a worker, or for the store) is answered that the
    // server is stopping: no connection may be left waiting when the connections close.
    std::lock_guard lock(s.waiting->mutex);
    for (Exchange* exchange : s.waiting->unanswered) {
      exchange->answer = Response::text(503, "the server is stopping");
      MHD_resume_connection(exchange->connection);
    }
    s.waiting->unanswered.clear();
    s.waiting->closed = true;
  }
  {
    std::lock_guard lock(s.watchMutex);
    s.watching = false;
  }
  s.watchWake.notify_all();
  if (s.watch.joinable()) s.watch.join();
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
}

}  // namespace server::http
