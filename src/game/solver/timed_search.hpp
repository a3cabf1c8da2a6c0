#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vec.hpp"
#include "game/levels/level.hpp"
#include "game/rules/attempt.hpp"
#include "game/rules/equation.hpp"

namespace solver {

// Where the game scene puts the board and how big and fast things are there. The timed
// search follows the piece and the zombies frame by frame in the scene's own units and
// arithmetic, so that a touch begins in the same frame as it does in the game.
struct Geometry {
  platform::Vec3 boardTopLeft;  // the board container's position; cells run right and down from it
  float cell = 0;               // units from one cell to the next
  float tileCollider = 0;       // edge of a tile's box
  float pieceCollider = 0;      // edge of the piece's box
  float chestCollider = 0;      // edge of the chest's box
  float pieceSpeed = 0;         // units per second
  double frameSeconds = 0;      // the fixed frame of the headless game
};

// How a sequence of presses went, played as replay plays it: the first press in the first
// frame after the level is laid out, every later one in the frame after the piece has come
// to rest.
struct TimedPlay {
  bool won = false;          // the chest reached with the equation solved, and nothing met the
                             // piece before the next level is laid out
  std::size_t pressesMade = 0;  // presses made before the attempt ended (a press whose button is
                                // not shown ends the play, unmade)
  long frames = 0;           // frames from the lay-out to the end of the attempt
};

TimedPlay playTimed(const game::Level& level, const Geometry& geometry, std::string_view presses);

// The fewest presses that win a level whose zombies walk, made as replay makes them (each
// the moment the piece comes to rest), as letters U, D, L and R; none when no sequence wins
// within `maxStates` distinct moments of rest. The piece, the zombies and every touch are
// followed frame by frame: 2 units a frame for a zombie, whatever the frame's length, a turn
// on every touch that begins, colliders that join the frame after the board is laid out, a
// piece box of pieceCollider meeting tile boxes of tileCollider. A win counts only if no
// zombie meets the stopped piece in the two seconds before the next level.
std::optional<std::string> solveTimed(const game::Level& level, const Geometry& geometry,
                                      std::size_t maxStates = 300000);

// The same from an attempt at rest part way through, as the scene holds it (the zombies
// where they are now, going the way they go): the next press is made in the frame after.
// Throws std::invalid_argument when the attempt lacks one of the level's zombies.
std::optional<std::string> solveTimedFrom(const game::Level& level, const Geometry& geometry,
                                          const game::Attempt& from, std::size_t maxStates = 300000);

// When a child's press comes: between `earliest` and `latest` frames after the hint shows it.
struct PressTiming {
  long earliest = 0;
  long latest = 0;
};

// A press to show a child: from an attempt at rest where zombies walk, the press to show
// after `waitFrames` frames, which wins or keeps a win whenever the child makes it, in the
// timing the search was given. `way` is the whole way on as planned, one press a letter,
// each shown after its own wait.
struct PatientPress {
  char press = 0;       // U, D, L or R
  long waitFrames = 0;  // frames of rest before it is shown: 0, at once
  std::string way;
};

// What a PatientSearch is made from (its constructors say what each is).
struct PatientAsk {
  game::Level level;
  Geometry geometry;
  game::Attempt from;
  std::optional<game::Press> made;
  PressTiming timing;
  PressTiming later;
  long lead = 0;
  long longestWait = 600;
  std::size_t maxStates = 6000;
  long ready = 0;
};

// The fewest presses that win from an attempt at rest for a player who cannot time a press
// to the frame: each press is shown after a wait the plan chooses (up to `longestWait`
// frames) and made some time in the stretch `timing` gives (`later` for the presses after
// the first, which are planned again when their time comes), and no frame of that stretch
// may lose, wherever the zombies are then. The search starts `lead` frames on, the piece
// resting meanwhile (its answer's wait counts from then), and goes a few presses at a time,
// so that a frame need not wait for all of it. Its answer is due `ready` frames after `from`:
// a first press whose wait is over by then is shown then, and so must be safe whenever in
// the child's time after that it comes. Only for levels whose zombies walk.
class PatientSearch {
 public:
  PatientSearch(const game::Level& level, const Geometry& geometry, const game::Attempt& from, PressTiming timing,
                PressTiming later, long lead = 0, long longestWait = PatientAsk{}.longestWait,
                std::size_t maxStates = PatientAsk{}.maxStates);
  // The same from the moment `made` (if any) is pressed in the frame after `from`: the search
  // starts once the piece has come to rest from it, and no sooner than `lead` frames on; none
  // is found if the press ends the attempt.
  PatientSearch(const game::Level& level, const Geometry& geometry, const game::Attempt& from,
                std::optional<game::Press> made, PressTiming timing, PressTiming later, long lead = 0,
                long longestWait = PatientAsk{}.longestWait, std::size_t maxStates = PatientAsk{}.maxStates,
                long ready = 0);
  explicit PatientSearch(const PatientAsk& ask);
  ~PatientSearch();
  PatientSearch(const PatientSearch&) = delete;
  PatientSearch& operator=(const PatientSearch&) = delete;

  // Goes on for up to `presses` more presses tried from rest (each a glide followed frame by
  // frame), stopping part way through a moment of rest if need be; true once the search is
  // over. The answer does not depend on how the work is split.
  bool advance(std::size_t presses);
  bool done() const;
  // Once done: the first press of the way found, or none.
  const std::optional<PatientPress>& answer() const;
  // Frames from `from` to the moment the search starts from (an answer's wait counts from it).
  long lead() const;
  // Frames from then by which the answer was to be in: a press whose wait ends sooner is safe
  // from this moment on.
  long ready() const;

 private:
  friend std::optional<PatientPress> shelterFrom(const game::Level&, const Geometry&, const game::Attempt&,
                                                 PressTiming);
  struct State;
  std::unique_ptr<State> state_;
};

// From a place the piece cannot stay, the press in `timing` (after the shortest wait) that
// brings it whenever it comes to one where it can, or to the win: a way out where no way on
// could be timed. None when no single press does.
std::optional<PatientPress> shelterFrom(const game::Level& level, const Geometry& geometry,
                                        const game::Attempt& from, PressTiming timing);

// The whole search at once.
std::optional<PatientPress> patientPressFrom(const game::Level& level, const Geometry& geometry,
                                             const game::Attempt& from, PressTiming timing);

// An attempt followed frame by frame as the game scene plays it, from the moment its level
// has been laid out: the steps the searches above take, one at a time, so that a test can
// hold the game beside them.
class FramePlay {
 public:
  // `laidOutWith`: the equation the scene drew for this attempt.
  FramePlay(const game::Level& level, const Geometry& geometry, const game::Equation& laidOutWith);
  ~FramePlay();
  FramePlay(const FramePlay&) = delete;
  FramePlay& operator=(const FramePlay&) = delete;

  // One frame, with a press made in it or none. A press counts only while the piece may
  // move, as the scene's buttons do.
  void frame(std::optional<game::Press> press);
  // The piece on its target, free to move.
  bool atRest() const;
  game::Outcome outcome() const;
  // The attempt as it stands, the piece's cell being its target's.
  const game::Attempt& attempt() const;

 private:
  struct Board;
  std::unique_ptr<Board> board_;
};

}  // namespace solver
