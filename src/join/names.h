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

// Characters in a name: a UTF-8 sequence counts one, any other byte one.
std::size_t chars(const std::string& s);
char up(char c);
// The composed form (NFC) of a name in UTF-8; a byte that is no UTF-8
// stays as it is.
std::string nfc(const std::string& s);
// Equal once composed and every letter is folded to one case, for every letter that
// has cases in Unicode.
bool same_letters(const std::string& a, const std::string& b);
// What same_letters compares: two names are the same letters exactly
// when their keys are equal, so a long list is matched through a map.
std::u32string letters_key(const std::string& s);
