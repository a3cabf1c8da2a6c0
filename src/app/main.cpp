/*
 * Declares the `xmarks` command line, parses it and hands over to the command chosen, or to the
 * game in its window when there is none. run binds options to local variables and option structs,
 * which parsing fills; it then completes what depends on whether an option was given, such as the
 * seed and the settings, and returns the command's status. main looks after what follows: it
 * flushes standard output, turns a failed write into a failure and tells a drawn seed. Status 2
 * stands for refused arguments in both, and silences the seed line.
 */
#include <CLI/CLI.hpp>

#include <iostream>
#include <random>

#include "game/levels/level.hpp"
#include "app/arguments.hpp"
#include "app/generator_commands.hpp"
#include "app/level_commands.hpp"
#include "app/play.hpp"
#include "app/printable.hpp"
#include "app/replay.hpp"
#include "app/solver_commands.hpp"
#include "app/settings.hpp"
#include "game/levels/builtin_levels.hpp"

namespace {

// The two address settings, on every command that plays the game.
void addSettingOptions(CLI::App& command, app::SettingOptions& into) {
  // The default shown in the help is read from a fresh content::Settings, so it follows a change
  // made there.
  command.add_option("--score-url", into.scoreUrl,
                     std::string("Base address of the score service (or ") + app::kScoreUrlVariable + "; default " +
                         content::Settings{}.scoreUrl + ")");
  command.add_option("--facebook-url", into.facebookUrl,
                     std::string("Address of the game's Facebook page (or ") + app::kFacebookUrlVariable +
                         "; default " + content::Settings{}.facebookUrl + ")");
}

// Every number on the command line is decimal: CLI11 on its own reads "010" as octal 8 and
// "0x10" as 16.
const CLI::Validator kDecimal(
    [](std::string& text) {
      std::optional<std::string> digits = app::decimalDigits(text);
      if (!digits) return "must be a whole number in decimal digits, not \"" + text + "\"";
      // CLI11 takes an empty string as acceptance and any other as the error. Because the options
      // use `transform`, the digits put into `text` here are what it then converts to a number.
      text = *digits;
      return std::string();
    },
    "", "DECIMAL");

// --presses LETTERS or --presses @FILE, as the letters themselves; replay's take the hint
// and the retry too.
CLI::Validator pressesOf(std::string_view alphabet) {
  // The validator keeps only a view of the alphabet, so the letters must outlive it; the callers
  // here pass constants.
  return CLI::Validator(
      [alphabet](std::string& text) {
        std::string error;
        // `text` is both what was typed and where the letters go, so with @FILE the option ends up
        // holding the file's letters, not its name.
        return app::readPresses(text, text, error, alphabet) ? std::string() : error;
      },
      "", "PRESSES");
}
const CLI::Validator kPresses = pressesOf(game::kPressLetters);
// The window's take the hint too (T), for a picture of one.
const CLI::Validator kWindowPresses = pressesOf("UDLRT");

// A seed of its own for a run without --seed.
std::uint32_t drawSeed() { return std::random_device{}(); }

// The command line, parsed and run, with its exit status. `drawnSeed` is the seed drawn
// for a run without --seed, told once it has run.
int run(int argc, char** argv, std::optional<std::uint32_t>& drawnSeed) {
  CLI::App app{"X Marks: steer the piece to the chest and the equation to x = a number."};
  app.set_version_flag("--version", std::string("xmarks ") + XMARKS_VERSION);
  // No subcommand is allowed, and means the game in its window; two at once are refused, which
  // lets the tests for them after the parse stand in any order.
  app.require_subcommand(0, 1);
  app::SettingOptions gameSettings;
  addSettingOptions(app, gameSettings);

  app::PlayOptions play;
  // The value goes into a plain variable, and the option pointer tells whether it was given. After
  // the parse it is copied into `play` only then, so an absent --level stays different from a
  // number.
  int playLevel = 0;
  std::string screenshot;
  CLI::Option* levelOption =
      app.add_option("--level", playLevel,
                     "Open the game scene straight on level N: built-in 1 to 50, or generated 51 to 60 (see --seed)")
          ->transform(kDecimal);
  std::uint32_t playSeed = 0;
  CLI::Option* playSeedOption =
      app.add_option("--seed", playSeed,
                     "Seed of the random generator; levels 51 to 60 are then those `xmarks generate --seed` lists "
                     "(default: one drawn, and told for a generated level)")
          ->transform(kDecimal);
  app.add_flag("--finish", play.finish, "Open the finish screen, as after level 60");
  CLI::Option* screenshotOption =
      app.add_option("--screenshot", screenshot, "Run some frames, write a PNG of the window to FILE and end (posting nothing unless --score-url is given)");
  app.add_option("--frames", play.frames, "Frames to run before the screenshot (default 30)")->transform(kDecimal);
  app.add_option("--presses", play.presses,
                 "Direction presses U D L R (and T, the hint) made first, as replay makes them, or @FILE; nothing "
                 "is posted unless --score-url is given")
      ->transform(kWindowPresses);
  app.add_flag("--mute", play.mute, "Play without sound");
  // Kept as text: the validator only tests that windowSize can read it, and the size itself is
  // taken by a second call after the parse.
  std::string sizeArgument;
  CLI::Option* sizeOption =
      app.add_option("--size", sizeArgument,
                     "The window's size, WIDTHxHEIGHT (a screenshot's default: 900x1600; a wide one, 1.2 times as "
                     "wide as tall or more, shows the game sideways)")
          ->check(CLI::Validator(
              [](std::string& text) {
                return app::windowSize(text) ? std::string()
                                             : "must be WIDTHxHEIGHT, each 100 to 10000, not \"" + text + "\"";
              },
              "", "WIDTHxHEIGHT"));
  std::string packArgument;
  CLI::Option* levelsOption = app.add_option(
      "--levels", packArgument, "Play a teacher's levels instead of the built-in ones: a level file or CODE,CODE...");

  app::ReplayOptions replay;
  std::uint32_t replaySeed = 0;
  CLI::App* replayCmd = app.add_subcommand("replay", "Play a built-in level without a window and print what happens");
  replayCmd
      ->add_option("--level", replay.level,
                   "Level to play: built-in 1 to 50, or generated 51 to 60 (those `xmarks generate --seed` lists)")
      ->required()
      ->transform(kDecimal);
  CLI::Option* replayPresses =
      replayCmd
          ->add_option("--presses", replay.presses,
                       "Presses, letters U D L R (directions), T (Hint) and A (Retry), e.g. RLR; or @FILE, the letters "
                       "in FILE (white space aside)")
          ->transform(pressesOf(app::kReplayPresses));
  double hintsPace = 0;
  CLI::Option* replayHints =
      replayCmd->add_option("--hints", hintsPace,
                            "Then play by hints alone, each press PACE seconds (0.7 to 1.3 times, drawn from the "
                            "seed) after its hint shows, until the level is won");
  // Either option is enough, so neither can be marked required by itself: `replay --level 3` is
  // refused, and with `--hints 1` added it passes this test. The callback runs during the parse,
  // so its exception is caught with the other parse errors and ends in status 2.
  replayCmd->callback([replayPresses, replayHints] {
    if (!*replayPresses && !*replayHints) throw CLI::RequiredError("--presses or --hints");
  });
  CLI::Option* replaySeedOption =
      replayCmd->add_option("--seed", replaySeed, "Seed of the random generator (default: one drawn and told)")
          ->transform(kDecimal);
  std::string replayName;
  CLI::Option* replayNameOption = replayCmd->add_option(
      "--name", replayName, "Start on the name-entry screen and confirm this name (default: the home screen's play)");
  std::string replayDevice;
  CLI::Option* replayDeviceOption = replayCmd->add_option(
      "--device", replayDevice, "The device id the run's posts carry, 8 to 64 of 0-9 A-Z a-z - (default headless-device)");
  // A second set, since the address options may stand before `replay` or after it; the two are
  // merged after the parse.
  app::SettingOptions replaySettings;
  addSettingOptions(*replayCmd, replaySettings);

  app::RouteOptions route;
  CLI::App* routeCmd = app.add_subcommand("route", "Route search, run analysis and step choice on one layout");
  routeCmd->add_option("--start", route.start, "Start cell R,C")->required();
  routeCmd->add_option("--end", route.end, "End cell R,C")->required();
  routeCmd->add_option("--blocked", route.blocked, "Blocked cells \"R,C R,C ...\"");
  routeCmd->add_option("--code", route.code, "Obstacle code on the blocked cells (default 1)")->transform(kDecimal);

  app::GenerateOptions generate;
  std::uint32_t generateSeed = 0;
  CLI::App* generateCmd = app.add_subcommand("generate", "Make levels as the game does past level 50");
  generateCmd->add_option("--count", generate.count, "How many levels (default 1)")->transform(kDecimal);
  CLI::Option* generateSeedOption =
      generateCmd->add_option("--seed", generateSeed, "Seed of the random generator (default: one drawn and told)")
          ->transform(kDecimal);
  generateCmd->add_flag("--log", generate.log, "Write the generator's diagnostic lines to standard error");

  int solveLevel = 0;
  CLI::App* solveCmd = app.add_subcommand("solve", "Print the winning presses of built-in level N and their count");
  solveCmd->add_option("level", solveLevel, "Built-in level, 1 to 50")->required()->transform(kDecimal);

  app::HintOptions hint;
  CLI::App* hintCmd = app.add_subcommand(
      "hint", "Play presses on built-in level N as replay does and print the next press of a win from there");
  hintCmd->add_option("--level", hint.level, "Built-in level, 1 to 50")->required()->transform(kDecimal);
  hintCmd
      ->add_option("--presses", hint.presses,
                   "Direction presses made first, letters U D L R; or @FILE, the letters in FILE (white space aside)")
      ->transform(kPresses);
  CLI::Option* hintSeedOption =
      hintCmd->add_option("--seed", hint.seed, "Seed of the random generator (default: one drawn and told)")
          ->transform(kDecimal);

  CLI::App* checkCmd =
      app.add_subcommand("check", "Solve every built-in level and play each solution through the game");

  CLI::App* levelCmd = app.add_subcommand("level", "Levels of your own: check, code, show and export them");
  levelCmd->require_subcommand(1);
  // Shared by check, code and show. Exactly one subcommand of `level` is required, so at most one
  // of them fills it.
  std::vector<std::string> levelArguments;
  CLI::App* levelCheckCmd =
      levelCmd->add_subcommand("check", "Solve each level and play its solution through the game");
  levelCheckCmd->add_option("levels", levelArguments, "Level files or codes (CODE,CODE...)")->required();
  CLI::App* levelCodeCmd = levelCmd->add_subcommand("code", "Print each level's code, one a line");
  levelCodeCmd->add_option("levels", levelArguments, "Level files or codes")->required();
  bool unwinnableToo = false;
  levelCodeCmd->add_flag("--unwinnable-too", unwinnableToo, "Print the code of a level that cannot be won as well");
  CLI::App* levelShowCmd = levelCmd->add_subcommand("show", "Print levels given by their codes as a level file");
  levelShowCmd->add_option("levels", levelArguments, "Level codes (CODE,CODE...) or files")->required();
  CLI::App* levelExportCmd = levelCmd->add_subcommand("export", "Print the fifty built-in levels as a level file");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help and --version by exception too; app.exit prints the text and returns 0.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help or --version
    // CLI11's own line, and the validators' above, repeat what was given as it was.
    std::cerr << "xmarks: " << app::printable(e.what()) << '\n';
    return 2;
  }

