#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interfaces.hpp"
#include "platform/log.hpp"

namespace platform::desktop {

// A score post that has not reached the service yet: where it goes and its fields, in
// their order, byte for byte as the game made them.
struct KeptPost {
  std::string id;  // 16 hex digits, the same post's in every run that reads the file
  std::string url;
  Form form;
  bool operator==(const KeptPost&) const = default;
};

// How a post is named in a message: "score for level 12" (just "score" without a level).
std::string scoreName(const Form& form);

// The file's text. A header with the format's version, one line a post, and an end line
// with the count and a checksum of all before it: a file cut short, overwritten or edited
// by hand reads as damaged, never as other scores.
std::string writeKeptPosts(const std::vector<KeptPost>& posts);
// The posts of such a text; nothing, with what is wrong in `error`, for any other text.
std::optional<std::vector<KeptPost>> readKeptPosts(std::string_view text, std::string& error);

// The scores kept to be sent again, in one file of the player's state folder: read when
// the game starts, written again (a temporary file renamed over it) at every change.
// Another game running at the same time shares the file: each change is made under a lock
// to the file as it is then, so neither loses what the other kept.
//
// A damaged or unreadable file is moved aside to a name ending in ".bad" and the game goes
// on with none kept; if even that cannot be done, or the file cannot be written, the scores
// are kept for as long as the game runs. Each of these is one line to `messages`.
class UnsentScores {
 public:
  static constexpr std::size_t kMaxPosts = 1000;

  // An empty path keeps the scores for as long as the game runs only.
  UnsentScores(std::string path, std::shared_ptr<LogSink> messages, std::size_t maxPosts = kMaxPosts);

  const std::string& path() const { return path_; }
  // Oldest first: what this run read at its start and what it kept since.
  const std::vector<KeptPost>& posts() const { return posts_; }
  bool holds(const std::string& id) const;

  // Keeps a post at the end; the oldest goes, with a line, when there would be too many.
  // Returns the new post's id.
  std::string add(const std::string& url, const Form& form);
  void remove(const std::string& id);
  // Reads the file again before a post is sent again: what another game has sent since
  // is no longer this run's to send.
  void refresh();

 private:
  // The file's posts as they are now, under the lock; nothing when there is no file to
  // keep (no path, or one that could not be moved aside).
  std::optional<std::vector<KeptPost>> readFile();
  void moveAside(const std::string& what);
  void save();
  void forgetSentElsewhere(const std::vector<KeptPost>& disk);
  void dropOldest(std::vector<KeptPost>& posts);

  std::string path_;
  Log messages_;
  std::size_t maxPosts_;
  bool fileUsable_ = true;
  bool writeFailed_ = false;
  std::vector<KeptPost> posts_;
  std::set<std::string> onDisk_;   // this run's posts the file held when last written
  std::set<std::string> removed_;  // sent or refused, still to be taken out of the file
};

}  // namespace platform::desktop
