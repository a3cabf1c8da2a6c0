/*
 * Holds posts still to be sent, both in this run's own list and in a text that several running
 * games may share. writeKeptPosts() and readKeptPosts() turn a list into that text and back, and
 * the reader refuses a wrong count or checksum. save() never writes the list straight out: under
 * the lock it reads the text again, merges, trims and writes. Two id sets steer the merge: stored_
 * tells a post sent by another game from one not yet written, and removed_ keeps a dropped post
 * from coming back out of the text.
 */
#include "platform/kept_scores.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/form_encoding.hpp"

namespace platform {

namespace {

constexpr std::string_view kHeader = "xmarks unsent scores ";
constexpr std::string_view kVersion = "2";
// The version before JSON posts: its post lines read as they always did.
constexpr std::string_view kFormsOnlyVersion = "1";

// Pads with zeros to a fixed width, so 255 gives 00000000000000ff; isId() relies on the 16 digits.
// The buffer's 17th byte is for the terminating null.
std::string hex64(std::uint64_t value) {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value));
  return out;
}

// FNV-1a: not a guard against anyone, only against a file that is not what we wrote.
std::string checksum(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : text) {
    // The cast keeps a byte above 127 from being sign-extended, which would give another checksum
    // where char is signed.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return hex64(h);
}

bool isId(std::string_view id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Joins two draws into 64 bits and draws again while the id is in `taken`. Only that list is
// checked, not the shared text.
std::string newId(const std::vector<KeptPost>& taken) {
  static std::random_device device;
  for (;;) {
    std::string id = hex64((std::uint64_t(device()) << 32) ^ device());
    if (std::none_of(taken.begin(), taken.end(), [&](const KeptPost& p) { return p.id == id; })) return id;
  }
}

// Splits at single spaces into exactly `count` pieces, the last of which may be empty.
std::optional<std::vector<std::string_view>> pieces(std::string_view line, std::size_t count) {
  std::vector<std::string_view> out;
  // Cuts count - 1 pieces and leaves the rest as the last: with a count of 3, "a b " gives "a",
  // "b" and "", while "a b c d" fails on the space left over. The pieces point into `line` and
  // live no longer than its text.
  while (out.size() + 1 < count) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    out.push_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  if (line.find(' ') != std::string_view::npos) return std::nullopt;
  out.push_back(line);
  return out;
}

// The level numbers of a batch of play events, each once, in the order they come.
std::vector<int> eventLevels(const std::string& json) {
  // With exceptions off, text that is not JSON comes back as a discarded value, which is no
  // object, so the result is empty.
  const nlohmann::json batch = nlohmann::json::parse(json, nullptr, false);
  std::vector<int> numbers;
  if (!batch.is_object() || !batch.contains("events") || !batch["events"].is_array()) return numbers;
  for (const nlohmann::json& event : batch["events"]) {
    const auto number = event.is_object() ? event.find("number") : event.end();
    // One event without a whole number empties the whole list, so a message never names just some
    // of a batch's levels.
    if (number == event.end() || !number->is_number_integer()) return {};
    if (std::find(numbers.begin(), numbers.end(), number->get<int>()) == numbers.end())
      numbers.push_back(number->get<int>());
  }
  return numbers;
}

}  // namespace

std::string postName(const Form& form, const std::optional<std::string>& json) {
  if (json) {
    const std::vector<int> numbers = eventLevels(*json);
    if (numbers.empty()) return "events";
    std::string name = numbers.size() == 1 ? "events for level " : "events for levels ";
    // Levels 12, 13 and 14 come out as "12, 13 and 14": nothing before the first, " and " before
    // the last, a comma before those between.
    for (std::size_t i = 0; i < numbers.size(); ++i)
      name += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return name;
  }
  for (const FormField& field : form)
    if (field.name == "level") return "score for level " + field.value;
  return "score";
}

std::string writeKeptPosts(const std::vector<KeptPost>& posts) {
  std::string text = std::string(kHeader) + std::string(kVersion) + "\n";
  for (const KeptPost& post : posts) {
    // The encoding must leave no space or line break in the address or body, since the reader
    // splits on both.
    const std::string body = post.json ? net::formEncode(*post.json) : net::encodeFormBody(post.form);
    text += (post.json ? "json " : "post ") + post.id + " " + net::formEncode(post.url) + " " + body + "\n";
  }
  // The right side is built before it is appended, so the checksum covers the lines above and not
  // the end line itself. The reader takes it over the same span.
  text += "end " + std::to_string(posts.size()) + " " + checksum(text) + "\n";
  return text;
}

