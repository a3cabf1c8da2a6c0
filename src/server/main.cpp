// xmarks-server: the game's own small web server. It keeps the scores the game posts and
// shows them to the class, and it can serve the web build of the game beside them.
#include <CLI/CLI.hpp>
#include <signal.h>
#include <unistd.h>
#include <sys/resource.h>

#include <chrono>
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

#include "server/admin_commands.hpp"
#include "server/score_form.hpp"
#include "server/score_service.hpp"
#include "server/score_store.hpp"
#include "server/class_page.hpp"
#include "server/http_server.hpp"
#include "server/static_site.hpp"

namespace {

// Ports are written in decimal, whatever their leading zeros: "08000" is 8000.
std::string decimalPort(std::string& text) {
  // CLI11 takes an empty result as acceptance and any other text as the complaint. The argument is
  // a reference because the option is edited in place.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return "must be a port number in decimal digits, not \"" + text + "\"";
  // For "08000" the first other digit is at 1, so one character goes and "8000" stays. For "000"
  // nothing is found, and the limit of size - 1 leaves a single "0", which the range check below
  // then refuses.
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  // The length is tested first: five digits at most always fit an int, so stoi cannot throw on a
  // very long number.
  if (text.size() > 5 || std::stoi(text) < 1 || std::stoi(text) > 65535) return "must be a port from 1 to 65535";
  return "";
}

// $XDG_DATA_HOME/xmarks/scores.sqlite, or ~/.local/share/xmarks/scores.sqlite; empty when
// there is neither (a relative XDG_DATA_HOME is not one).
std::string defaultDatabase() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative path falls through to HOME, as if the variable were not set.
  if (data && std::filesystem::path(data).is_absolute()) return (std::filesystem::path(data) / "xmarks/scores.sqlite").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (std::filesystem::path(home) / ".local/share/xmarks/scores.sqlite").string();
  return "";
}

std::unique_ptr<server::ScoreStore> openStore(const std::string& db) {
  // The address's prefix alone picks the store. Whatever lacks both prefixes is taken as the path
  // of an SQLite file.
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) return server::openPostgresStore(db);
  return server::openSqliteStore(db);
}

// Where the scores are, as the log may show it: a database address without its password.
std::string shownDatabase(const std::string& db) {
  const std::size_t scheme = db.find("://");
  const std::size_t at = db.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return db;
  const std::size_t colon = db.find(':', scheme + 3);
  // A colon after the '@' belongs to the port, so there is no password to hide.
  if (colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon) + ":***" + db.substr(at);
}

// What the server itself is run with.
struct ServeOptions {
  // Kept as text because it is put into addresses as well as listened on; decimalPort has already
  // checked and shortened a port given on the command line.
  std::string port = "8080";
  // Loopback by default: other machines reach the server only once --bind names another address.
  std::string bind = "127.0.0.1";
  std::string web;
  std::vector<std::string> origins;
  server::http::Limits limits;
  std::string tlsCert, tlsKey, httpPort;
  std::string publicOrigin;
  int helpAfterFailures = 3, helpAfterMinutes = 3;
  std::string timeZone;
};

// This machine's name, for the addresses a new class is given when none is said.
std::string thisMachine() {
  // All zeros, with one byte less offered to gethostname, so the name ends in a zero byte even
  // when it is cut short.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
  return name;
}

// The whole of a small file (a certificate, its key); false with one line in `error`.
bool readWhole(const std::string& path, std::string& into, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that cannot be opened shows in the stream's state; one that opens but yields nothing
  // shows as empty text. The size is tested after the whole file has been read. `into` is left as
  // it was on failure.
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
  // "[::1]:8080" has its last colon at 5 with no ']' after it, so it is cut to "[::1]". In a bare
  // "[::1]" the last colon is at 2 and a ']' follows, so nothing is cut.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) host.erase(colon);
  // The host is copied into the Location field, so it may hold only what a host name or a
  // bracketed address is made of. A '/', '@' or line break would change where the address leads or
  // how the header reads.
  const bool plain = !host.empty() && host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789.-[]:") == std::string::npos;
  if (!plain) return server::http::Response::text(400, "Host: missing or not a host name");
  // 443 is the default for https and is left out. Comparing text is enough, since decimalPort has
  // turned "0443" into "443". The target goes in as it was sent, still escaped and with its query.
  const std::string to = "https://" + host + (httpsPort == "443" ? "" : ":" + httpsPort) + request.target;
  // 308 is permanent and, unlike 301 or 302, has the client repeat the same method and body at the
  // new address.
  server::http::Response moved = server::http::Response::text(308, "on HTTPS: " + to);
  moved.set("Location", to);
  return moved;
}


