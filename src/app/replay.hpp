#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "content/scenes.hpp"

namespace app {

// The letters of replay's presses: the four directions, T the Hint button and A the Retry
// button (play the level again).
inline constexpr const char* kReplayPresses = "UDLRTA";

struct ReplayOptions {
  int level = 50;  // built-in 1 to 50, or generated 51 to 60 drawn from `seed`
  std::string presses;
  std::optional<std::uint32_t> seed;
  // Typed into the name-entry screen and confirmed before play; without it the game is
  // started from the home screen's play button.
  std::optional<std::string> name = std::nullopt;
  content::Settings settings = {};
  // The device id the run's posts carry (the headless device's own, "headless-device",
  // without it): a class of children played on one machine.
  std::optional<std::string> device = std::nullopt;
  // The score address was given (--score-url or XMARKS_SCORE_URL): the run's scores go to
  // it for real, kept in the unsent scores as the game keeps them, and each post's ending
  // is a line after the run's own. Otherwise they go to the stand-in and no line is said.
  bool postForReal = false;
  // Then played by hints alone, as a child follows them: at every rest the Hint button, and
  // the button the hint pulses this many seconds (0.7 to 1.3 times as long, drawn from the
  // seed) after it began to pulse; a wait is waited. Until the level is won, the hint
  // says to try again, or 200 presses or 20 minutes of play have gone.
  std::optional<double> hintsPace = std::nullopt;
};

// Plays the real game without a window: reaches the game scene as a player does (the
// name-entry screen with `name`, else the home screen's play button), which opens on
// level 50 as the game does, steps
// down to the asked level with the game's own previous-level button, then presses the
// buttons one at a time, each once the piece is at rest and nothing is pending. Writes one
// line per event to `out` (a format that other tools read): a direction press's or a
// retry's line holds the message after it (`press R: x+3=5`, `press A: 2x+1=x+4`), a hint's
// what it points to (`press T: hint U`, `press T: hint retry`). A bad argument is one line on
// `err` and status 2, and so is a blank name, which the screen refuses. Played by hints, a
// hint that waits is `press T: hint wait`, and the press it shows once safe a line of its
// own (`hint D`), as is any change of what it shows while the child has not yet pressed.
// Posting for real, it then waits up to 20 s for the run's posts (its play events among
// them, from the asked level on) and writes one line per score post in the order they were
// made: `post 200` (the reply's status), or `post failed: REASON`, the client's own words.
int runReplay(const ReplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