std::optional<std::vector<KeptPost>> readKeptPosts(std::string_view text, std::string& error) {
  auto fail = [&](std::size_t line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  std::vector<KeptPost> posts;
  bool jsonPosts = true;
  std::size_t start = 0;
  // Leaves only by a return: a good end line gives the posts, and running out of text before one
  // is an error, even for an empty text.
  for (std::size_t number = 1;; ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      return fail(number, start == text.size() ? "the file ends before its end line" : "the file ends mid-line");
    std::string_view line = text.substr(start, end - start);
    const bool json = line.starts_with("json ");
    if (number == 1) {
      if (!line.starts_with(kHeader)) return fail(1, "not a file of unsent scores");
      const std::string_view version = line.substr(kHeader.size());
      if (version != kVersion && version != kFormsOnlyVersion)
        return fail(1, "version " + std::string(version) + ", expected " + std::string(kFormsOnlyVersion) + " or " +
                           std::string(kVersion));
      // In a version 1 text a "json " line therefore falls through to the last branch and is
      // refused.
      jsonPosts = version == kVersion;
    } else if (line.starts_with("post ") || (json && jsonPosts)) {
      // "post " and "json " are both five characters long, so one cut serves either kind.
      auto p = pieces(line.substr(5), 3);
      if (!p) return fail(number, "a post line holds an id, an address and what it carries");
      std::optional<std::string> url = net::formDecode((*p)[1]);
      if (!isId((*p)[0])) return fail(number, "the id is not 16 hex digits");
      KeptPost post{std::string((*p)[0]), url.value_or(""), {}};
      std::optional<Form> form;
      if (json)
        post.json = net::formDecode((*p)[2]);
      else
        form = net::decodeFormBody((*p)[2]);
      // An address that did not decode was put into the post as "" above; it is refused here
      // before the post can join the list.
      if (!url || (json ? !post.json : !form))
        return fail(number, "the address or what the post carries is not as the game writes it");
      if (form) post.form = std::move(*form);
      for (const KeptPost& earlier : posts)
        if (earlier.id == post.id) return fail(number, "a second post with the id " + earlier.id);
      posts.push_back(std::move(post));
    } else if (line.starts_with("end ")) {
      auto p = pieces(line.substr(4), 2);
      // The count is compared as text, so "02" for two posts is refused as well.
      if (!p || (*p)[0] != std::to_string(posts.size()))
        return fail(number, "the end line does not count " + std::to_string(posts.size()) + " posts");
      if ((*p)[1] != checksum(text.substr(0, start))) return fail(number, "the checksum does not match");
      if (end + 1 != text.size()) return fail(number + 1, "text after the end line");
      return posts;
    } else {
      return fail(number, "expected a post line or the end line");
    }
    start = end + 1;
  }
}

// The limit is at least 1, as with 0 add() would drop each post it had just kept. Posts over the
// limit are dropped from memory here, and their ids wait in removed_ for the next save() to take
// them out of the text.
KeptScores::KeptScores(KeptText* text, std::shared_ptr<LogSink> messages, std::size_t maxPosts)
    : text_(text), messages_(std::move(messages)), maxPosts_(std::max<std::size_t>(maxPosts, 1)) {
  if (!text_) return;
  std::unique_ptr<KeptText::Lock> lock = text_->lock();
  if (std::optional<std::vector<KeptPost>> stored = readText()) {
    posts_ = std::move(*stored);
    for (const KeptPost& p : posts_) stored_.insert(p.id);
    dropOldest(posts_);
  }
}

bool KeptScores::holds(const std::string& id) const {
  return std::any_of(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return p.id == id; });
}

// The returned id may already be gone: with the limit reached by scores alone, a new batch of
// events is the only one there and is itself dropped.
std::string KeptScores::add(const std::string& url, const Form& form, std::optional<std::string> json) {
  std::string id = newId(posts_);
  posts_.push_back({id, url, form, std::move(json)});
  dropOldest(posts_);
  save();
  return id;
}

void KeptScores::remove(const std::string& id) {
  auto it = std::find_if(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return p.id == id; });
  if (it == posts_.end()) return;
  posts_.erase(it);
  // Without this the merge in save() would keep the post, as the text still holds it. The id stays
  // here until a write succeeds.
  removed_.insert(id);
  save();
}

// `posts` is either posts_ itself or the merged list in save(). With a limit of 2, score A, events
// B, score C and score D lose B first, then A.
void KeptScores::dropOldest(std::vector<KeptPost>& posts) {
  while (posts.size() > maxPosts_) {
    // Play events say less than a score does, and more of them come: they go first.
    auto events = std::find_if(posts.begin(), posts.end(), [](const KeptPost& p) { return p.json.has_value(); });
    const auto dropped = events == posts.end() ? posts.begin() : events;
    // A copy, because the erase destroys the post while its name and id are still needed.
    KeptPost oldest = *dropped;
    posts.erase(dropped);
    if (oldest.json)
      messages_.line("unsent scores: ", maxPosts_, " kept already; ", postName(oldest),
                     ", the oldest events kept, are dropped");
    else
      messages_.line("unsent scores: ", maxPosts_, " kept already; the oldest, ", postName(oldest), ", is dropped");
    removed_.insert(oldest.id);
    // Does nothing when `posts` is posts_; for the merged list it keeps this run's own list in
    // step.
    std::erase_if(posts_, [&](const KeptPost& p) { return p.id == oldest.id; });
  }
}

