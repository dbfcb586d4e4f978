#pragma once
// The command line: one name to join, or an option.

#include "join/disk.h"

#include <string>

// What the command line asks for: the name to join, the help screen, the
// version, or nothing, for an option talven does not know.
struct command {
  enum class kind { join, help, version, usage } what;
  std::string arg;  // the name to join, or the option not known
};
// slash_switches: the system's programs take switches after a slash
// ("/h", "/v"); d tells whether such an argument names a file instead.
command read_command(int argc, char** argv, bool slash_switches, disk& d);
