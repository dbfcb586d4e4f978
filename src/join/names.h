#pragma once
// From the argument to the names it gives: the output, its directory, the
// base name of its pieces. Nothing here touches a file.

#include <cstddef>
#include <string>

// An MS-DOS name: 8 + 1 + 3 characters.
inline constexpr std::size_t max_name = 12;

struct names {
  std::string outfile;  // the output: the argument as typed
  std::string dir;      // its directory part, as typed
  std::string last;     // its own name, after the directory
  std::string file;     // base name of the pieces, upper case
  std::string typed;    // the base name as the user typed it
};

// Split the argument (the description's working copy, filename).
names file_sep(const std::string& filename);

// A letter a to z in upper case; any other byte as it is.
char up(char c);
