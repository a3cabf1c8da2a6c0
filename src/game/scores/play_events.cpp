/*
 * Turns play events into JSON request bodies and holds waiting events until they are taken.
 * EventQueue gives up its whole list at once; eventBatches writes each event through eventJson and
 * packs them in order into bodies that open with the same player head. Head, commas and tail are
 * joined as text, so a body is complete JSON only once the tail is on.
 */
#include "game/scores/play_events.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the value of PlayEvent::Kind, so the order must match that enum.
constexpr std::array<const char*, 6> kKindNames = {"opened", "ended", "retry", "back", "hint", "won"};

// A text as JSON writes it; a byte that is not UTF-8 (a name typed on a strange keyboard)
// goes as U+FFFD rather than stopping the batch.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json eventJson(const PlayEvent& e) {
  Json j{{"at", e.atMs}, {"level", e.level}, {"number", e.number}};
  if (!e.pack.empty()) j["pack"] = e.pack;
  j["kind"] = kKindNames[std::size_t(e.kind)];
  switch (e.kind) {
    case PlayEvent::Kind::Ended:
      if (e.reason == PlayEvent::Reason::Chest) {
        j["reason"] = "chest";
      } else {
        j["reason"] = "tile";
        j["tile"] = e.tile;
        j["cell"] = e.cell;
      }
      break;
    case PlayEvent::Kind::Hint:
      if (e.followed) j["followed"] = *e.followed;
      break;
    case PlayEvent::Kind::Won:
      j["presses"] = e.presses;
      // To the millisecond, as the clock that measured them; a clock fault never sends "nan".
      j["seconds"] = std::isfinite(e.seconds) && e.seconds > 0 ? std::round(e.seconds * 1000) / 1000 : 0.0;
      j["fewest"] = e.fewest;
      break;
    default:
      break;
  }
  return j;
}

}  // namespace

std::vector<std::string> eventBatches(const Player& player, const std::vector<PlayEvent>& events) {
  const std::string head = "{\"version\":1,\"name\":" + dumped(player.name) + ",\"udid\":" + dumped(player.udid) +
                           ",\"events\":[";
  const std::string tail = "]}";
  std::vector<std::string> bodies;
  std::string body;
  std::size_t inBody = 0;
  for (const PlayEvent& event : events) {
    const std::string one = dumped(eventJson(event));
    // The 1 is the joining comma. With 8000 bytes in the body and a tail of 2, an event of 189
    // bytes just fits 8192 and one of 190 starts a new batch. An event too big by itself still
    // goes, alone, because the size test needs inBody > 0.
    const bool full = inBody == kMostEventsInABatch ||
                      (inBody > 0 && body.size() + 1 + one.size() + tail.size() > kMostBatchBytes);
    if (full) {
      bodies.push_back(body + tail);
      inBody = 0;
    }
    if (inBody == 0)
      body = head;
    else
      body += ',';
    body += one;
    ++inBody;
  }
  if (inBody > 0) bodies.push_back(body + tail);
  return bodies;
}

void EventQueue::add(PlayEvent event, double now) {
  // Only the first event sets the clock, so later ones don't put off the send: added at 10 and 13,
  // both are due at 15.
  if (events_.empty()) oldestSince_ = now;
  events_.push_back(std::move(event));
}

std::vector<PlayEvent> EventQueue::take() { return std::exchange(events_, {}); }

}  // namespace game
