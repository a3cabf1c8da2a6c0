#include "server/class_pack.hpp"

#include <exception>
#include <mutex>
#include <unordered_map>

#include "app/level_pack.hpp"
#include "game/levels/level_code.hpp"
#include "game/levels/level_file.hpp"
#include "server/json_body.hpp"

namespace server {

using nlohmann::json;

std::optional<ClassPack> readClassPack(std::string_view body, std::string& why) {
  why.clear();
  // A pack is two deep: the object and its list of codes.
  const std::optional<json> read = jsonObjectOf(body, 2, why);
  if (!read) return std::nullopt;
  Fields fields(*read, "", why);
  fields.onlyThese({"title", "levels"}, {});
  const json* title = fields.field("title", true);
  const json* levels = fields.field("levels", true);
  if (!title || !levels) return std::nullopt;
  ClassPack pack;
  std::string titleWhy;
  const auto checked = title->is_string() ? game::packTitle(title->get_ref<const std::string&>(), titleWhy) : std::nullopt;
  if (!checked) {
    why = title->is_string() ? "title: " + titleWhy + ", expected a title of 1 to " +
                                   std::to_string(game::kMostTitleCharacters) + " characters"
                             : "title: must be text, not " + shown(*title);
    return std::nullopt;
  }
  pack.title = *checked;
  if (!levels->is_array() || levels->empty() || levels->size() > game::kMaxPackLevels) {
    why = "levels: must be a list of 1 to " + std::to_string(game::kMaxPackLevels) + " level codes, not " +
          (levels->is_array() ? std::to_string(levels->size()) + " of them" : shown(*levels));
    return std::nullopt;
  }
  for (std::size_t i = 0; i < levels->size(); ++i) {
    const json& code = (*levels)[i];
    const std::string number = std::to_string(i + 1);
    if (!code.is_string()) {
      why = "level code " + number + ": must be text, not " + shown(code);
      return std::nullopt;
    }
    // Read as a link's codes are, with every check of the level; the code is never quoted
    // back, as the game never does.
    try {
      game::recordOfCode(code.get_ref<const std::string&>());
    } catch (const std::exception& e) {
      why = "level code " + number + ": " + game::levelProblem(e);
      return std::nullopt;
    }
    pack.levels.push_back(code.get<std::string>());
  }
  return pack;
}

namespace {

// Why the game leaves a level out, or nothing when it plays it. A code kept is one that read
// when it was given; one that a later game no longer reads is left out all the same.
std::optional<std::string> whyLeftOut(const std::string& code) {
  try {
    return app::unwinnable(game::recordOfCode(code));
  } catch (const std::exception& e) {
    return game::levelProblem(e);
  }
}

// The same, remembered: a class page shows its pack at every refresh, and a level the solver
// takes long over would hold up each. A code's answer never changes while the service runs.
std::optional<std::string> whyLeftOutRemembered(const std::string& code) {
  constexpr std::size_t kMostRemembered = 20000;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<std::string>> answers;
  {
    std::lock_guard lock(mutex);
    if (const auto found = answers.find(code); found != answers.end()) return found->second;
  }
  std::optional<std::string> why = whyLeftOut(code);
  std::lock_guard lock(mutex);
  if (answers.size() >= kMostRemembered) answers.clear();
  answers.emplace(code, why);
  return why;
}

}  // namespace

std::vector<LeftOutLevel> leftOutOf(const ClassPack& pack) {
  std::vector<LeftOutLevel> out;
  for (std::size_t i = 0; i < pack.levels.size(); ++i)
    if (auto why = whyLeftOutRemembered(pack.levels[i])) out.push_back({int(i + 1), std::move(*why)});
  return out;
}

std::string packJson(const ClassPack& pack, const std::vector<LeftOutLevel>* leftOut) {
  // In the order a reader expects: the title first.
  nlohmann::ordered_json out = {{"title", pack.title}, {"levels", pack.levels}};
  if (leftOut) {
    out["leftOut"] = nlohmann::ordered_json::array();
    for (const LeftOutLevel& level : *leftOut) out["leftOut"].push_back({{"number", level.number}, {"why", level.why}});
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace server
