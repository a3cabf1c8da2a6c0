#include "platform/number_format.hpp"

#include <langinfo.h>
#include <locale.h>

namespace platform {

std::string localeDecimalSeparator() {
  // The player's numeric format on its own, without touching the program's global locale.
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "", locale_t(0));
  if (numeric == locale_t(0)) return ".";
  std::string separator = nl_langinfo_l(RADIXCHAR, numeric);
  freelocale(numeric);
  return separator.empty() ? "." : separator;
}

}  // namespace platform
