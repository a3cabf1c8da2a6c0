#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "content/scenes.hpp"

namespace app {

// The environment variables that set the two addresses when the command line does not.
inline constexpr const char* kScoreUrlVariable = "XMARKS_SCORE_URL";
inline constexpr const char* kFacebookUrlVariable = "XMARKS_FACEBOOK_URL";

// Addresses given on the command line (--score-url, --facebook-url), if any.
struct SettingOptions {
  std::optional<std::string> scoreUrl = std::nullopt;
  std::optional<std::string> facebookUrl = std::nullopt;
};

// Why `value`, given as `source` ("--score-url"), is not a good address setting, in one
// line, its control characters escaped; empty when it is good. A score address
// (`endpointAppended`) has no query or fragment either: the score endpoint goes at its end.
std::string addressSettingFault(std::string_view source, const std::string& value, bool endpointAppended);

// Reads one environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// Each address from the command line, else from its environment variable (an empty
// variable counts as unset), else the game's default. An address that is not an absolute
// http or https one (see platform::net::isWebAddress: one with a user name or password is
// not), or a score address with a query or fragment (the score endpoint is added at its
// end), is refused: one line on `err`, the value's control characters escaped, and no
// settings.
std::optional<content::Settings> resolveSettings(const SettingOptions& given, const Environment& environment,
                                                 std::ostream& err);

// True when the score address was given, on the command line or by its variable, rather
// than left at the default.
bool scoreUrlGiven(const SettingOptions& given, const Environment& environment);

}  // namespace app
