#pragma once
// The command line: the names to join, and the options that say how.

#include "join/disk.h"

#include <string>
#include <vector>

// How each name is joined.
struct run_options {
  std::string output = {};     // -o: a directory, or the output's own name; empty: beside the pieces
  bool to_stdout = false;      // -c, or -o -: the joined bytes to standard output
  bool quiet = false;          // -q: failures alone, on standard error, and no tones
  bool test = false;           // -t: everything read and checked, nothing written
  bool remove_pieces = false;  // the pieces removed once the whole is joined and in place
};

// What the command line asks for: names to join, the help screen, the
// version, or nothing, for a command line talven cannot take.
struct command {
  enum class kind { join, help, version, usage } what;
  std::string arg;                 // the help or version option; for usage, what is wrong
  std::vector<std::string> names;  // to join, in the order given
  run_options options;
};
// slash_switches: the system's programs take switches after a slash
// ("/h", "/v"); d tells whether such an argument names a file instead.
command read_command(int argc, char** argv, bool slash_switches, disk& d);
