/*
 * Gives a test a folder that exists as long as the object does and takes whatever was written in
 * it along when it goes.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// A folder of the test's own under the system's temporary folder, removed afterwards.
struct TempDir {
  std::filesystem::path path;

  // The process id and a random number keep apart the folders of test programs running at once.
  explicit TempDir(const std::string& what = "test")
      : path(std::filesystem::temp_directory_path() / ("xmarks-" + what + "-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // With an error_code a failed removal is dropped; thrown from a destructor it would end the
    // test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path / name).string(); }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
    return path / name;
  }
};
