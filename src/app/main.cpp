#include <CLI/CLI.hpp>

#include <iostream>

#include "app/replay.hpp"

int main(int argc, char** argv) {
  CLI::App app{"X Marks: steer the piece to the chest and the equation to x = a number."};
  app.set_version_flag("--version", std::string("xmarks ") + XMARKS_VERSION);
  app.require_subcommand(0, 1);

  app::ReplayOptions replay;
  std::uint32_t replaySeed = 0;
  CLI::App* replayCmd = app.add_subcommand("replay", "Play a level without a window and print what happens");
  replayCmd->add_option("--level", replay.level, "Built-in level to play, 1 to 50")->required();
  replayCmd->add_option("--presses", replay.presses, "Direction presses, letters U D L R, e.g. RLR")->required();
  CLI::Option* seedOption = replayCmd->add_option("--seed", replaySeed, "Seed of the random generator");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return e.get_exit_code() == 0 ? 0 : (code == 0 ? 0 : 2);
  }

  if (*replayCmd) {
    if (*seedOption) replay.seed = replaySeed;
    return app::runReplay(replay, std::cout, std::cerr);
  }
  std::cout << app.help();
  return 0;
}
