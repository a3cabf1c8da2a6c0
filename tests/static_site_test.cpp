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
    write("xmarks.3f9a1c2e77.wasm", std::string("\0asm\1\0\0\0", 8));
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
      // A name that holds its content's hash is never asked for again.
      {"/xmarks.3f9a1c2e77.wasm", "application/wasm", "public, max-age=31536000, immutable"},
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

// A copy the browser holds is confirmed with a 304 and no body, by its tag or by its date,
// each form of the file (as it is, gzipped) with a tag of its own; a changed file is sent again.
TEST_F(StaticSite, ACopyTheBrowserHoldsIsConfirmedNotSentAgain) {
  httplib::Client client("127.0.0.1", port);
  for (const char* coding : {"", "gzip"}) {
    SCOPED_TRACE(coding);
    const httplib::Headers asked = {{"Accept-Encoding", coding}};
    auto first = client.Get("/xmarks.js", asked);
    ASSERT_TRUE(first);
    const std::string tag = first->get_header_value("ETag"), date = first->get_header_value("Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_FALSE(date.empty());
    struct Case {
      const char* what;
      httplib::Headers headers;
      int status;
    };
    const Case cases[] = {
        {"its tag", {{"If-None-Match", tag}}, 304},
        {"its tag among others", {{"If-None-Match", "\"other\", " + tag}}, 304},
        {"its date", {{"If-Modified-Since", date}}, 304},
        {"another tag, whatever the date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", date}}, 200},
        {"an older date", {{"If-Modified-Since", "Mon, 01 Jan 2001 00:00:00 GMT"}}, 200},
        {"a date that is no date", {{"If-Modified-Since", "yesterday"}}, 200},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      httplib::Headers headers = c.headers;
      headers.insert(asked.begin(), asked.end());
      auto res = client.Get("/xmarks.js", headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, c.status);
      EXPECT_EQ(res->get_header_value("ETag"), tag);
      if (c.status == 304) {
        EXPECT_TRUE(res->body.empty());
      }
    }
  }
  EXPECT_NE(client.Get("/xmarks.js")->get_header_value("ETag"),
            client.Get("/xmarks.js", {{"Accept-Encoding", "gzip"}})->get_header_value("ETag"));
  const std::string before = client.Get("/xmarks.js")->get_header_value("ETag");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write("xmarks.js", "var Module = 2;");
  auto changed = client.Get("/xmarks.js", {{"If-None-Match", before}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "var Module = 2;");
}

// The build's own compressed forms (Brotli, gzip) beside a file go out as they are to a browser
// that takes them, and only while they are as new as the file.
TEST_F(StaticSite, TheBuildsOwnCompressedFormsGoOutToABrowserThatTakesThem) {
  write("xmarks.data.br", "BROTLI");
  write("xmarks.data.gz", "GZIP");
  httplib::Client client("127.0.0.1", port);
  client.set_decompress(false);  // the bytes as they went
  struct Case {
    const char* accepts;
    const char* coding;
    const char* body;
  };
  const Case cases[] = {
      {"gzip, deflate, br", "br", "BROTLI"},
      {"br;q=0, gzip", "gzip", "GZIP"},
      {"gzip", "gzip", "GZIP"},
      {"identity", "", "fonts"},
      {"", "", "fonts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accepts);
    auto res = client.Get("/xmarks.data", {{"Accept-Encoding", c.accepts}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.coding);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  }
  // A file newer than its compressed forms (a build half copied) goes out without them.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  write("xmarks.data", "new fonts");
  auto res = client.Get("/xmarks.data", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(res->body, "new fonts");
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
