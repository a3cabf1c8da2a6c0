#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace app {

struct RouteOptions {
  std::string start;    // "R,C"
  std::string end;      // "R,C"
  std::string blocked;  // "R,C R,C ..."
  int code = 1;
};

// The level designer's window into the generator: the route search, the run analysis and
// the step choice on one layout, every diagnostic line they write, then `steps U D L R` or
// `no route`. A malformed or off-board pair is one line on `err` and status 2.
int runRoute(const RouteOptions& options, std::ostream& out, std::ostream& err);

struct GenerateOptions {
  int count = 1;
  std::optional<std::uint32_t> seed;
  bool log = false;
};

// Makes `count` levels as the game does past level 50 and prints each as a block of
// `level`, `start`, `end`, `steps`, `map` and `winnable yes|no` lines (the solver's verdict
// on the record as written), then "W of N levels winnable"; with `log` the generator's
// diagnostic lines go to `err`.
int runGenerate(const GenerateOptions& options, std::ostream& out, std::ostream& err);

}  // namespace app
