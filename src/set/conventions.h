#pragma once
// How a set's pieces are named: one row for each way slicers name them.
// Which set answers, and the rules of sizes, are written once over these
// rows (set.cpp); the bash completion is checked against them.

#include "set/names.h"

#include <string>
#include <vector>

struct convention {
  const char* what;  // the set, as a reader knows it
  // The part of a piece's name before its dot and suffix, in the
  // spellings that are preferred, the most preferred first; any other
  // letter case of them is taken after these.
  std::vector<std::string> (*stems)(const names& n);
  const char* digits;  // a suffix's digits, lowest first (letters in lower case)
  int min_width;       // of a set's first names
  int max_width;       // 0: any
  bool from_one;       // a set may start at its second name (01) as well as its first
  // A set of width 2 from its first name grows as split(1)'s do: 89 is
  // followed by 9000, yz by zaaa, ef by f000.
  bool split_growth;
  // A set of width 3 or more grows as an archiver's does: 999, 1000.
  bool archiver_growth;
  // Suffixes of letters a-f alone, and of digits alone, are the
  // hexadecimal set's where some suffix mixes the two.
  bool yields_to_hex;
  bool is_hex;
  long long limit;         // a piece numbered above it is one too many; 0 none
  std::size_t longest;     // the longest own name it joins, in characters; 0 any
  const char* offered;     // what the completion offers after the stem; nullptr none
  const char* first_seen;  // piece 1's suffix as its slicers most often write it
};

// The conventions, the one a name has always meant first.
extern const std::vector<convention> conventions;

// A suffix as a piece number of a set of the convention that has the
// given width and first number; -1 where it is none of that set's. grown:
// it is a name the set has grown to, past its width.
long long suffix_number(const convention& c, int width, long long first, const std::string& suffix,
                        bool& grown);
// The suffix of piece k of such a set, in its grown form where it has one
// and grown is asked for; empty where the set has no name for k.
std::string suffix_of(const convention& c, int width, long long first, long long k, bool grown);
// How many numbers its suffixes of one width can carry.
long long names_in(const convention& c, int width);
// The suffix's letters as the convention writes them (lower case), or
// empty where it holds a character no suffix has.
std::string suffix_digits(const convention& c, const std::string& suffix);

// The output's own name is a piece of a base-name set (MYFILE.001): no
// name for a file to rebuild.
bool names_a_piece(const names& n);

// Names of files made from a whole file, and checksum files: beyond the
// end of a set they are not pieces of it.
bool suffix_of_a_derived_file(const std::string& suffix);

// What the completion offers for a directory entry that is the first
// piece of a set: the name the user goes on typing from ("MYFILE." for a
// base-name set, "movie.mkv" for a whole-name one); empty where the entry
// starts no set.
std::string offer(const std::string& entry);