// Each connection is an open file: the server takes all the system allows it, and holds
// fewer connections than that.
void fitConnectionsToOpenFiles(server::http::Limits& limits) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  // A process may raise its soft limit as far as the hard one without special rights.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  // Read again because the raise may have been refused: what counts below is the limit now in
  // force.
  getrlimit(RLIMIT_NOFILE, &files);
  // Some descriptors are kept back for files that are not connections: a limit of 4096 leaves room
  // for 3968. At 256 or below half is kept, so 256 leaves 128 and a small limit cannot make the
  // subtraction wrap.
  const rlim_t room = files.rlim_cur > 256 ? files.rlim_cur - 128 : files.rlim_cur / 2;
  if (files.rlim_cur != RLIM_INFINITY && limits.connections > room) {
    std::cerr << "xmarks-server: at most " << room << " connections at once: the system lets it open "
              << files.rlim_cur << " files (LimitNOFILE= in its unit, ulimit -n in a shell)\n";
    // The value fits an unsigned, being smaller than the unsigned limit it replaces.
    limits.connections = unsigned(room);
  }
}

int forgetPlayer(const std::string& db, const std::optional<std::string>& name, const std::optional<std::string>& udid,
                 const std::string& classCode) {
  // With neither given the filter would name no player, so this stops before the store is opened.
  // Status 2 is a wrong command line, 1 a store that failed.
  if (!name && !udid) {
    std::cerr << "xmarks-server forget: give --name NAME or --udid ID\n";
    return 2;
  }
  server::ScoreFilter filter;
  std::string why;
  // The command line refuses both at once; a caller that passed both would have the name used and
  // the device id ignored.
  if (name) {
    filter.name = server::checkedName(*name, why);
    if (!filter.name) {
      std::cerr << "xmarks-server forget: " << why << '\n';
      return 2;
    }
  } else {
    if (!server::isDeviceId(*udid)) {
      std::cerr << "xmarks-server forget: udid: must be 8 to 64 of 0-9, A-Z, a-z and '-'\n";
      return 2;
    }
    filter.udid = *udid;
  }
  // Without a class code the filter is left open there, and the player's scores go whatever their
  // class.
  if (!classCode.empty()) filter.classCode = classCode;
  try {
    // The store is a temporary that lives until the end of this statement, so it is closed again
    // before the count is printed. A count of 0 is still a success.
    const std::int64_t gone = openStore(db)->forget(filter);
    std::cout << gone << (gone == 1 ? " score" : " scores") << " forgotten\n";
    return 0;
  } catch (const server::StoreError& e) {
    std::cerr << "xmarks-server forget: " << e.what() << '\n';
    return 1;
  }
}

// A command that works on the store: it is opened for it, and a store that cannot be opened
// is one line and status 1.
template <class Command>
int withStore(const std::string& db, const char* what, Command command) {
  try {
    // The store is closed when this block is left, after the command has given its status, so a
    // command must not keep the reference. A StoreError thrown by the command itself is caught
    // below as well.
    auto store = openStore(db);
    return command(*store);
  } catch (const server::StoreError& e) {
    std::cerr << "xmarks-server " << what << ": " << e.what() << '\n';
    return 1;
  }
}

