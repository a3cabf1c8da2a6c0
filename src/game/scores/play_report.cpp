#include "game/scores/play_report.hpp"

#include <algorithm>

#include "game/levels/level.hpp"
#include "game/levels/level_code.hpp"
#include "game/screens/global_data.hpp"
#include "game/solver/solver.hpp"
#include "platform/engine.hpp"

using game::PlayEvent;

void PlayReport::update(float) {
  if (queue_.due(engine().clock().time())) send();
}

void PlayReport::onPause() {
  // A pause may be the end (the window closed): a hint still waiting is told as it stands.
  tellHintsUnfollowed();
  send();
}

void PlayReport::hush() {
  telling_ = false;
  queue_.take();
  hints_.clear();
}

void PlayReport::tellFromHere() {
  telling_ = true;
  tellOpened();
}

void PlayReport::opened(int number, const LevelRecord& record) {
  number_ = number;
  record_ = record;
  if (telling_) tellOpened();
}

void PlayReport::tellOpened() {
  if (!record_) return;
  code_ = game::levelCode(*record_);
  hints_.clear();
  // Once a level, when it is first shown: the search takes a few milliseconds where nothing
  // walks and some tens where zombies do, in the frame that lays the board out anyway.
  if (!fewest_.contains(code_)) {
    const std::optional<std::string> way = solver::solve(game::levelOf(*record_), geometry);
    fewest_[code_] = way ? std::optional<int>(int(way->size())) : std::nullopt;
  }
  tell(event(PlayEvent::Kind::Opened));
}

void PlayReport::retried() {
  tellHintsFollowedBy(Press{});
  tell(event(PlayEvent::Kind::Retry));
}

void PlayReport::steppedBack() {
  tellHintsUnfollowed();
  tell(event(PlayEvent::Kind::Back));
  send();
}

void PlayReport::left() {
  tellHintsUnfollowed();
  send();
}

void PlayReport::pressed(char press) { tellHintsFollowedBy(press); }

void PlayReport::endedAtTile(std::string_view tag, int cell) {
  tellHintsUnfollowed();
  PlayEvent e = event(PlayEvent::Kind::Ended);
  e.reason = PlayEvent::Reason::Tile;
  e.tile = std::string(tag);
  e.cell = cell;
  tell(std::move(e));
  send();
}

void PlayReport::endedAtChest() {
  tellHintsUnfollowed();
  PlayEvent e = event(PlayEvent::Kind::Ended);
  e.reason = PlayEvent::Reason::Chest;
  tell(std::move(e));
  send();
}

void PlayReport::won(int presses, double seconds) {
  tellHintsUnfollowed();
  PlayEvent e = event(PlayEvent::Kind::Won);
  e.presses = presses;
  e.seconds = seconds;
  // A child who beat the search (a press made while the piece glides, where zombies walk)
  // has shown a way of fewer presses: it is the fewest known.
  const auto found = fewest_.find(code_);
  e.fewest = found != fewest_.end() && found->second ? std::min(*found->second, presses) : presses;
  tell(std::move(e));
  send();
}

void PlayReport::hintShown(Press press) {
  if (telling_ && record_) hints_.push_back({engine().device().wallClockMs(), press});
}

void PlayReport::tellHintsFollowedBy(Press next) {
  for (const ShownHint& hint : std::exchange(hints_, {})) {
    PlayEvent e = event(PlayEvent::Kind::Hint);
    e.atMs = hint.atMs;
    e.followed = hint.press == next;
    tell(std::move(e));
  }
}

void PlayReport::tellHintsUnfollowed() {
  for (const ShownHint& hint : std::exchange(hints_, {})) {
    PlayEvent e = event(PlayEvent::Kind::Hint);
    e.atMs = hint.atMs;
    tell(std::move(e));
  }
}

PlayEvent PlayReport::event(PlayEvent::Kind kind) const {
  PlayEvent e;
  e.kind = kind;
  e.atMs = engine().device().wallClockMs();
  e.level = code_;
  e.number = number_;
  e.pack = packTitle;
  return e;
}

void PlayReport::tell(PlayEvent event) {
  if (!telling_ || code_.empty()) return;
  queue_.add(std::move(event), engine().clock().time());
}

void PlayReport::send() {
  if (queue_.empty()) return;
  const game::Player player{GlobalData::user_name, engine().device().uniqueId()};
  for (std::string& body : game::eventBatches(player, queue_.take()))
    engine().http().postJson(scoreBase + "events", std::move(body));
}
