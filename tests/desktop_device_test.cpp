#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/desktop/desktop_device.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using platform::desktop::DesktopDevice;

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

// The children of this process, running or ended and never waited for (zombies).
std::vector<std::string> children() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (command) state ppid ...": the command may hold spaces and brackets.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) found.push_back(stat.substr(0, close + 1) + " " + state);
  }
  return found;
}

TEST(OpenUrl, TheOpenerGetsNoneOfTheGamesFilesAndIsReapedWhenItEnds) {
  TempDir dir;
  // A file held open as a font or the score post's socket would be, without close-on-exec.
  const fs::path held = dir.write("held-open", "");
  const int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  const fs::path out = dir.path / "descriptors";
  // Each descriptor of the opener's child `ls` and what it names; the shell's own script
  // descriptor is close-on-exec, and `ls` opens one of its own to read the listing.
  const fs::path program = dir.write(
      "browser", "#!/bin/sh\nLC_ALL=C ls -l /proc/self/fd > \"$0.tmp\" && mv \"$0.tmp\" \"" + out.string() + "\"\n");
  fs::permissions(program, fs::perms::owner_all);
  {
    DesktopDevice device({"/nonexistent", program.string()});
    ASSERT_TRUE(device.openUrl("https://example.com/"));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(out);
    std::vector<std::string> listed, extra;
    for (std::string line; std::getline(in, line);) {
      const std::size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      // "lr-x------ 1 user group 64 date time N -> target": N is the last word before the arrow.
      std::istringstream words(line.substr(0, arrow));
      std::string number;
      while (words >> number) {
      }
      const std::string target = line.substr(arrow + 4);
      listed.push_back(number);
      const bool lsOwn = target.ends_with("/fd");
      if (number != "0" && number != "1" && number != "2" && !lsOwn) extra.push_back(number + " -> " + target);
    }
    for (const char* standard : {"0", "1", "2"})
      EXPECT_NE(std::find(listed.begin(), listed.end(), standard), listed.end()) << "the opener listed " << standard;
    EXPECT_EQ(extra, std::vector<std::string>{}) << "the game's own files reached the browser";

    // Reaped as soon as it ends, while the game goes on: not at its next click or its end.
    end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!children().empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(children(), std::vector<std::string>{}) << "an ended opener is left a zombie";
  }
  ::close(fd);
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
