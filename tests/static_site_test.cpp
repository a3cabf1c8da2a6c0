#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "server/static_site.hpp"

namespace {

namespace fs = std::filesystem;

// A web build of a few files, served on 127.0.0.1 by the server's own code.
struct StaticSite : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("xmarks-site-" + std::to_string(::getpid()));
  std::unique_ptr<server::StaticSite> site;
  std::unique_ptr<server::http::Server> http;
  int port = 0;

  void SetUp() override {
    fs::create_directories(folder / "icons");
    write("index.html", "<!doctype html><title>X Marks</title>");
    write("xmarks.wasm", std::string("\0asm\1\0\0\0", 8));
    write("xmarks.js", "var Module;");
    write("xmarks.data", "fonts");
    write("manifest.webmanifest", "{}");
    write("sw.js", "self.addEventListener('fetch', () => {});");
    write("icons/icon.svg", "<svg/>");
    fs::create_directories(folder.parent_path() / "outside");
    std::string error;
    site = server::StaticSite::open(folder, error);
    ASSERT_TRUE(site) << error;
    http = std::make_unique<server::http::Server>(server::http::Limits{}, [this](const server::http::Request& r) {
      return site->serve(r, r.path).value_or(server::http::Response::text(404, "not found"));
    });
    ASSERT_TRUE(http->listen("127.0.0.1", 0, std::nullopt, error)) << error;
    port = http->port();
  }
  void TearDown() override {
    http->stop(std::chrono::milliseconds(0));
    fs::remove_all(folder);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder / name, std::ios::binary) << text; }
};

TEST_F(StaticSite, EveryFileOfTheBuildGoesOutWithItsMediaTypeAndCacheRule) {
  struct Case {
    const char* path;
    const char* type;
    const char* cache;
  };
  const Case cases[] = {
      {"/", "text/html", "no-cache"},
      {"/index.html", "text/html", "no-cache"},
      {"/xmarks.wasm", "application/wasm", "public, max-age=86400"},
      {"/xmarks.js", "text/javascript", "public, max-age=86400"},
      {"/xmarks.data", "application/octet-stream", "public, max-age=86400"},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache"},
      {"/sw.js", "text/javascript", "no-cache"},
      {"/icons/icon.svg", "image/svg+xml", "public, max-age=86400"},
  };
  httplib::Client client("127.0.0.1", port);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client.Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind(c.type, 0), 0u) << res->get_header_value("Content-Type");
    EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache);
  }
  EXPECT_EQ(client.Get("/xmarks.wasm")->body, std::string("\0asm\1\0\0\0", 8)) << "bytes as they are";
}

// The game's code and data are most of a first visit: a browser that takes gzip gets them
// compressed, byte for byte the same once unpacked; one that does not gets them as they are.
TEST_F(StaticSite, TheGamesCodeAndDataGoOutCompressedToABrowserThatTakesGzip) {
  const std::string wasm = std::string("\0asm\1\0\0\0", 8) + std::string(4000, 'x');
  write("xmarks.wasm", wasm);
  httplib::Client client("127.0.0.1", port);
  auto plain = client.Get("/xmarks.wasm");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(plain->body, wasm);
  client.set_decompress(true);
  for (int visit = 0; visit < 2; ++visit) {  // the second from what the server kept
    auto packed = client.Get("/xmarks.wasm", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(packed->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_LT(std::stoul(packed->get_header_value("Content-Length")), wasm.size() / 10);
    EXPECT_EQ(packed->body, wasm);
  }
  write("xmarks.wasm", "changed");  // a new build is compressed anew
  auto fresh = client.Get("/xmarks.wasm", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, "changed");
}

TEST_F(StaticSite, NothingOutsideTheFolderOrMissingIsServed) {
  httplib::Client client("127.0.0.1", port);
  for (const char* path : {"/missing.js", "/../outside/", "/%2e%2e/outside/", "/icons/../../outside/"}) {
    SCOPED_TRACE(path);
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_GE(res->status, 400);
  }
}

TEST(StaticSiteFolder, AMissingFolderIsRefusedWithTheWayToBuildIt) {
  std::string error;
  EXPECT_FALSE(server::StaticSite::open("no-such-web-build", error));
  EXPECT_EQ(error, "no folder no-such-web-build to serve (build it with `make web`)");
}

}  // namespace
