#pragma once
// Where each name's output is made, and a run's names taken together:
// one output is joined once, and never from two sets.

#include "checksums/check.h"
#include "cli/command.h"
#include "cli/outcome.h"
#include "set/set.h"

#include <string>
#include <vector>

// The output a name given stands for, and where that name is refused:
// a .CRC named stands for the file it names, a base-name piece for the
// file its set's .CRC names; r is what refuses it.
output_named output_named_by_the_name(const std::string& arg, disk& d, report& r);
// -o's path is a directory: spelt as one, or one that is there.
bool names_a_directory(const std::string& path, disk& d);

// Where the output of s is made under the run's options: beside its
// pieces; in the directory -o names, under the name it would have had;
// or under the name -o gives it.
void put_output(piece_set& s, const run_options& o, disk& d);

struct names_planned {
  report refused;                  // a usage error, found before any set is joined
  std::vector<std::string> names;  // to join, in the order given, each output once
  // Standard output and error are no piece of any set of the run.
  bool out_ok = true, err_ok = true;
};
// The names to join, each set's output once; refused where two sets would
// be joined into one file.
names_planned plan_names(const std::vector<std::string>& names, const run_options& o, disk& d);
