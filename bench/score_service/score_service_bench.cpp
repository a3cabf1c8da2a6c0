// The score service under a class's worth of load and more: 64 keep-alive clients on
// 127.0.0.1 posting valid forms as fast as they are answered, against xmarks-server with a
// database file and, in the same run, with one in memory (the same server with the disk
// taken out of the storing). Prints stored posts a second for each, their ratio and the 99th
// percentile of an answer's time.
//   score_service_bench XMARKS_SERVER [SECONDS] [DB...]
// With DBs (an SQLite file, or a postgresql:// address) those are measured instead of a
// temporary file, each against the in-memory run.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const int kClients = std::getenv("BENCH_CLIENTS") ? std::atoi(std::getenv("BENCH_CLIENTS")) : 64;

struct Figures {
  double perSecond = 0;
  double p99Ms = 0;
  long failed = 0;
};

// A port nobody holds right now.
int freePort() {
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

// Starts the server; its pid, once it answers.
pid_t startServer(const std::string& program, const std::string& db, int port) {
  const std::string portText = std::to_string(port);
  std::vector<std::string> args{program, "--bind", "127.0.0.1", "--port", portText, "--db", db};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);  // one line a request
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "score_service_bench: cannot start %s\n", program.c_str());
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&quiet);
  httplib::Client client("127.0.0.1", port);
  for (int i = 0; i < 500; ++i) {
    if (auto r = client.Get("/api/v2/scores?level=1")) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "score_service_bench: %s did not answer on port %d\n", program.c_str(), port);
  kill(pid, SIGKILL);
  std::exit(1);
}

Figures load(const std::string& program, const std::string& db, double seconds) {
  const int port = freePort();
  const pid_t server = startServer(program, db, port);
  std::atomic<long> stored{0}, failed{0};
  std::vector<std::vector<double>> times(kClients);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      for (long i = 0; Clock::now() < end; ++i) {
        // Every post its own: none is a repeat the service would keep once.
        const std::string body = "name=Bench+" + std::to_string(c) + "&udid=bench-device-" + std::to_string(c) +
                                 "&steps=" + std::to_string(i % 1000000) + "&level=" + std::to_string(1 + i / 1000000) +
                                 "&duration=12.5&redos=0&obstades=1";
        const auto t0 = Clock::now();
        auto r = client.Post("/api/v2//kelvark/scores", body, "application/x-www-form-urlencoded");
        times[std::size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (r && r->status == 201) {
          ++stored;
        } else {
          ++failed;
          if (failed <= 3)
            std::fprintf(stderr, "score_service_bench: a post not stored: %s\n",
                         r ? (std::to_string(r->status) + " " + r->body).c_str() : httplib::to_string(r.error()).c_str());
        }
      }
    });
  for (std::thread& t : clients) t.join();
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.perSecond = double(stored) / seconds;
  f.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, std::size_t(double(all.size()) * 0.99))];
  f.failed = failed;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: score_service_bench XMARKS_SERVER [SECONDS] [DB...]\n");
    return 2;
  }
  const std::string program = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
  std::vector<std::string> dbs;
  for (int i = 3; i < argc; ++i) dbs.push_back(argv[i]);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("xmarks-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  if (dbs.empty()) dbs.push_back((folder / "scores.sqlite").string());

  const Figures memory = load(program, ":memory:", seconds);
  std::printf("in memory      %8.0f stored posts/s  p99 %6.2f ms  (%ld not stored)\n", memory.perSecond, memory.p99Ms,
              memory.failed);
  for (const std::string& db : dbs) {
    const Figures f = load(program, db, seconds);
    const bool postgres = db.rfind("postgresql://", 0) == 0;
    std::printf("%-14s %8.0f stored posts/s  p99 %6.2f ms  (%ld not stored)  %.2f x in memory\n",
                postgres ? "postgresql" : "sqlite file", f.perSecond, f.p99Ms, f.failed,
                memory.perSecond > 0 ? f.perSecond / memory.perSecond : 0);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
