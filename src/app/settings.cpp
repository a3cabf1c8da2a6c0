/*
 * Works out the two web addresses the game runs with and refuses a bad one. For each address
 * resolveSettings has pick choose the source, and pick hands the chosen text to
 * addressSettingFault, whose empty answer means it is good. The environment comes in as a
 * function, so a caller can pass processEnvironment or a lookup of its own.
 */
#include "app/settings.hpp"

#include <cstdlib>

#include "app/printable.hpp"
#include "platform/net/web_address.hpp"

namespace app {

namespace {

// One address: where it came from (for the message), and whether it is good.
bool pick(std::string& into, const std::optional<std::string>& given, const char* option, const char* variable,
          const Environment& environment, bool endpointAppended, std::ostream& err) {
  std::string source;
  if (given) {
    // An option given as empty text still counts as given and goes on to the check below, while an
    // empty variable is passed over.
    into = *given;
    source = option;
  } else if (std::optional<std::string> value = environment(variable); value && !value->empty()) {
    into = *value;
    source = variable;
  } else {
    return true;  // the default stands
  }
  if (std::string fault = addressSettingFault(source, into, endpointAppended); !fault.empty()) {
    err << "xmarks: " << fault << '\n';
    return false;
  }
  return true;
}

}  // namespace

std::string addressSettingFault(std::string_view source, const std::string& value, bool endpointAppended) {
  if (std::string fault = platform::net::webAddressFault(value); !fault.empty())
    return std::string(source) + " must be an absolute http or https address, not \"" + printable(value) +
           "\": " + fault;
  if (endpointAppended && value.find_first_of("?#") != std::string::npos)
    return std::string(source) + " must not have a query or fragment, since the score path is added at its end: \"" +
           printable(value) + "\"";
  return "";
}

std::optional<std::string> processEnvironment(const char* name) {
  // Copied at once, since a later change to the environment may overwrite what getenv points to.
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::optional<content::Settings> resolveSettings(const SettingOptions& given, const Environment& environment,
                                                 std::ostream& err) {
  content::Settings settings;
  // The first fault ends the work, so two bad addresses give one line, the score address's.
  if (!pick(settings.scoreUrl, given.scoreUrl, "--score-url", kScoreUrlVariable, environment, true, err))
    return std::nullopt;
  if (!pick(settings.facebookUrl, given.facebookUrl, "--facebook-url", kFacebookUrlVariable, environment, false, err))
    return std::nullopt;
  return settings;
}

bool scoreUrlGiven(const SettingOptions& given, const Environment& environment) {
  if (given.scoreUrl) return true;
  std::optional<std::string> value = environment(kScoreUrlVariable);
  return value && !value->empty();
}

}  // namespace app
