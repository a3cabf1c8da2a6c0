#pragma once

// xmarks-server as a program of its own for the tests: started on a free port of 127.0.0.1
// with a database, and its forget command.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace server_program {

inline int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Started with `extra` arguments after the address and the database.
inline pid_t startServer(const std::string& db, int port, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{XMARKS_SERVER, "--bind", "127.0.0.1", "--port", std::to_string(port), "--db", db};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, XMARKS_SERVER, &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  // A server on HTTPS is waited for by the caller, with a client that speaks it.
  if (std::find(extra.begin(), extra.end(), "--tls-cert") != extra.end()) return pid;
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 500; ++i) {
    if (client.Get("/api/v2/scores?level=1")) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// What a command prints (standard output, and whatever it sends there), and its status.
inline std::pair<std::string, int> run(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pipe ? pclose(pipe) : -1;
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What `xmarks-server forget` prints, and its status.
inline std::pair<std::string, int> forget(const std::string& db, const std::string& by, const std::string& who) {
  return run(std::string(XMARKS_SERVER) + " forget --db '" + db + "' " + by + " '" + who + "' 2>&1");
}

// Starts the server again on `db`, reads `path` and stops it: the body of a 200, or none.
inline std::optional<std::string> readAfterRestart(const std::string& db, int port, const std::string& path) {
  const pid_t again = startServer(db, port);
  if (again <= 0) return std::nullopt;
  auto answer = httplib::Client("127.0.0.1", port).Get(path);
  kill(again, SIGTERM);
  waitpid(again, nullptr, 0);
  if (!answer || answer->status != 200) return std::nullopt;
  return answer->body;
}

}  // namespace server_program
