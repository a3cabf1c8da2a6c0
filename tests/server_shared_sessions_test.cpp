// Two xmarks-server programs on one PostgreSQL database, as a school runs them behind one
// proxy: a teacher's session, the sign-in failures and the classes are the database's, so
// whichever server a request reaches answers it alike.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>

#include "postgres_cluster.hpp"
#include "server_program.hpp"

namespace {

// What a command prints, with its status.
std::pair<std::string, int> run(const std::string& command) {
  // Errors join the output, so a failed command's message appears in the assertion that reports
  // it. In a pipeline the redirection holds for the last command alone.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // The status is that of the shell, which for a pipeline is its last command's. A pipe that could
  // not be opened, or a command ended by a signal, gives -1.
  const int status = pipe ? pclose(pipe) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Each test gets a database of its own with one class and one teacher who may read it, and two
// server processes that share nothing else the tests set up.
struct TwoServers : ::testing::Test {
  pg_test::TestDatabase database;
  // Stay at -1 until a server has started, so TearDown knows which there are to stop.
  pid_t first = -1, second = -1;
  int firstPort = 0, secondPort = 0;
  std::string code;

  void SetUp() override {
    database.make();
    // A skip or a fatal failure inside make() leaves only make(), so SetUp has to look for it and
    // stop here itself.
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string db = "--db '" + database.address() + "'";
    // The class comes first because its code is printed here and the grant below needs it.
    const auto [added, status] = run(std::string(XMARKS_SERVER) + " class add 5B " + db);
    ASSERT_EQ(status, 0) << added;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(added, found, std::regex("code ([0-9A-Z]{7})"))) << added;
    code = found[1];
    // The password goes in on standard input; signIn() later sends the same words form-encoded,
    // with plus signs for the spaces.
    const auto [teacher, made] = run("printf 'chalk and cheese\\n' | " + std::string(XMARKS_SERVER) + " teacher add 'Ms Lee' " + db);
    ASSERT_EQ(made, 0) << teacher;
    const auto [granted, grantStatus] = run(std::string(XMARKS_SERVER) + " teacher grant 'Ms Lee' " + code + " " + db);
    ASSERT_EQ(grantStatus, 0) << granted;
    firstPort = server_program::freePort();
    first = server_program::startServer(database.address(), firstPort);
    // Picked only after the first server is answering. freePort() lets go of its port before
    // returning, so two picked in a row could turn out the same.
    secondPort = server_program::freePort();
    second = server_program::startServer(database.address(), secondPort);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
  }
  // Runs after a failed SetUp too. Both servers are waited for before the drop, because PostgreSQL
  // will not drop a database that still has connections.
  void TearDown() override {
    for (pid_t pid : {first, second})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    database.drop();
  }

  // The password goes into the form as it stands, so the caller encodes it. The client does not
  // follow redirects, so a successful sign-in is seen as its 303.
  static httplib::Result signIn(int port, const std::string& password) {
    return httplib::Client("127.0.0.1", port)
        .Post("/sign-in", "name=Ms+Lee&password=" + password + "&next=%2Fclasses", "application/x-www-form-urlencoded");
  }
};

TEST_F(TwoServers, ATeacherSignedInThroughOneReadsTheClassThroughTheOtherAndSignsOutOfBoth) {
  httplib::Client one("127.0.0.1", firstPort), other("127.0.0.1", secondPort);
  // Posted without a session: a child's score needs only the class code. It puts the name on the
  // class page that the other server is asked for below.
  const auto posted = one.Post("/c/" + code + "/api/v2//kelvark/scores",
                               "name=Ann&udid=0a1B2c3D-4e5F&steps=7&level=3&redos=0&obstades=0&duration=12.5",
                               "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201);
  const auto in = signIn(firstPort, "chalk+and+cheese");
  ASSERT_TRUE(in);
  ASSERT_EQ(in->status, 303) << in->body;
  std::smatch token;
  const std::string setCookie = in->get_header_value("Set-Cookie");
  // Keeps only the name and value, up to the first semicolon, since a Cookie header carries none
  // of the attributes that follow.
  ASSERT_TRUE(std::regex_search(setCookie, token, std::regex("^xmarks_session=[A-Za-z0-9_-]+"))) << setCookie;
  const httplib::Headers cookie{{"Cookie", token.str()}};

  const auto page = other.Get("/c/" + code + "/class", cookie);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(">Ann</a>"), std::string::npos) << page->body;
  std::smatch csrf;
  // The sign-out form's token is read from the page the second server made, and goes back to that
  // same server with the cookie.
  ASSERT_TRUE(std::regex_search(page->body, csrf, std::regex("name=\"csrf\" value=\"([^\"]+)\"")));

  // Signed out through the other server, the session is gone from the first one too.
  const auto out = other.Post("/sign-out", cookie, "csrf=" + csrf[1].str(), "application/x-www-form-urlencoded");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 303);
  const auto after = one.Get("/c/" + code + "/class", cookie);
  ASSERT_TRUE(after);
  // The same cookie now gets a redirect from the server that issued it, where a signed-in teacher
  // would get the page with a 200.
  EXPECT_EQ(after->status, 303);
}