  if (*replayCmd) {
    // The drawn number goes to both: `replaySeed` for the run and `drawnSeed` for main to tell.
    // With --seed given, `drawnSeed` stays empty and no seed line is written.
    if (!*replaySeedOption) drawnSeed = replaySeed = drawSeed();
    replay.seed = replaySeed;
    if (*replayNameOption) replay.name = replayName;
    if (*replayHints) replay.hintsPace = hintsPace;
    if (*replayDeviceOption) replay.device = replayDevice;
    // Given after "replay" or before it, the command's own value wins.
    if (!replaySettings.scoreUrl) replaySettings.scoreUrl = gameSettings.scoreUrl;
    if (!replaySettings.facebookUrl) replaySettings.facebookUrl = gameSettings.facebookUrl;
    std::optional<content::Settings> settings =
        app::resolveSettings(replaySettings, app::processEnvironment, std::cerr);
    if (!settings) return 2;
    replay.settings = *settings;
    // Asked after the merge, so an address given before the command counts as well: in `xmarks
    // --score-url A replay ...` the A is seen here.
    replay.postForReal = app::scoreUrlGiven(replaySettings, app::processEnvironment);
    return app::runReplay(replay, std::cout, std::cerr);
  }
  if (*routeCmd) return app::runRoute(route, std::cout, std::cerr);
  // `level` itself needs no branch: it cannot be parsed without one of these four.
  if (*levelCheckCmd) return app::runLevelCheck(levelArguments, std::cout, std::cerr);
  if (*levelCodeCmd) return app::runLevelCode(levelArguments, unwinnableToo, std::cout, std::cerr);
  if (*levelShowCmd) return app::runLevelShow(levelArguments, std::cout, std::cerr);
  if (*levelExportCmd) return app::runLevelExport(std::cout);
  if (*solveCmd) return app::runSolve(solveLevel, std::cout, std::cerr);
  if (*checkCmd) return app::runCheck(std::cout, std::cerr);
  if (*hintCmd) {
    if (!*hintSeedOption) drawnSeed = hint.seed = drawSeed();
    return app::runHint(hint, std::cout, std::cerr);
  }
  if (*generateCmd) {
    if (!*generateSeedOption) drawnSeed = generateSeed = drawSeed();
    generate.seed = generateSeed;
    return app::runGenerate(generate, std::cout, std::cerr);
  }
  // The game itself, in its window.
  std::optional<content::Settings> settings = app::resolveSettings(gameSettings, app::processEnvironment, std::cerr);
  if (!settings) return 2;
  play.settings = *settings;
  // Kept beside the settings because a resolved address no longer shows whether it was given or is
  // the default; what the help says about posting with --screenshot and --presses rests on that
  // difference.
  play.scoreUrlGiven = app::scoreUrlGiven(gameSettings, app::processEnvironment);
  if (*levelOption) play.level = playLevel;
  // There are three cases. --seed is used as given. `--level 55` without it draws one, as that
  // level is generated, and main tells it. `--level 12`, or a level of a pack, draws none here, so
  // `play.seed` is left as it was and nothing is told.
  if (*playSeedOption)
    play.seed = playSeed;
  else if (*levelOption && playLevel > kBuiltinLevelCount && !*levelsOption)
    drawnSeed = play.seed = drawSeed();
  // The pack goes on as typed; whether it is a file or codes is not looked at here.
  if (*levelsOption) play.pack = packArgument;
  if (*screenshotOption) play.screenshot = screenshot;
  // The validator has accepted this text already, so a size comes back.
  if (*sizeOption) play.size = app::windowSize(sizeArgument);
  return app::runGame(play, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint32_t> drawnSeed;
  const int status = run(argc, argv, drawnSeed);
  // What a command writes on standard output is its answer: one that did not all arrive
  // (a full disk, a closed file) is a failure, told in one line.
  if (!std::cout.flush()) {
    std::cerr << "xmarks: could not write to standard output\n";
    // A status other than 0 from run is kept, and 0 becomes 1: an answer that was cut short must
    // not pass for success. Leaving here also skips the seed line.
    return status == 0 ? 1 : status;
  }
  // A run without --seed says which seed it drew, so that `--seed N` plays it again; a
  // refused argument (status 2) ran nothing, and its one line says why.
  if (drawnSeed && status != 2) std::cerr << "seed " << *drawnSeed << '\n';
  return status;
}
