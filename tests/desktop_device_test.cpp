#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/desktop/desktop_device.hpp"

namespace {

namespace fs = std::filesystem;
using platform::desktop::DesktopDevice;

// A folder of the test's own, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("xmarks-device-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};

bool isHexId(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos && id[12] == '4';
}

TEST(MachineId, OnlyThirtyTwoHexDigitsAreAnId) {
  EXPECT_TRUE(platform::desktop::parseMachineId("0123456789abcdef0123456789abcdef\n"));
  EXPECT_TRUE(platform::desktop::parseMachineId("0123456789ABCDEF0123456789ABCDEF"));
  for (const char* bad : {"", "\n", "uninitialized\n", "00000000000000000000000000000000\n",
                          "0123456789abcdef0123456789abcde\n", "0123456789abcdef0123456789abcdef0\n",
                          "0123456789abcdef0123456789abcdeg\n", "0123456789abcdef0123456789abcdef\n\n"})
    EXPECT_FALSE(platform::desktop::parseMachineId(bad)) << bad;
}

TEST(DeviceId, IsTheAppSpecificIdOfTheMachineNeverTheMachineIdItself) {
  // The value `systemd-id128 machine-id --app-specific=<app key>` gives on that machine.
  const std::string machine = "0123456789abcdef0123456789abcdef";
  const std::string expected = "e8d093e502d44f74bfc01dd9bf8ea40a";
  EXPECT_EQ(platform::desktop::appSpecificId(*platform::desktop::parseMachineId(machine),
                                             *platform::desktop::parseMachineId(platform::desktop::kAppKey)),
            expected);

  TempDir dir;
  auto file = dir.write("machine-id", machine + "\n");
  DesktopDevice device({file.string(), "xdg-open"});
  EXPECT_EQ(device.uniqueId(), expected);
  EXPECT_EQ(DesktopDevice({file.string(), "xdg-open"}).uniqueId(), expected) << "the same on every run";
  EXPECT_EQ(device.uniqueId().find(machine), std::string::npos);
}

TEST(DeviceId, WithoutAMachineIdIsRandomForTheRun) {
  TempDir dir;
  for (const fs::path& file : {dir.path / "missing", dir.write("machine-id", "uninitialized\n")}) {
    DesktopDevice one({file.string(), "xdg-open"});
    std::string id = one.uniqueId();
    EXPECT_TRUE(isHexId(id)) << id;
    EXPECT_EQ(one.uniqueId(), id) << "kept for the run";
    EXPECT_NE(DesktopDevice({file.string(), "xdg-open"}).uniqueId(), id) << "made afresh for another run";
  }
}

// The browser stands in as a program that writes its arguments, one a line, to a file.
struct FakeBrowser {
  TempDir dir;
  fs::path program;
  fs::path out;

  FakeBrowser() {
    out = dir.path / "args";
    program = dir.write(
        "browser", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"" + out.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  // What the browser was started with, once it has run; empty if it never ran.
  std::string arguments(double waitSeconds) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(OpenUrl, HandsTheAddressOverAsOneArgumentWithoutAShell) {
  FakeBrowser browser;
  DesktopDevice device({"/nonexistent", browser.program.string()});
  const std::string url = "https://example.com/a?b=1&c=$(touch${IFS}x);d='e'|`f`\"g\"";
  EXPECT_TRUE(device.openUrl(url));
  EXPECT_EQ(browser.arguments(5), "1\n" + url + "\n");
}

TEST(OpenUrl, AnythingButAnHttpOrHttpsAddressIsNeverOpened) {
  FakeBrowser browser;
  DesktopDevice device({"/nonexistent", browser.program.string()});
  for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "--help", "http://",
                          "www.facebook.com", "https://host/a b"})
    EXPECT_FALSE(device.openUrl(url)) << url;
  EXPECT_EQ(browser.arguments(0.2), "");
  EXPECT_FALSE(DesktopDevice({"/nonexistent", "xmarks-no-such-browser"}).openUrl("https://example.com/"))
      << "no browser program to start";
}

}  // namespace
