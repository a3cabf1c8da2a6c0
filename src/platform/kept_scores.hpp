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

namespace platform {

// A post that has not reached the service yet: where it goes and what it carries, byte for
// byte as the game made it: a won level's fields in their order, or a batch of play events
// as JSON.
struct KeptPost {
  std::string id;  // 16 hex digits, the same post's in every run that reads the text
  std::string url;
  Form form;
  std::optional<std::string> json = std::nullopt;  // a JSON post's text, in place of the form
  bool operator==(const KeptPost&) const = default;

  // The post to send again, with its kept id as its key.
  HttpRequest request() const { return HttpRequest(url, form, id, json); }
};

// How a post is named in a message: "score for level 12" (just "score" without a level);
// "events for level 12" or "events for levels 12 and 13" for a batch of play events (just
// "events" when its levels cannot be read).
std::string postName(const Form& form, const std::optional<std::string>& json);
inline std::string postName(const KeptPost& post) { return postName(post.form, post.json); }
inline std::string postName(const HttpRequest& request) { return postName(request.form(), request.json()); }

// The kept posts as text. A header with the format's version, one line a post, and an end
// line with the count and a checksum of all before it: a text cut short, overwritten or
// edited by hand reads as damaged, never as other scores.
//
//   xmarks unsent scores 2
//   post 0123456789abcdef http%3A%2F%2Fhost%2Fapi%2Fv2%2F%2Fkelvark%2Fscores name=Ann&udid=...
//   json 1123456789abcdef http%3A%2F%2Fhost%2Fapi%2Fv2%2Fevents %7B%22version%22%3A1...
//   end 2 CHECKSUM                  (16 hex digits, of every line above)
//
// A form post's fields are form-encoded, a JSON post's text is encoded as one form value.
// Version 1, the text of the games before play events were sent, has post lines only; it is
// read as it was, and written again as version 2.
std::string writeKeptPosts(const std::vector<KeptPost>& posts);
// The posts of such a text, of either version; nothing, with what is wrong in `error`, for
// any other text.
std::optional<std::vector<KeptPost>> readKeptPosts(std::string_view text, std::string& error);

// Where the kept posts' text lives between runs: a file on the desktop, the browser's
// localStorage on the web. Each failure comes back with a few words of why.
class KeptText {
 public:
  class Lock {
   public:
    virtual ~Lock() = default;
  };

  virtual ~KeptText() = default;
  // The place as messages name it: the file's path.
  virtual const std::string& name() const = 0;
  // Held over each change, so that another game beside this one sharing the text waits.
  virtual std::unique_ptr<Lock> lock() = 0;
  // The text; nothing when there is none yet (`missing`) or it could not be read.
  virtual std::optional<std::string> read(bool& missing, std::string& error) = 0;
  // Readies the place for writing (a file's folders).
  virtual bool prepare(std::string& error) = 0;
  // Replaces the text whole: afterwards it is either the old text or the new one.
  virtual bool write(std::string_view text, std::string& error) = 0;
  // Moves the text to a place of its own beside it, never over an older one, and says
  // where in `aside` (the place it tried, when it could not).
  virtual bool moveAside(std::string& aside, std::string& error) = 0;
};

// The scores kept to be sent again: read from their text when the game starts, written
// again at every change. Another game running at the same time shares the text: each change
// is made under its lock to the text as it is then, so neither loses what the other kept.
//
// A damaged or unreadable text is moved aside and the game goes on with none kept; if even
// that cannot be done, or the text cannot be written, the scores are kept for as long as
// the game runs. Each of these is one line to `messages`.
class KeptScores {
 public:
  static constexpr std::size_t kMaxPosts = 1000;

  // Without a text (nullptr) the scores are kept for as long as the game runs only. The
  // text must outlive this.
  KeptScores(KeptText* text, std::shared_ptr<LogSink> messages, std::size_t maxPosts = kMaxPosts);

  // Oldest first: what this run read at its start and what it kept since.
  const std::vector<KeptPost>& posts() const { return posts_; }
  bool holds(const std::string& id) const;

  // Keeps a post at the end (a form post, or a JSON one with `json`); when there would be
  // too many, one goes with a line: the oldest batch of play events while there is one, so
  // that no score is dropped for them, else the oldest score. Returns the new post's id.
  std::string add(const std::string& url, const Form& form, std::optional<std::string> json = std::nullopt);
  void remove(const std::string& id);
  // Reads the text again before a post is sent again: what another game has sent since
  // is no longer this run's to send.
  void refresh();

 private:
  // The text's posts as they are now, under the lock; nothing when there is no text to
  // keep (none, or one that could not be moved aside).
  std::optional<std::vector<KeptPost>> readText();
  void moveAside(const std::string& what);
  void save();
  void forgetSentElsewhere(const std::vector<KeptPost>& stored);
  void dropOldest(std::vector<KeptPost>& posts);

  KeptText* text_;
  Log messages_;
  std::size_t maxPosts_;
  bool textUsable_ = true;
  bool writeFailed_ = false;
  std::vector<KeptPost> posts_;
  std::set<std::string> stored_;   // this run's posts the text held when last written
  std::set<std::string> removed_;  // sent or refused, still to be taken out of the text
};

}  // namespace platform
