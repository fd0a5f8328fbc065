#include "common/decimal_separator.h"

#include <langinfo.h>
#include <locale.h>

namespace varkon {

char user_decimal_separator() {
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  char separator = '.';
  // Only a single-byte separator can be written into our single-byte files.
  if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') separator = radix[0];
  freelocale(locale);
  return separator;
}

}  // namespace varkon
