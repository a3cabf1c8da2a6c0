#include "platform/log.hpp"

#include <cstdio>

namespace platform {

void Log::writeNumber(std::string& out, double value) {
  // A stream's default is printf's %g; the C locale's decimal point whatever the program's
  // locale, as a stream has it: the one mark %g writes besides digits, signs, the exponent
  // and "inf" or "nan" is that point, of one byte or more.
  char buffer[64];
  const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
  if (size <= 0 || size >= int(sizeof buffer)) return;
  bool inPoint = false;
  for (const char* p = buffer; p != buffer + size; ++p) {
    const char c = *p;
    const bool mark = !((c >= '0' && c <= '9') || c == '-' || c == '+' || (c >= 'a' && c <= 'z'));
    if (mark && !inPoint) out += '.';
    inPoint = mark;
    if (!mark) out += c;
  }
}

}  // namespace platform
