#pragma once

#include <string>

// Seconds as the score service has always received them: the general format with at most
// 7 significant digits, the decimal separator of the player's own number format, and never
// a digit grouping (12.5, or 12,5 where a comma separates decimals).
std::string formatDuration(float seconds, char decimalSeparator);

// The decimal separator of the number format the player's system is set to.
char userDecimalSeparator();
