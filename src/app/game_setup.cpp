/*
 * Describes the game's window and brings a loaded game scene to a chosen level. Both walks drive
 * the engine through a GameView, hush the play report before they run a frame, wait for each
 * lay-out before the next step, and let the report speak again only once the target is reached.
 * The way down clicks the previous-level button, while the way up calls the controller directly
 * with another random generator in place. Without a scene both return false.
 */
#include "app/game_setup.hpp"

#include "app/game_view.hpp"
#include "content/game_scene.hpp"
#include "content/home_scene.hpp"
#include "content/layout.hpp"
#include "content/name_scene.hpp"
#include "content/tiles.hpp"
#include "game/board/game_controller2.hpp"
#include "game/scores/play_report.hpp"

namespace app {

namespace {

using platform::sdl::KeyBinding;
namespace names = content::names;

}  // namespace

// The keys that can close the help name its close button first, ahead of what they press
// otherwise, and are the ones listed without the help layer.
std::vector<KeyBinding> gameKeys() {
  const std::vector<std::string> help{names::kHelpLayer};
  return {
      {"Up", {names::kUp}, help},
      {"Down", {names::kDown}, help},
      {"Left", {names::kLeft}, help},
      {"Right", {names::kRight}, help},
      {"R", {names::kRetry}, help},
      {"T", {names::kHint}, help},
      {"B", {names::kPrevious}, help},
      {"H", {names::kHelpClose, names::kHelp}},
      {"Escape", {names::kHelpClose, names::kHome}},
      {"Return", {names::kHelpClose, content::name_names::kConfirm, content::home_names::kPlay}},
      {"Keypad Enter", {names::kHelpClose, content::name_names::kConfirm, content::home_names::kPlay}},
  };
}

platform::sdl::WindowOptions gameWindowOptions(bool offscreen, bool mute) {
  platform::sdl::WindowOptions o;
  // Each canvas goes with the aspect ratio it starts from: the upright one from 0, the sideways
  // one from kSidewaysFromAspect.
  o.canvases = {{0, content::layout::kUprightCanvas},
                {content::layout::kSidewaysFromAspect, content::layout::kSidewaysCanvas}};
  o.offscreen = offscreen;
  o.mute = mute;
  o.iconPicture = "icon";
  o.keys = gameKeys();
  o.paint.effectPrefix = "effect/";
  o.paint.effectSeconds = content::layout::kEffectLifetime;
  // The win flash has a lifetime of its own, given under its full name; the line above sets the
  // one for effects in general.
  o.paint.effectSecondsOf["effect/flash"] = content::layout::kWinFlashLifetime;
  // The empty cell's picture under every cell: a zombie walking off its cell leaves floor.
  o.paint.gridCellPicture = std::string(game::tileKinds()[0].picture);
  return o;
}

bool stepDownToLevel(platform::Engine& engine, int level) {
  // Each frame moves the game on by the same fixed step, so the waits below count game time, not
  // time on the wall.
  GameView view(engine, [&engine] { engine.frame(platform::sdl::kFrameSeconds); });
  auto laidOut = [&] { return view.laidOut(); };
  PlayReport* report = engine.scene() ? content::playReportOf(*engine.scene()) : nullptr;
  if (report) report->hush();
  if (!engine.scene() || !view.runUntil(laidOut, kLayOutSeconds)) return false;
  while (view.level() != level) {
    const int before = view.level();
    engine.queueInput({platform::InputEvent::Kind::ClickNamed, names::kPrevious, {}, {}});
    // The old level still counts as laid out until a frame takes the queued click, so one runs
    // before the wait.
    engine.frame(platform::sdl::kFrameSeconds);
    // A press that leaves the level unchanged ends the walk, so a target the button cannot reach
    // gives false instead of an endless loop.
    if (!view.runUntil(laidOut, kLayOutSeconds) || view.level() == before) return false;
  }
  if (report) report->tellFromHere();
  return true;
}

bool stepUpToLevel(platform::Engine& engine, int level, std::uint32_t seed) {
  GameView view(engine, [&engine] { engine.frame(platform::sdl::kFrameSeconds); });
  auto laidOut = [&] { return view.laidOut(); };
  PlayReport* report = engine.scene() ? content::playReportOf(*engine.scene()) : nullptr;
  if (report) report->hush();
  if (!engine.scene() || !view.runUntil(laidOut, kLayOutSeconds)) return false;
  // The levels come from a generator of their own, so that what each level's lay-out draws
  // (its equation's number) leaves the next level as `generate` has it.
  platform::Random levels(seed);
  // From 50 to 53 this makes three passes, each of which must raise the level by exactly one. A
  // game already at or past `level` makes none and succeeds.
  while (view.level() < level) {
    Game_Controller2* controller = view.controller();
    if (!controller) return false;
    const int before = view.level();
    // `levels` stands in for the engine's generator during lextLevel alone. The second swap takes
    // it back, moved on by what the level drew, and returns the engine's own as it was, for the
    // frames that follow.
    std::swap(levels, engine.random());
    controller->lextLevel();
    std::swap(levels, engine.random());
    engine.frame(platform::sdl::kFrameSeconds);
    if (!view.runUntil(laidOut, kLayOutSeconds) || view.level() != before + 1) return false;
  }
  if (report) report->tellFromHere();
  return true;
}

}  // namespace app