void KeptScores::refresh() {
  if (!text_ || !textUsable_) return;
  // Something is pending when a removal or a new post has not reached the text, as after a failed
  // write. save() then does the reading and merging itself.
  bool changed = !removed_.empty() ||
                 std::any_of(posts_.begin(), posts_.end(), [&](const KeptPost& p) { return !stored_.contains(p.id); });
  bool rewrite = changed;
  if (!changed) {
    // Let go at the end of this block, before save() takes the lock itself.
    std::unique_ptr<KeptText::Lock> lock = text_->lock();
    if (std::optional<std::vector<KeptPost>> stored = readText()) {
      forgetSentElsewhere(*stored);
      // A text that was moved aside just now is written again with what this run keeps.
      rewrite = stored_.empty() && !posts_.empty();
    }
  }
  if (rewrite) save();
}

// A post that was in the text and is gone was sent by another game running beside this
// one: this run does not send it again.
void KeptScores::forgetSentElsewhere(const std::vector<KeptPost>& stored) {
  std::set<std::string> storedNow;
  for (const KeptPost& p : stored) storedNow.insert(p.id);
  // With a and b in stored_, a, b and c kept here, and only a in the text now, b goes and c stays,
  // as c was never written. A text that has gone missing counts as holding none.
  std::erase_if(posts_, [&](const KeptPost& p) { return stored_.contains(p.id) && !storedNow.contains(p.id); });
}

std::optional<std::vector<KeptPost>> KeptScores::readText() {
  if (!text_ || !textUsable_) return std::nullopt;
  bool missing = false;
  std::string error;
  std::optional<std::string> text = text_->read(missing, error);
  if (missing) return std::vector<KeptPost>{};
  if (!text) {
    moveAside("could not be read (" + error + ")");
  } else if (std::optional<std::vector<KeptPost>> posts = readKeptPosts(*text, error)) {
    return posts;
  } else {
    moveAside("is damaged (" + error + ")");
  }
  // moveAside() may just have cleared the flag; an empty list here would let save() write over the
  // text left in place.
  if (!textUsable_) return std::nullopt;
  // What this run kept is written again into a new text.
  stored_.clear();
  return std::vector<KeptPost>{};
}

void KeptScores::moveAside(const std::string& what) {
  std::string aside, error;
  if (text_->moveAside(aside, error)) {
    messages_.line("unsent scores: ", text_->name(), " ", what, "; moved aside to ", aside);
    return;
  }
  // Never written over: a text that is not ours stays as it is.
  messages_.line("unsent scores: ", text_->name(), " ", what, " and could not be moved aside to ", aside, " (", error,
                 "); scores not sent are kept only while the game runs");
  // Nothing sets this back, so the rest of the run neither reads nor writes the text.
  textUsable_ = false;
}

void KeptScores::save() {
  if (!text_ || !textUsable_) return;
  std::string error;
  if (!text_->prepare(error)) {
    // Said once for a run of failures; the next write that succeeds clears the flag, so a later
    // failure is reported again.
    if (!writeFailed_) messages_.line("unsent scores: ", error, "; scores not sent are kept only while the game runs");
    writeFailed_ = true;
    return;
  }
  // Held from the read to the write, so that no other game's change falls between them and is
  // lost.
  std::unique_ptr<KeptText::Lock> lock = text_->lock();
  std::optional<std::vector<KeptPost>> stored = readText();
  if (!stored) return;
  forgetSentElsewhere(*stored);
  std::set<std::string> storedNow;
  std::vector<KeptPost> merged;
  // The text's posts come first in their order, then this run's unwritten ones. A text of a and b,
  // with a removed and b and c kept here, becomes b and c.
  for (KeptPost& p : *stored) {
    storedNow.insert(p.id);
    if (!removed_.contains(p.id)) merged.push_back(std::move(p));
  }
  for (const KeptPost& p : posts_)
    if (!storedNow.contains(p.id)) merged.push_back(p);
  // The merged list can pass the limit when posts_ does not, since it also holds other games'
  // posts.
  dropOldest(merged);
  if (!text_->write(writeKeptPosts(merged), error)) {
    if (!writeFailed_)
      messages_.line("unsent scores: could not write ", text_->name(), " (", error,
                     "); scores not sent are kept only while the game runs");
    writeFailed_ = true;
    return;
  }
  writeFailed_ = false;
  // Cleared only after the write; the early returns above leave the ids for the next try.
  removed_.clear();
  stored_.clear();
  // Taken from posts_, not from the merged list: other games' posts are in the text but are not
  // this run's to send.
  for (const KeptPost& p : posts_) stored_.insert(p.id);
}

}  // namespace platform
