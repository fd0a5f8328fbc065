#pragma once
// The decimal separator of the user's locale, for the numbers a person reads (labels, printed
// values); files the programs read back keep their own separator.

namespace varkon {

// The decimal separator of the user's numeric locale (LC_ALL, LC_NUMERIC or LANG), or '.' when
// none is set or the named locale is not installed. The windows read it once and keep it, so
// tests can give them another.
char user_decimal_separator();

}  // namespace varkon