TEST_F(TwoServers, FailedSignInsOnEitherServerCountTogether) {
  // The first server gets tries 0, 2 and 4 and the second gets 1 and 3, so neither sees five by
  // itself.
  for (int i = 0; i < 5; ++i) {
    const auto wrong = signIn(i % 2 == 0 ? firstPort : secondPort, "guess");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
  }
  for (int port : {firstPort, secondPort}) {
    const auto right = signIn(port, "chalk+and+cheese");
    ASSERT_TRUE(right);
    // Even the right password is turned away, and on both servers, with the same wait of 900
    // seconds, 15 minutes.
    EXPECT_EQ(right->status, 429);
    EXPECT_EQ(right->get_header_value("Retry-After"), "900");
  }
}

TEST_F(TwoServers, APageOpenLiveOnOneServerIsToldOfPlayPostedToTheOther) {
  using namespace std::chrono;
  const auto in = signIn(firstPort, "chalk+and+cheese");
  ASSERT_TRUE(in);
  std::smatch token;
  const std::string setCookie = in->get_header_value("Set-Cookie");
  ASSERT_TRUE(std::regex_search(setCookie, token, std::regex("^xmarks_session=[A-Za-z0-9_-]+"))) << setCookie;

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(firstPort));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // This server has a teacher's session to check, so the live page is asked for with the cookie.
  const std::string ask = "GET /c/" + code + "/live HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + token.str() + "\r\n\r\n";
  ASSERT_EQ(::send(fd, ask.data(), ask.size(), 0), ssize_t(ask.size()));
  std::string got;
  // Adds to the text read so far and searches all of it, so an event that arrives together with
  // earlier text is not missed, and text already seen is found at once.
  auto readUntil = [&](const std::string& want, milliseconds most) {
    const auto end = steady_clock::now() + most;
    while (got.find(want) == std::string::npos && steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[2048];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, std::size_t(n));
    }
    return got.find(want) != std::string::npos;
  };
  // Waits for the stream to begin before posting, so the change cannot come before the page is
  // open.
  ASSERT_TRUE(readUntil("retry:", seconds(5))) << got;
  EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;

  const auto posted = steady_clock::now();
  // Goes to the second server while the page hangs on the first, so the news has to pass between
  // the two processes.
  const auto events = httplib::Client("127.0.0.1", secondPort)
                          .Post("/c/" + code + "/api/v2/events",
                                R"({"version":1,"name":"Ann","udid":"0a1B2c3D-4e5F","events":[)"
                                R"({"at":1767225600000,"level":"OKUorJAAAAAA8AAAAAAAAx","number":1,"kind":"opened"}]})",
                                "application/json");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->status, 201) << events->body;
  EXPECT_TRUE(readUntil("event: change", seconds(2))) << got;
  // Measured from before the post, so saving the batch counts toward the two seconds too.
  EXPECT_LT(steady_clock::now() - posted, seconds(2));
  ::close(fd);
}

}  // namespace
