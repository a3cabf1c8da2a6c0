// xmarks-server: the game's own small web server. It keeps the scores the game posts and
// shows them to the class, and it can serve the web build of the game beside them.
#include <CLI/CLI.hpp>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "server/score_form.hpp"
#include "server/score_service.hpp"
#include "server/score_store.hpp"
#include "server/http_server.hpp"
#include "server/static_site.hpp"

namespace {

// Ports are written in decimal, whatever their leading zeros: "08000" is 8000.
std::string decimalPort(std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "must be a port number in decimal digits, not \"" + text + "\"";
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  if (text.size() > 5 || std::stoi(text) < 1 || std::stoi(text) > 65535) return "must be a port from 1 to 65535";
  return "";
}

// $XDG_DATA_HOME/xmarks/scores.sqlite, or ~/.local/share/xmarks/scores.sqlite; empty when
// there is neither (a relative XDG_DATA_HOME is not one).
std::string defaultDatabase() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && std::filesystem::path(data).is_absolute()) return (std::filesystem::path(data) / "xmarks/scores.sqlite").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (std::filesystem::path(home) / ".local/share/xmarks/scores.sqlite").string();
  return "";
}

std::unique_ptr<server::ScoreStore> openStore(const std::string& db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return server::openPostgresStore(db);
  return server::openSqliteStore(db);
}

// Where the scores are, as the log may show it: a database address without its password.
std::string shownDatabase(const std::string& db) {
  const std::size_t scheme = db.find("://");
  const std::size_t at = db.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return db;
  const std::size_t colon = db.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon) + ":***" + db.substr(at);
}

// The whole of a small file (a certificate, its key); false with one line in `error`.
bool readWhole(const std::string& path, std::string& into, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in || text.str().empty() || text.str().size() > 1024 * 1024) {
    error = "cannot read " + path + " (a PEM file of at most 1 MiB)";
    return false;
  }
  into = text.str();
  return true;
}

