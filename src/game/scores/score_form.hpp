#pragma once

#include <string>
#include <string_view>

// Seconds as the score service has always received them: the general format with at most
// 7 significant digits, the decimal separator of the player's own number format (the
// device says which), and never a digit grouping (12.5, or 12,5 where a comma separates
// decimals; 1.234568E+07 for the rare huge value).
std::string formatDuration(float seconds, std::string_view decimalSeparator);