int serve(const std::string& db, ServeOptions options) {
  // SIGINT and SIGTERM end the server cleanly; they are taken by one thread that waits for
  // them, so none of the server's threads is interrupted in the middle of a reply.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before the store and the servers are made: new threads inherit this mask. A thread
  // started earlier could still receive SIGTERM, whose default action ends the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared outside the block that holds the service and the servers, so it outlives everything
  // that refers to it.
  std::unique_ptr<server::ScoreStore> store;
  try {
    store = openStore(db);
  } catch (const server::StoreError& e) {
    std::cerr << "xmarks-server: " << e.what() << '\n';
    return 1;
  }
  // Done before the limits are copied into the servers below; a later change would not reach them.
  fitConnectionsToOpenFiles(options.limits);

  std::optional<server::http::Tls> tls;
  // Testing the certificate is enough, since the command line demands the key with it. Without one
  // `tls` stays empty, which means plain HTTP.
  if (!options.tlsCert.empty()) {
    tls.emplace();
    std::string error;
    if (!readWhole(options.tlsCert, tls->certificatePem, error) || !readWhole(options.tlsKey, tls->keyPem, error)) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 2;
    }
  }
  // Owned here, while the service gets a bare pointer, null when no web folder is given. It must
  // therefore outlive the service.
  std::unique_ptr<server::StaticSite> site;
  if (!options.web.empty()) {
    std::string error;
    site = server::StaticSite::open(options.web, error);
    if (!site) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 1;
    }
  }
  {
    // The order of these locals matters. The servers' handlers hold a reference to the service,
    // and locals are destroyed in reverse, so the servers are gone before it on the early returns
    // too.
    server::ScoreService service(*store, {.allowedOrigins = options.origins,
                                          .nowMs = {},
                                          .log = {},
                                          .site = site.get(),
                                          .listensOnLoopback = server::http::isLoopbackAddress(options.bind),
                                          .publicOrigin = options.publicOrigin,
                                          .machineName = thisMachine(),
                                          .helpAfterFailures = options.helpAfterFailures,
                                          .helpAfterMinutes = options.helpAfterMinutes,
                                          .timeZone = options.timeZone.empty() ? server::machineTimeZone() : options.timeZone});
    server::http::Server http(
        options.limits, [&service](const server::http::Request& request) { return service.answer(request); },
        [&service](const server::http::Request& request, int status, std::chrono::milliseconds took) {
          service.logAnswer(request, status, took);
        });
    // A score post waits for the disk on the store's own thread, not on a worker's.
    http.answerQuickly([&service](const server::http::Request& request, server::http::Reply reply) {
      // The result tells the server who answers: true means the service has taken the request and
      // will call the reply, false leaves it to a worker and answer() above.
      return service.answerQuickly(request, std::move(reply));
    });
    std::string error;
    // stoi cannot fail here, as the port is either the default or has passed decimalPort.
    if (!http.listen(options.bind, std::stoi(options.port), tls, error)) {
      std::cerr << "xmarks-server: " << error << '\n';
      return 1;
    }
    // Plain HTTP beside HTTPS says only where the service is now: a phone that typed the
    // address without https:// finds the game.
    std::optional<server::http::Server> redirect;
    if (!options.httpPort.empty()) {
      // The port is copied into the handler, which runs on the redirect server's threads and needs
      // nothing from the service or the store.
      redirect.emplace(options.limits,
                       [port = options.port](const server::http::Request& request) { return toHttps(request, port); });
      // A redirect port that cannot be had ends the whole start, although the main server is
      // already listening; leaving the block closes that one.
      if (!redirect->listen(options.bind, std::stoi(options.httpPort), std::nullopt, error)) {
        std::cerr << "xmarks-server: " << error << '\n';
        return 1;
      }
    }
    const std::string host = options.bind.find(':') != std::string::npos ? "[" + options.bind + "]" : options.bind;
    const std::string origin = (tls ? "https://" : "http://") + host + ':' + options.port;
    std::cout << "xmarks-server: scores in " << shownDatabase(db) << ", the class at " << origin << "/class";
    if (!options.web.empty()) std::cout << ", the game (" << options.web << ") at " << origin << "/";
    std::cout << std::endl;
    // Browsers count loopback as a secure origin even over plain HTTP, so the warning is left out
    // there. It does not stop the server.
    if (!tls && !server::http::isLoopbackAddress(options.bind))
      std::cerr << "xmarks-server: plain HTTP on the network: phones will not install the game or play it offline "
                   "(give --tls-cert and --tls-key)\n";

    int signal = 0;
    // This thread does nothing more until a signal comes. One that came during the start is still
    // pending, being blocked, and is taken here at once.
    sigwait(&stopSignals, &signal);
    // No new connections from here; what has fully arrived is answered, the rest let go.
    if (redirect) redirect->stop(std::chrono::milliseconds(0));
    // Stopped while the service and store still exist, since requests answered during these three
    // seconds use both.
    http.stop(std::chrono::seconds(3));
  }
  // Every request is done: the store closes (its last writes are on disk) before the end.
  store.reset();
  // Printed after the store is closed, so this line in a log also marks the end of its work.
  std::cout << "xmarks-server: stopped" << std::endl;
  return 0;
}

}  // namespace

