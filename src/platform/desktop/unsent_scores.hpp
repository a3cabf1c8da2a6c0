#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kept_scores.hpp"

namespace platform::desktop {

// The kept scores' text as one file of the player's state folder, written again (a
// temporary file renamed over it) at every change, under a lock file beside it that other
// games share. A damaged file is moved aside to a name ending in ".bad".
class UnsentScoresFile final : public KeptText {
 public:
  explicit UnsentScoresFile(std::string path) : path_(std::move(path)) {}

  const std::string& name() const override { return path_; }
  std::unique_ptr<Lock> lock() override;
  std::optional<std::string> read(bool& missing, std::string& error) override;
  bool prepare(std::string& error) override;
  bool write(std::string_view text, std::string& error) override;
  bool moveAside(std::string& aside, std::string& error) override;

 private:
  std::string path_;
};

namespace detail {
// Made before the kept scores that read it (a base class comes before the next).
struct WithScoresFile {
  explicit WithScoresFile(std::string path) : file(std::move(path)) {}
  UnsentScoresFile file;
};
}  // namespace detail

// The desktop's unsent scores: kept in the file at `path` (see KeptScores for what is kept
// and how); an empty path keeps them for as long as the game runs only.
class UnsentScores : private detail::WithScoresFile, public KeptScores {
 public:
  UnsentScores(std::string path, std::shared_ptr<LogSink> messages, std::size_t maxPosts = kMaxPosts)
      : WithScoresFile(std::move(path)),
        KeptScores(file.name().empty() ? nullptr : &file, std::move(messages), maxPosts) {}

  const std::string& path() const { return file.name(); }
};

}  // namespace platform::desktop
