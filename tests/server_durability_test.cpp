// The score service keeps what it said it kept: xmarks-server killed with SIGKILL in the
// middle of a crowd's posts, and started again on the same file, holds every post it
// answered 201, each once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_program.hpp"
#include "temp_dir.hpp"

namespace {

using server_program::forget;
using server_program::freePort;
using server_program::readAfterRestart;
using server_program::startServer;

TEST(ScoreServiceDurability, AKilledServerKeepsEveryPostItAnswered201AndNoneTwice) {
  TempDir dir("kill");
  const std::string db = dir.file("scores.sqlite");
  const int port = freePort();
  const pid_t server = startServer(db, port);
  ASSERT_GT(server, 0) << "xmarks-server did not start";

  std::mutex m;
  std::set<std::string> answered;  // the udids of the posts answered 201
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (int i = 0; !stop; ++i) {
        const std::string udid = "dev-" + std::to_string(c) + "-" + std::to_string(i);
        const std::string body =
            "name=Kill&udid=" + udid + "&steps=3&level=1&duration=1.5&redos=0&obstades=0";
        auto r = client.Post("/api/v2//kelvark/scores", body, "application/x-www-form-urlencoded");
        if (!r) return;  // the server is gone
        if (r->status == 201) {
          std::lock_guard<std::mutex> lock(m);
          answered.insert(udid);
        }
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  stop = true;
  for (std::thread& t : clients) t.join();
  ASSERT_GT(answered.size(), 50u) << "too few posts made it in before the kill to prove anything";

  const std::optional<std::string> csv = readAfterRestart(db, port, "/scores.csv");
  ASSERT_TRUE(csv) << "xmarks-server did not start again on the file it was killed on, or gave no scores";
  std::multiset<std::string> kept;
  for (std::size_t at = csv->find("dev-"); at != std::string::npos; at = csv->find("dev-", at + 1)) {
    const std::size_t end = csv->find_first_of(",\"\n\r", at);
    kept.insert(csv->substr(at, end - at));
  }
  for (const std::string& udid : answered) EXPECT_EQ(kept.count(udid), 1u) << udid;
  for (const std::string& udid : kept) EXPECT_EQ(kept.count(udid), 1u) << udid << " kept twice";
}

// A parent asks for a child's scores to go: by name or by device, the rows go and the count
// is said; the server, stopped with SIGTERM after its posts, kept them all for that.
TEST(ScoreServiceProgram, ForgetsAPlayerByNameOrDeviceAndSaysHowMany) {
  TempDir dir("forget");
  const std::string db = dir.file("scores.sqlite");
  const int port = freePort();
  const pid_t server = startServer(db, port);
  ASSERT_GT(server, 0);
  httplib::Client client("127.0.0.1", port);
  const struct {
    const char* name;
    const char* udid;
    int level;
  } posts[] = {{"Ada", "device-ada-1", 1}, {"Ada", "device-ada-2", 2}, {"Ben", "device-ben-1", 1}, {"Cy", "device-cy-1", 3}};
  for (const auto& p : posts) {
    const std::string body = std::string("name=") + p.name + "&udid=" + p.udid + "&steps=3&level=" +
                             std::to_string(p.level) + "&duration=2&redos=0&obstades=0";
    auto r = client.Post("/api/v2/kelvark/scores", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201);
  }
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a clean stop";

  EXPECT_EQ(forget(db, "--name", "Ada"), std::pair(std::string("2 scores forgotten\n"), 0));
  EXPECT_EQ(forget(db, "--udid", "device-cy-1"), std::pair(std::string("1 score forgotten\n"), 0));
  EXPECT_EQ(forget(db, "--name", "Nobody"), std::pair(std::string("0 scores forgotten\n"), 0));
  EXPECT_EQ(forget(db, "--udid", "x").second, 2) << "not a device id";

  const std::optional<std::string> rows = readAfterRestart(db, port, "/api/v2/scores");
  ASSERT_TRUE(rows);
  EXPECT_NE(rows->find("Ben"), std::string::npos);
  EXPECT_EQ(rows->find("Ada"), std::string::npos);
  EXPECT_EQ(rows->find("Cy"), std::string::npos);
}

// A class opening the page at the same moment: 64 connections arrive while the server can
// take none of them (stopped here, as if every worker were busy), the kernel holds every
// one until it can, and each is answered. The library's queue of 5 held 7; the rest were
// dropped, tried again a second later and often closed unanswered.
TEST(ScoreServiceProgram, ACrowdConnectingAtOnceIsHeldUntilServedAndEveryOneAnswered) {
  TempDir dir("crowd");
  const int port = freePort();
  const pid_t server = startServer(dir.file("scores.sqlite"), port);
  ASSERT_GT(server, 0);
  kill(server, SIGSTOP);

  constexpr int kCrowd = 64;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    // EINPROGRESS: the handshake goes on.
    const bool connecting =
        connect(crowd.back(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS;
    EXPECT_TRUE(connecting) << "connection " << i << ": " << std::strerror(errno);
  }
  // A handshake the kernel completes for the server takes no time; one it drops stays undone
  // however long it is waited for while the server is stopped. Each connection held sends
  // its request before the server wakes, so that none of them waits on the keep-alive clock.
  const std::string request = "GET /api/v2/scores?level=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<int> held;
  for (const int fd : crowd) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd writable{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&writable, 1, int(std::max<long>(0, left.count()))) != 1 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      continue;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    send(fd, request.data(), request.size(), 0);
    held.push_back(fd);
  }
  kill(server, SIGCONT);
  std::size_t answered = 0;
  for (const int fd : held) {
    std::string answer;
    char buffer[1024];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, std::size_t(n));
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
  }
  for (const int fd : crowd) close(fd);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  EXPECT_EQ(held.size(), std::size_t(kCrowd)) << "connections the kernel held for a server that could not take any";
  EXPECT_EQ(answered, held.size()) << "of the connections held, those answered 200 once the server woke";
}

}  // namespace