// Declares the options, parses them, then runs the one subcommand named, or the server when there
// is none. Statuses are 0 for success, 2 for a wrong command line and, from the store commands
// here, 1 for a store that failed.
int main(int argc, char** argv) {
  CLI::App app{"xmarks-server: keeps the X Marks scores, shows them to the class and can serve the web game"};
  // One variable stands behind each --db, the server's and the subcommands', so the default has to
  // be filled in at a single place after parsing.
  std::string db;
  ServeOptions serving;
  // A reference, so the options below write straight into what serve() is given.
  server::http::Limits& limits = serving.limits;
  // transform rather than check, so that the shortened text replaces what was typed.
  app.add_option("--port", serving.port, "Port to listen on (default 8080)")
      ->transform(CLI::Validator(decimalPort, "PORT"));
  app.add_option("--bind", serving.bind, "Address to listen on (default 127.0.0.1; 0.0.0.0 for every network)");
  app.add_option("--web", serving.web, "Folder of the web build to serve as well (build/web after `make web`)");
  app.add_option("--db", db,
                 "Where the scores are kept: an SQLite file (default $XDG_DATA_HOME/xmarks/scores.sqlite) or a "
                 "postgresql:// address");
  app.add_option("--origin", serving.publicOrigin,
                 "The service's address as phones reach it, for the children's link (default: the address the "
                 "class page is opened at, with this machine's name for localhost)");
  app.add_option("--allow-origin", serving.origins, "An origin whose pages may post and read scores (again for more)");
  app.add_option("--help-after-failures", serving.helpAfterFailures,
                 "A child needs help after this many failed attempts on a level without a win (default 3)")
      ->check(CLI::Range(1, 1000));
  app.add_option("--help-after-minutes", serving.helpAfterMinutes,
                 "... or after this many minutes on a level without a win (default 3)")
      ->check(CLI::Range(1, 1000));
  // An empty string from the validator accepts the zone. With no zone given the text stays empty
  // and serve() asks for the machine's own.
  app.add_option("--time-zone", serving.timeZone,
                 "The pages' times' zone when a browser does not say its own (default this machine's, e.g. "
                 "Europe/London)")
      ->check(CLI::Validator(
          [](std::string& zone) { return server::knownTimeZone(zone) ? std::string() : "no time zone " + zone; },
          "ZONE"));
  // What is asked for here may still be lowered when the server starts, to fit the open-file
  // limit.
  app.add_option("--max-connections", limits.connections,
                 "Connections open at once, in all (default 16000; no more than the files the system lets it open)");
  app.add_option("--max-connections-per-address", limits.connectionsPerAddress,
                 "Connections open at once from one address (default 128)");
  app.add_option("--header-seconds", limits.headerSeconds,
                 "Seconds a request's line and header may take to arrive (default 10)");
  app.add_option("--idle-seconds", limits.idleSeconds, "Seconds a connection may stay silent (default 10)");
  app.add_option("--connection-threads", limits.connectionThreads,
                 "Threads that read and write the connections (default 2)");
  app.add_option("--workers", limits.workers, "Requests answered at once (default 64)");
  app.add_option("--max-header-bytes", limits.headerBytes, "Bytes of a request's line and header (default 8192)");
  app.add_option("--max-header-fields", limits.headerFields, "Header fields of a request (default 64)");
  app.add_option("--max-request-line-bytes", limits.requestLineBytes,
                 "Bytes of a request's address, its path and query (default 4096)");
  auto* cert = app.add_option("--tls-cert", serving.tlsCert, "HTTPS: the server's certificate (PEM, with its chain)");
  auto* key = app.add_option("--tls-key", serving.tlsKey, "HTTPS: the certificate's private key (PEM)");
  // Needed in both directions: either option without the other is refused while parsing, so
  // serve() never sees half a pair.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--http-port", serving.httpPort, "With HTTPS: a plain-HTTP port that only sends browsers to HTTPS")
      ->transform(CLI::Validator(decimalPort, "PORT"))
      ->needs(cert);

  CLI::App* forget = app.add_subcommand("forget", "Delete a player's scores, by name or by device id");
  // Optional, so that an option not given differs from one given as an empty string.
  std::optional<std::string> forgetName, forgetUdid;
  std::string forgetClass;
  forget->add_option("--db", db, "Where the scores are kept (as for the server)");
  auto* byName = forget->add_option("--name", forgetName, "The player's name");
  auto* byUdid = forget->add_option("--udid", forgetUdid, "The device id");
  forget->add_option("--class", forgetClass, "Only in this class (its code)");
  byName->excludes(byUdid);

  // Exactly one subcommand is required. Without that, a bare "class" would match none of the tests
  // below and start the server.
  CLI::App* classes = app.add_subcommand("class", "Make and look after classes")->require_subcommand(1);
  classes->add_option("--db", db, "Where the scores are kept (as for the server)");
  std::string className, classCode, origin = "http://" + thisMachine() + ":8080";
  bool yes = false;
  CLI::App* classAdd = classes->add_subcommand("add", "A new class: prints its code and its two addresses");
  classAdd->add_option("NAME", className, "The class's name, e.g. 5B")->required();
  classAdd->add_option("--origin", origin, "The service's address as phones reach it (default http://THIS-MACHINE:8080)");
  CLI::App* classList = classes->add_subcommand("list", "Every class, with its scores and teachers");
  CLI::App* classRename = classes->add_subcommand("rename", "A class's new name");
  classRename->add_option("CODE", classCode)->required();
  classRename->add_option("NAME", className)->required();
  CLI::App* classClose = classes->add_subcommand("close", "No more posts to the class; its scores stay");
  classClose->add_option("CODE", classCode)->required();
  CLI::App* classDelete = classes->add_subcommand("delete", "The class and its scores, once asked");
  classDelete->add_option("CODE", classCode)->required();
  classDelete->add_flag("--yes", yes, "Do not ask");

  CLI::App* teachers = app.add_subcommand("teacher", "Teachers who sign in to read their classes")->require_subcommand(1);
  teachers->add_option("--db", db, "Where the scores are kept (as for the server)");
  std::string teacherName;
  CLI::App* teacherAdd = teachers->add_subcommand("add", "A teacher, or a teacher's new password (read from the terminal)");
  teacherAdd->add_option("NAME", teacherName)->required();
  CLI::App* teacherGrant = teachers->add_subcommand("grant", "The teacher may read the class from then on");
  teacherGrant->add_option("NAME", teacherName)->required();
  teacherGrant->add_option("CODE", classCode)->required();

  CLI::App* backup = app.add_subcommand("backup", "A copy of the SQLite scores, taken while the server runs");
  std::string backupFile;
  backup->add_option("--db", db, "Where the scores are kept (as for the server)");
  backup->add_option("FILE", backupFile, "The new file")->required();
  // Takes both files as arguments and has no --db, as it does not work on the configured store.
  CLI::App* recover = app.add_subcommand("recover", "What can be read of a damaged SQLite file, into a new one");
  std::string recoverFrom, recoverTo;
  recover->add_option("FROM", recoverFrom, "The damaged file")->required();
  recover->add_option("TO", recoverTo, "The new file")->required();

  // --db may come after a subcommand's own words: "class add 5B --db FILE".
  for (CLI::App* group : {classes, teachers})
    for (CLI::App* command : group->get_subcommands({})) command->fallthrough();
  try {
    // --help arrives as an exception too, so the handler below covers both help and mistakes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help or the message. CLI11 has its own number for each kind of mistake;
    // they all become 2 here.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Comes before the default database is looked up, so it works without HOME or --db.
  if (recover->parsed()) return server::recoverScores(recoverFrom, recoverTo, std::cout, std::cerr);
  if (db.empty()) db = defaultDatabase();
  if (db.empty()) {
    std::cerr << "xmarks-server: no HOME or XDG_DATA_HOME for the scores: give --db\n";
    return 2;
  }
  if (forget->parsed()) return forgetPlayer(db, forgetName, forgetUdid, forgetClass);
  if (backup->parsed()) return server::backupScores(db, backupFile, std::cout, std::cerr);
  auto& out = std::cout;
  auto& err = std::cerr;
  // The lambdas may capture by reference, since withStore calls them before it returns.
  if (classAdd->parsed()) return withStore(db, "class", [&](auto& s) { return server::addClass(s, className, origin, out, err); });
  if (classList->parsed()) return withStore(db, "class", [&](auto& s) { return server::listClasses(s, out, err); });
  if (classRename->parsed())
    return withStore(db, "class", [&](auto& s) { return server::renameClass(s, classCode, className, out, err); });
  if (classClose->parsed()) return withStore(db, "class", [&](auto& s) { return server::closeClass(s, classCode, out, err); });
  if (classDelete->parsed())
    return withStore(db, "class", [&](auto& s) { return server::deleteClass(s, classCode, yes, std::cin, out, err); });
  if (teacherAdd->parsed())
    return withStore(db, "teacher", [&](auto& s) {
      // Standard input is passed with a flag saying whether it is a terminal, so addTeacher can
      // tell a person typing from a pipe.
      return server::addTeacher(s, teacherName, std::cin, isatty(STDIN_FILENO) == 1, out, err);
    });
  if (teacherGrant->parsed())
    return withStore(db, "teacher", [&](auto& s) { return server::grantClass(s, teacherName, classCode, out, err); });
  // Reached only when no subcommand was given. `limits` refers into the object moved from here, so
  // it must not be used afterwards.
  return serve(db, std::move(serving));
}
