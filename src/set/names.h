#pragma once
// From the argument to the names it gives: the output, its directory, the
// base name of its pieces. Nothing here touches a file.

#include <cstddef>
#include <string>

// An MS-DOS name: 8 + 1 + 3 characters.
inline constexpr std::size_t max_name = 12;

struct names {
  std::string output;      // the output: the argument as typed
  std::string dir;         // its directory part, as typed
  std::string own_name;    // its own name, after the directory
  std::string base_upper;  // base name of the pieces, upper case
  std::string base;        // the base name as the user typed it
};

// The names the argument gives.
names split_target(const std::string& filename);

char up(char c);
