#pragma once
// The text of `varkon --help`: every command and option, kept in one place so that the README
// can be checked against it; and each command's own part of it, for `varkon COMMAND --help`.

#include <string>

namespace varkon::cli {

// What `varkon --help` prints, and `varkon` alone before failing.
const std::string& usage_text();

// What `varkon COMMAND --help` prints: the command's synopsis, its options and the exit
// statuses; usage_text() for a name that is no command.
std::string command_help(const std::string& command);

// What `varkon --version` prints: "varkon" and the version, on one line.
std::string version_text();

}  // namespace varkon::cli