// The same address on HTTPS, on the server's HTTPS port.
server::http::Response toHttps(const server::http::Request& request, const std::string& httpsPort) {
  std::string host = request.header("Host");
  // The host without its port; an IPv6 address keeps its brackets.
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
  const bool plain = !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789.-[]:") == std::string::npos;
  if (!plain) return server::http::Response::text(400, "Host: missing or not a host name");
  const std::string to = "https://" + host + (httpsPort == "443" ? "" : ":" + httpsPort) + request.target;
  server::http::Response moved = server::http::Response::text(308, "on HTTPS: " + to);
  moved.set("Location", to);
  return moved;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"xmarks-server: keeps the X Marks scores, shows them to the class and can serve the web game"};
  std::string port = "8080";
  std::string bind = "127.0.0.1";
  std::string web;
  std::string db;
  std::vector<std::string> origins;
  app.add_option("--port", port, "Port to listen on (default 8080)")->transform(CLI::Validator(decimalPort, "PORT"));
  app.add_option("--bind", bind, "Address to listen on (default 127.0.0.1; 0.0.0.0 for every network)");
  app.add_option("--web", web, "Folder of the web build to serve as well (build/web after `make web`)");
  app.add_option("--db", db,
                 "Where the scores are kept: an SQLite file (default $XDG_DATA_HOME/xmarks/scores.sqlite) or a "
                 "postgresql:// address");
  app.add_option("--allow-origin", origins, "An origin whose pages may post and read scores (again for more)");
  server::http::Limits limits;
  app.add_option("--max-connections", limits.connections, "Connections open at once, in all (default 16000; no more than the files the system lets it open)");
  app.add_option("--max-connections-per-address", limits.connectionsPerAddress,
                 "Connections open at once from one address (default 128)");
  app.add_option("--header-seconds", limits.headerSeconds,
                 "Seconds a request's line and header may take to arrive (default 10)");
  app.add_option("--idle-seconds", limits.idleSeconds, "Seconds a connection may stay silent (default 10)");
  std::string tlsCert, tlsKey, httpPort;
  auto* cert = app.add_option("--tls-cert", tlsCert, "HTTPS: the server's certificate (PEM, with its chain)");
  auto* key = app.add_option("--tls-key", tlsKey, "HTTPS: the certificate's private key (PEM)");
  cert->needs(key);
  key->needs(cert);
  app.add_option("--http-port", httpPort, "With HTTPS: a plain-HTTP port that only sends browsers to HTTPS")
      ->transform(CLI::Validator(decimalPort, "PORT"))
      ->needs(cert);

  CLI::App* forget = app.add_subcommand("forget", "Delete a player's scores, by name or by device id");
  std::string forgetName, forgetUdid;
  forget->add_option("--db", db, "Where the scores are kept (as for the server)");
  auto* byName = forget->add_option("--name", forgetName, "The player's name");
  auto* byUdid = forget->add_option("--udid", forgetUdid, "The device id");
  byName->excludes(byUdid);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (db.empty()) db = defaultDatabase();
  if (db.empty()) {
    std::cerr << "xmarks-server: no HOME or XDG_DATA_HOME for the scores: give --db\n";
    return 2;
  }

  if (forget->parsed()) {
    if (byName->count() == 0 && byUdid->count() == 0) {
      std::cerr << "xmarks-server forget: give --name NAME or --udid ID\n";
      return 2;
    }
    server::ScoreFilter filter;
    std::string why;
    if (byName->count() > 0) {
      filter.name = server::checkedName(forgetName, why);
      if (!filter.name) {
        std::cerr << "xmarks-server forget: " << why << '\n';
        return 2;
      }
    } else {
      if (!server::isDeviceId(forgetUdid)) {
        std::cerr << "xmarks-server forget: udid: must be 8 to 64 of 0-9, A-Z, a-z and '-'\n";
        return 2;
      }
      filter.udid = forgetUdid;
    }
    try {
      const std::int64_t gone = openStore(db)->forget(filter);
      std::cout << gone << (gone == 1 ? " score" : " scores") << " forgotten\n";
      return 0;
    } catch (const server::StoreError& e) {
      std::cerr << "xmarks-server forget: " << e.what() << '\n';
      return 1;
    }
  }

  // SIGINT and SIGTERM end the server cleanly; they are taken by one thread that waits for
  // them, so none of the server's threads is interrupted in the middle of a reply.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::unique_ptr<server::ScoreStore> store;
  try {
    store = openStore(db);
  } catch (const server::StoreError& e) {
    std::cerr << "xmarks-server: " << e.what() << '\n';
    return 1;
  }

  // Each connection is an open file: the server takes all the system allows it, and holds
  // fewer connections than that.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t room = files.rlim_cur > 256 ? files.rlim_cur - 128 : files.rlim_cur / 2;
    if (files.rlim_cur != RLIM_INFINITY && limits.connections > room) {
      std::cerr << "xmarks-server: at most " << room << " connections at once: the system lets it open "
                << files.rlim_cur << " files (LimitNOFILE= in its unit, ulimit -n in a shell)\n";
      limits.connections = unsigned(room);
    }
  }

  std::optional<server::http::Tls> tls;
  if (!tlsCert.empty()) {
    tls.emplace();
    std::string error;
    if (!readWhole(tlsCert, tls->certificatePem, error) || !readWhole(tlsKey, tls->keyPem, error)) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 2;
    }
  }

  std::unique_ptr<server::StaticSite> site;
  if (!web.empty()) {
    std::string error;
    site = server::StaticSite::open(web, error);
    if (!site) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 1;
    }
  }
  {
    server::ScoreService service(*store, {.allowedOrigins = origins, .nowMs = {}, .log = {}, .site = site.get()});
    server::http::Server http(
        limits, [&service](const server::http::Request& request) { return service.answer(request); },
        [&service](const server::http::Request& request, int status, std::chrono::milliseconds took) {
          service.logAnswer(request, status, took);
        });
    std::string error;
    if (!http.listen(bind, std::stoi(port), tls, error)) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 1;
    }
    // Plain HTTP beside HTTPS says only where the service is now: a phone that typed the
    // address without https:// finds the game.
    std::optional<server::http::Server> redirect;
    if (!httpPort.empty()) {
      redirect.emplace(limits, [port](const server::http::Request& request) { return toHttps(request, port); });
      if (!redirect->listen(bind, std::stoi(httpPort), std::nullopt, error)) {
        std::cerr << "xmarks-server: " << error << '\n';
        return 1;
      }
    }
    const std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    const std::string origin = (tls ? "https://" : "http://") + host + ':' + port;
    std::cout << "xmarks-server: scores in " << shownDatabase(db) << ", the class at " << origin << "/class";
    if (!web.empty()) std::cout << ", the game (" << web << ") at " << origin << "/";
    std::cout << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // No new connections from here; what has fully arrived is answered, the rest let go.
    if (redirect) redirect->stop(std::chrono::milliseconds(0));
    http.stop(std::chrono::seconds(3));
  }
  // Every request is done: the store closes (its last writes are on disk) before the end.
  store.reset();
  std::cout << "xmarks-server: stopped" << std::endl;
  return 0;
}
