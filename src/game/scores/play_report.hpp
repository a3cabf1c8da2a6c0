#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/levels/level_record.hpp"
#include "game/scores/play_events.hpp"
#include "game/solver/timed_search.hpp"
#include "platform/behaviour.hpp"

// What the class service is told of a child's play as it goes (play_events.hpp). The level
// controller, the piece and the hint tell this what happened; it sends what waits in small
// batches to the score base's "events" (EventQueue: five seconds after the oldest came), and
// at once when an attempt ends, a level is won or left, or the game pauses. The posts go out
// through the game's web client, kept until the service has them as the scores are, and
// nothing waits for them.
//
// A hint is told once the next press has come, with whether it was the press the hint
// showed (the retry button, when the hint found no way on); when the level is left or the
// attempt ends first, it is told without.
class PlayReport : public platform::Behaviour {
 public:
  // The score service's base address, ending in "/api/v2/"; the events go to its "events".
  std::string scoreBase;
  // The title of the teacher's pack the levels are from; empty for the game's own levels and
  // for a pack without one.
  std::string packTitle;
  // Where the scene stands things, for the fewest presses of a level where zombies walk.
  solver::Geometry geometry{};

  void update(float dt) override;
  void onPause() override;

  // Nothing is told from now until tellFromHere, and what waits to go is forgotten: a tool
  // that steps down to the level it opens on (app/game_setup) is not a child playing the
  // levels it passes.
  void hush();
  // Play is told from the level on the board now, which is told as opened.
  void tellFromHere();

  // The level controller's: a level shown (the first of the scene's, one after a win, one
  // stepped back to), the retry button, a step back to the level before, the way home.
  void opened(int number, const LevelRecord& record);
  void retried();
  void steppedBack();
  void left();
  // The piece's: a direction press made (U, D, L or R), an attempt ended at a tile (its tag
  // and cell) or at the chest unsolved, a win with its presses and seconds.
  void pressed(char press);
  void endedAtTile(std::string_view tag, int cell);
  void endedAtChest();
  void won(int presses, double seconds);
  // A press a hint shows: U, D, L or R, or none for the retry button.
  using Press = std::optional<char>;
  // The hint's: the press it showed.
  void hintShown(Press press);

 private:
  struct ShownHint {
    std::int64_t atMs;
    Press press;
  };

  game::PlayEvent event(game::PlayEvent::Kind kind) const;
  void tell(game::PlayEvent event);
  void tellOpened();
  // The hints waiting for the next press, told with whether `next` was the one each showed;
  // or, the level ended or left before another press, told without.
  void tellHintsFollowedBy(Press next);
  void tellHintsUnfollowed();
  // Sends every event waiting.
  void send();

  bool telling_ = true;
  int number_ = 0;
  std::optional<LevelRecord> record_;
  std::string code_;
  // The fewest presses of each level told as opened, by its code; none where the solver
  // found no win.
  std::map<std::string, std::optional<int>> fewest_;
  std::vector<ShownHint> hints_;
  game::EventQueue queue_;
};
