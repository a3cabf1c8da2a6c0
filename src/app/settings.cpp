#include "app/settings.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/net/web_address.hpp"

namespace app {

namespace {

// The value as it can stand in a one-line message: control bytes are written as escapes.
std::string printable(std::string_view value) {
  std::string out;
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out;
}

// One address: where it came from (for the message), and whether it is good.
bool pick(std::string& into, const std::optional<std::string>& given, const char* option, const char* variable,
          const Environment& environment, bool endpointAppended, std::ostream& err) {
  std::string source;
  if (given) {
    into = *given;
    source = option;
  } else if (std::optional<std::string> value = environment(variable); value && !value->empty()) {
    into = *value;
    source = variable;
  } else {
    return true;  // the default stands
  }
  if (!platform::net::isWebAddress(into)) {
    err << "xmarks: " << source << " must be an absolute http or https address, not \"" << printable(into) << "\"\n";
    return false;
  }
  if (endpointAppended && into.find_first_of("?#") != std::string::npos) {
    err << "xmarks: " << source << " must not have a query or fragment, since the score path is added at its end: \""
        << printable(into) << "\"\n";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> processEnvironment(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::optional<content::Settings> resolveSettings(const SettingOptions& given, const Environment& environment,
                                                 std::ostream& err) {
  content::Settings settings;
  if (!pick(settings.scoreUrl, given.scoreUrl, "--score-url", kScoreUrlVariable, environment, true, err))
    return std::nullopt;
  if (!pick(settings.facebookUrl, given.facebookUrl, "--facebook-url", kFacebookUrlVariable, environment, false, err))
    return std::nullopt;
  return settings;
}

}  // namespace app
