#pragma once

#include <string>

namespace platform {

// The decimal separator of the number format the system is set to for the player (LC_ALL,
// LC_NUMERIC or LANG); "." when that format is unknown to the system. A device that knows
// the player's format another way (a browser's language) says so itself.
std::string localeDecimalSeparator();

}  // namespace platform
