// xmarks-server: the game's own small web server. It serves the web build of the game to
// browsers on the network it is given, and the score service grows beside it.
#include <CLI/CLI.hpp>
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"xmarks-server: serves the X Marks web game"};
  std::string port = "8080";
  std::string bind = "127.0.0.1";
  std::string web;
  app.add_option("--port", port, "Port to listen on (default 8080)")->transform(CLI::Validator(decimalPort, "PORT"));
  app.add_option("--bind", bind, "Address to listen on (default 127.0.0.1; 0.0.0.0 for every network)");
  app.add_option("--web", web, "Folder of the web build to serve (build/web after `make web`)")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }

  // SIGINT and SIGTERM end the server cleanly; they are taken by one thread that waits for
  // them, so none of the server's threads is interrupted in the middle of a reply.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  httplib::Server http;
  // An idle browser connection is let go after a second: a stop (Ctrl-C, the end of a
  // test) waits for the connections still open, and a phone opens a new one in no time.
  http.set_keep_alive_timeout(1);
  std::string error;
  if (!server::serveStaticSite(http, web, error)) {
    std::cerr << "xmarks-server: " << error << '\n';
    return 1;
  }
  if (!http.bind_to_port(bind, std::stoi(port))) {
    std::cerr << "xmarks-server: cannot listen on " << bind << ':' << port << " (in use, or not an address here)\n";
    return 1;
  }
  const std::string host = bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
  std::cout << "xmarks-server: serving " << web << " at http://" << host << ':' << port << "/" << std::endl;

  std::thread listener([&] { http.listen_after_bind(); });
  int signal = 0;
  sigwait(&stopSignals, &signal);
  http.stop();
  listener.join();
  return 0;
}
