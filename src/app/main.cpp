#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv) {
  CLI::App app{"X Marks: steer the piece to the chest and the equation to x = a number."};
  app.set_version_flag("--version", std::string("xmarks ") + XMARKS_VERSION);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
