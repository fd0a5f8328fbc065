#pragma once
// The text of `varkon --help`: every command and option, kept in one place so that the README
// can be checked against it.

namespace varkon::cli {

// What `varkon --help` prints, and `varkon` alone before failing.
const char* usage_text();

}  // namespace varkon::cli
