// xmarks-server's front end as a client on the school's network finds it, through raw
// sockets: requests that are too big, bodies that lie about their length, slow and idle
// crowds, a second server on the same port, and a stop in the middle of it all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/http_server.hpp"
#include "server/score_service.hpp"
#include "server/static_site.hpp"
#include "server_program.hpp"
#include "temp_dir.hpp"
#include "test_store.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kScore = "name=Ann&udid=0a1B2c3D-4e5F&steps=12&level=3&redos=1&obstades=2&duration=12.5";

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`, or -1.
int connectFrom(int port, const char* from = "127.0.0.1", bool blocking = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` whole, then reads until the server closes or `wait` passes.
std::string ask(int port, const std::string& request, const char* from = "127.0.0.1", milliseconds wait = seconds(5)) {
  const int fd = connectFrom(port, from);
  if (fd < 0) return "";
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += std::size_t(n);
  }
  std::string answer;
  const auto end = Clock::now() + wait;
  char buffer[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    pollfd readable{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&readable, 1, int(left)) != 1) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return answer;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string bodyOf(const std::string& answer) {
  const std::size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

std::string scorePost(const std::string& body, const std::string& extraHeaders = "") {
  return "POST /api/v2//kelvark/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         extraHeaders + "\r\n" + body;
}
std::string lengthOf(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; }

// The service in this process on a port of its own, over a counting store and a small web
// build with a file outside it that a link inside points to.
struct FrontEnd : ::testing::Test {
  TempDir dir{"front"};
  TestStore store;
  std::unique_ptr<server::StaticSite> site;
  std::unique_ptr<server::ScoreService> service;
  std::unique_ptr<server::http::Server> http;
  std::string file = std::string(1'500'000, 'x');
  int port = 0;

  void SetUp() override {
    std::filesystem::create_directories(dir.path / "web");
    dir.write("web/index.html", "<!doctype html><title>X Marks</title>");
    dir.write("web/game.data", file);
    dir.write("secret.txt", "the teacher's own notes");
    std::filesystem::create_symlink(dir.path / "secret.txt", dir.path / "web" / "notes.txt");
    std::filesystem::create_directory_symlink(dir.path, dir.path / "web" / "up");
    std::string error;
    site = server::StaticSite::open(dir.path / "web", error);
    ASSERT_TRUE(site) << error;
    service = std::make_unique<server::ScoreService>(
        store, server::ScoreServiceOptions{.allowedOrigins = {}, .nowMs = {}, .log = [](const std::string&) {},
                                           .site = site.get()});
    http = std::make_unique<server::http::Server>(server::http::Limits{},
                                                  [this](const server::http::Request& r) { return service->answer(r); });
    ASSERT_TRUE(http->listen("127.0.0.1", 0, std::nullopt, error)) << error;
    port = http->port();
  }
  void TearDown() override { http->stop(milliseconds(0)); }
};

TEST_F(FrontEnd, ARequestOutsideItsCapsIsRefusedWithItsStatusAndOneLineAndNothingKept) {
  struct Case {
    std::string what, request, status, line;
  };
  const std::string many = [] {
    std::string fields;
    for (int i = 0; i < 65; ++i) fields += "X-" + std::to_string(i) + ": 1\r\n";
    return fields;
  }();
  const Case cases[] = {
      {"two lengths", scorePost(kScore, lengthOf(kScore) + lengthOf(kScore)), "HTTP/1.1 400 Bad Request",
       "body: its length must be given once, by Content-Length or Transfer-Encoding"},
      {"a length beside chunks", scorePost(kScore, lengthOf(kScore) + "Transfer-Encoding: chunked\r\n"),
       "HTTP/1.1 400 Bad Request", "body: its length must be given once, by Content-Length or Transfer-Encoding"},
      {"a length that says too much", scorePost(std::string(9000, 'x'), "Content-Length: 9000\r\n"),
       "HTTP/1.1 413 Content Too Large", "body: more than 8192 bytes"},
      {"a body in chunks past 8 KiB",
       scorePost("2400\r\n" + std::string(0x2400, 'x') + "\r\n0\r\n\r\n", "Transfer-Encoding: chunked\r\n"),
       "HTTP/1.1 413 Content Too Large", "body: more than 8192 bytes"},
      {"a long address", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 414 URI Too Long",
       "address: more than 4096 bytes"},
      {"too many fields", "GET /class HTTP/1.1\r\nHost: x\r\n" + many + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "header: more than 64 fields"},
      {"too long a header", "GET /class HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "header: more than 8192 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string answer = ask(port, c.request);
    EXPECT_EQ(statusLine(answer), c.status) << answer;
    EXPECT_EQ(bodyOf(answer), c.line + "\n");
  }
  EXPECT_EQ(store.adds, 0);
  // ... and within them, a post in chunks is a post.
  const std::string chunked = scorePost(
      (std::stringstream() << std::hex << kScore.size()).str() + "\r\n" + kScore + "\r\n0\r\n\r\n",
      "Transfer-Encoding: chunked\r\n");
  EXPECT_EQ(statusLine(ask(port, chunked)), "HTTP/1.1 201 Created");
}

// However many ranges a request names, the answer is at most the file once; the data routes
// answer whole.
TEST_F(FrontEnd, ARangeCostsAtMostOneCopyOfTheFile) {
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 1999; ++i) ranges += ",0-";
  struct Case {
    std::string path, range, status;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"/game.data", ranges, "HTTP/1.1 200 OK", file.size()},
      {"/game.data", "bytes=10-19", "HTTP/1.1 206 Partial Content", 10},
      {"/game.data", "bytes=-5", "HTTP/1.1 206 Partial Content", 5},
      {"/game.data", "bytes=2000000-", "HTTP/1.1 416 Range Not Satisfiable", 40},
      {"/api/v2/scores", ranges, "HTTP/1.1 200 OK", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.range.substr(0, 20));
    const std::string answer =
        ask(port, "GET " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nRange: " + c.range + "\r\n\r\n");
    EXPECT_EQ(statusLine(answer), c.status);
    EXPECT_EQ(bodyOf(answer).size(), c.bytes + (c.path == "/api/v2/scores" ? 1 : 0));
  }
}

TEST_F(FrontEnd, NothingALinkInsideTheWebBuildPointsToOutsideIsServed) {
  for (const char* path : {"/notes.txt", "/up/secret.txt", "/../secret.txt", "/%2e%2e/secret.txt"}) {
    SCOPED_TRACE(path);
    const std::string answer = ask(port, std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(answer.find("notes"), std::string::npos);
  }
}

// The server as a program of its own, so that what it takes of the machine can be read.
std::size_t residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

void raiseOpenFileLimit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

struct Program : ::testing::Test {
  TempDir dir{"program"};
  int port = server_program::freePort();
  pid_t pid = -1;

  void start(const std::vector<std::string>& extra = {}) {
    pid = server_program::startServer(dir.file("scores.sqlite"), port, extra);
    ASSERT_GT(pid, 0) << "xmarks-server did not start";
  }
  // SIGTERM, and how long the server took to exit and with what status.
  std::pair<milliseconds, int> terminate() {
    const auto asked = Clock::now();
    kill(pid, SIGTERM);
    int status = -1;
    waitpid(pid, &status, 0);
    pid = -1;
    return {std::chrono::duration_cast<milliseconds>(Clock::now() - asked), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A crowd that holds connections open: some send nothing, some a header byte every few
// seconds. Each connection the server lets go is opened again at once, for as long as it runs.
class Crowd {
 public:
  Crowd(int port, int idle, int slow, int addresses) : port_(port) {
    for (int i = 0; i < idle + slow; ++i) people_.push_back({-1, i >= idle, 0, {}});
    addresses_ = addresses;
    thread_ = std::thread([this] { run(); });
  }
  ~Crowd() {
    stop_ = true;
    thread_.join();
    for (Person& p : people_)
      if (p.fd >= 0) ::close(p.fd);
  }
  int peak() const { return peak_; }

 private:
  struct Person {
    int fd;
    bool slow;
    std::size_t sent;
    Clock::time_point next;
  };

  void run() {
    const int poller = epoll_create1(EPOLL_CLOEXEC);
    const std::string head = "POST /api/v2//kelvark/scores HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 'z');
    while (!stop_) {
      const auto now = Clock::now();
      int open = 0;
      for (std::size_t i = 0; i < people_.size(); ++i) {
        Person& p = people_[i];
        if (p.fd < 0) {
          const std::string from = "127.0.1." + std::to_string(i % std::size_t(addresses_));
          p.fd = connectFrom(port_, from.c_str(), false);
          p.sent = 0;
          p.next = now + seconds(3);
          if (p.fd >= 0) {
            epoll_event e{EPOLLIN | EPOLLRDHUP, {.u64 = i}};
            epoll_ctl(poller, EPOLL_CTL_ADD, p.fd, &e);
          }
        } else if (p.slow && now >= p.next && p.sent < head.size()) {
          ::send(p.fd, head.data() + p.sent, 1, MSG_NOSIGNAL);
          ++p.sent;
          p.next = now + seconds(3);
        }
        open += p.fd >= 0;
      }
      peak_ = std::max(peak_.load(), open);
      epoll_event events[256];
      const int n = epoll_wait(poller, events, 256, 100);
      for (int k = 0; k < n; ++k) {  // the server answered or let go: come again
        Person& p = people_[events[k].data.u64];
        char buffer[512];
        if (::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0 && !(events[k].events & (EPOLLRDHUP | EPOLLHUP)))
          continue;
        epoll_ctl(poller, EPOLL_CTL_DEL, p.fd, nullptr);
        ::close(p.fd);
        p.fd = -1;
      }
    }
    ::close(poller);
  }

  int port_;
  int addresses_ = 1;
  std::vector<Person> people_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> peak_ = 0;
  std::thread thread_;
};

// One child's post from an address of its own, as the game makes it: how long the answer took,
// or nothing when no 201 came.
std::optional<milliseconds> freshPost(int port, int n) {
  const std::string body = "name=Fresh&udid=fresh-device-" + std::to_string(n) +
                           "&steps=3&level=1&redos=0&obstades=0&duration=2.5";
  const auto began = Clock::now();
  const std::string answer = ask(port, scorePost(body, lengthOf(body)), "127.0.0.2", seconds(5));
  if (statusLine(answer) != "HTTP/1.1 201 Created") return std::nullopt;
  return std::chrono::duration_cast<milliseconds>(Clock::now() - began);
}

// 10 000 connections that say nothing and 1 000 that send a header byte every 3 s, spread
// over a hundred addresses (so that no address's cap holds them back), for a minute: a child
// posting meanwhile is answered as quickly as ever, and the server stays small.
TEST_F(Program, ASlowAndIdleCrowdLeavesAChildsPostQuickAndTheServerSmall) {
  raiseOpenFileLimit();
  start();
  const std::size_t idleKiB = residentKiB(pid);
  std::vector<milliseconds> took;
  int failed = 0;
  std::size_t mostKiB = 0;
  int peak = 0;
  {
    Crowd crowd(port, 10'000, 1'000, 100);
    const auto end = Clock::now() + seconds(60);
    for (int n = 0; Clock::now() < end; ++n) {
      if (const auto t = freshPost(port, n))
        took.push_back(*t);
      else
        ++failed;
      mostKiB = std::max(mostKiB, residentKiB(pid));
      std::this_thread::sleep_for(milliseconds(100));
    }
    peak = crowd.peak();
  }
  ASSERT_GT(peak, 10'500) << "the crowd never held its connections: the test proves nothing";
  EXPECT_EQ(failed, 0);
  ASSERT_FALSE(took.empty());
  std::sort(took.begin(), took.end());
  const milliseconds p99 = took[took.size() * 99 / 100];
  EXPECT_LE(p99.count(), 200) << took.size() << " posts";
  // Under the address sanitizer every allocation carries its guard zones: the memory is the
  // real build's to measure.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(mostKiB, 256u * 1024) << "from " << idleKiB << " KiB idle";
#endif
  std::printf("[ crowd    ] %d connections at most, %zu posts, p99 %lld ms, resident %zu KiB (idle %zu KiB)\n", peak,
              took.size(), static_cast<long long>(p99.count()), mostKiB, idleKiB);
}

// One address holds no more than its share of the connections: the server lets the rest go
// at once, and a child at another address is answered as ever.
TEST_F(Program, OneAddressHoldsNoMoreThanItsShareOfConnections) {
  start({"--max-connections-per-address", "16"});
  std::vector<int> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back(connectFrom(port, "127.0.0.9"));
  std::this_thread::sleep_for(milliseconds(300));
  int held = 0;
  for (const int fd : crowd) {
    char byte;
    pollfd readable{fd, POLLIN, 0};
    const bool letGo = ::poll(&readable, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    held += !letGo;
    ::close(fd);
  }
  EXPECT_EQ(held, 16);
  EXPECT_TRUE(freshPost(port, 1));
}

TEST_F(Program, ABodyOfHalfAGigabyteInChunksIsRefusedAsItComesAndTakesNoMemory) {
  start();
  const std::size_t idleKiB = residentKiB(pid);
  const int fd = connectFrom(port);
  const std::string head = "POST /api/v2//kelvark/scores HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
  std::size_t mostKiB = 0;
  for (int mib = 0; mib < 500; ++mib) {
    if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != ssize_t(chunk.size())) break;
    if (mib % 50 == 0) mostKiB = std::max(mostKiB, residentKiB(pid));
  }
  ::send(fd, "0\r\n\r\n", 5, MSG_NOSIGNAL);
  std::string answer(512, '\0');
  pollfd readable{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 10'000), 1);
  answer.resize(std::size_t(std::max<ssize_t>(0, ::recv(fd, answer.data(), answer.size(), 0))));
  ::close(fd);
  EXPECT_EQ(statusLine(answer), "HTTP/1.1 413 Content Too Large");
  EXPECT_LE(mostKiB, idleKiB + 16 * 1024) << "idle " << idleKiB << " KiB";
}

TEST_F(Program, ASecondServerOnThePortExitsWithOneLineAndTheFirstKeepsIt) {
  start();
  const std::string command = std::string(XMARKS_SERVER) + " --bind 127.0.0.1 --port " + std::to_string(port) +
                              " --db '" + dir.file("other.sqlite") + "' 2>&1";
  FILE* second = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (second && fgets(buffer, sizeof buffer, second)) out += buffer;
  const int status = second ? pclose(second) : -1;
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(out, "xmarks-server: cannot listen on 127.0.0.1:" + std::to_string(port) +
                     ": the port is in use (is another xmarks-server running?)\n");
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(freshPost(port, i)) << "post " << i << " went elsewhere";
}

// A stop answers what had fully arrived and lets the rest go, and is over within 5 s however
// many slow clients hold connections.
TEST_F(Program, ASigtermAnswersWhatHasArrivedDropsTheRestAndExitsWithinFiveSeconds) {
  start();
  Crowd crowd(port, 0, 100, 1);
  std::this_thread::sleep_for(milliseconds(500));
  const std::string whole = "name=Whole&udid=device-whole-1&steps=3&level=1&redos=0&obstades=0&duration=2";
  const std::string half = "name=Half&udid=device-half-01&steps=3&level=1&redos=0&obstades=0&duration=2";
  // The whole post reaches the machine while the server is held still; the half one never ends.
  const int wholeFd = connectFrom(port, "127.0.0.3");
  const int halfFd = connectFrom(port, "127.0.0.4");
  std::this_thread::sleep_for(milliseconds(200));
  kill(pid, SIGSTOP);
  const std::string wholeRequest = scorePost(whole, lengthOf(whole));
  const std::string halfRequest = scorePost(half, lengthOf(half)).substr(0, wholeRequest.size() - 20);
  ::send(wholeFd, wholeRequest.data(), wholeRequest.size(), MSG_NOSIGNAL);
  ::send(halfFd, halfRequest.data(), halfRequest.size(), MSG_NOSIGNAL);
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
  const auto [took, status] = terminate();
  EXPECT_LE(took.count(), 5000);
  EXPECT_EQ(status, 0);
  auto answerOf = [](int fd) {
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(fd);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
  };
  EXPECT_EQ(statusLine(answerOf(wholeFd)), "HTTP/1.1 201 Created");
  EXPECT_EQ(answerOf(halfFd), "");

  const auto rows = server_program::readAfterRestart(dir.file("scores.sqlite"), port, "/api/v2/scores");
  ASSERT_TRUE(rows);
  EXPECT_NE(rows->find("device-whole-1"), std::string::npos);
  EXPECT_EQ(rows->find("device-half-01"), std::string::npos);
}

using server_program::run;

// Phones need HTTPS to install the game and play it offline: with a certificate the service
// takes posts and serves pages over TLS, and its plain-HTTP port only sends browsers there.
TEST_F(Program, WithACertificateItSpeaksHttpsAndItsPlainPortOnlyRedirects) {
  const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' 2>/dev/null")
                .second,
            0);
  const int plain = server_program::freePort();
  pid = server_program::startServer(dir.file("scores.sqlite"), port,
                                    {"--tls-cert", cert, "--tls-key", key, "--http-port", std::to_string(plain)});
  // startServer waits for plain HTTP on `port`, which this server does not speak: wait for TLS.
  const std::string https = "https://localhost:" + std::to_string(port);
  const std::string curl = "curl -s --max-time 5 --cacert '" + cert + "' ";
  for (int i = 0; i < 200 && run(curl + https + "/class -o /dev/null").second != 0; ++i)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(run(curl + "-d '" + kScore + "' " + https + "/api/v2//kelvark/scores"), std::pair(std::string("saved\n"), 0));
  EXPECT_NE(run(curl + https + "/api/v2/scores").first.find("0a1B2c3D-4e5F"), std::string::npos);
  // The plain port opens after the HTTPS one: until it does, curl's code is 000.
  const std::string redirect = curl + "-o /dev/null -w '%{http_code} %{redirect_url}' http://localhost:" +
                               std::to_string(plain) + "/c/K7MP4QX/?x=1";
  auto moved = run(redirect);
  for (int i = 0; i < 200 && moved.first.rfind("000", 0) == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
    moved = run(redirect);
  }
  EXPECT_EQ(moved.first, "308 " + https + "/c/K7MP4QX/?x=1");
  EXPECT_NE(run(curl + "-o /dev/null -w '%{http_code}' http://localhost:" + std::to_string(port) + "/class").first, "200")
      << "plain HTTP on the HTTPS port";
}

}  // namespace
