#pragma once
// How a set's pieces are named: one row for each way a slicer names them.
// Which set answers, and the rules of sizes, are written once over these
// rows (set.cpp); the bash completion is checked against them.

#include "join/names.h"

#include <string>
#include <vector>

struct convention {
  const char* what;  // the set, as a reader knows it
  // The part of a piece's name before its suffix, in the spellings that
  // are preferred, the most preferred first; any other letter case of
  // them is taken after these.
  std::vector<std::string> (*stems)(const names& n);
  // The piece number a directory entry's suffix stands for, 0 where it
  // is none; stem is set to the part before it.
  int (*number)(const std::string& entry, std::string& stem);
  // Piece k's suffix.
  std::string (*suffix)(int k);
  int highest;          // the highest number its names can carry
  std::size_t longest;  // the longest own name it joins, in characters; 0 any
  bool offered;         // the completion offers it, as its stem and a dot
};

// The conventions, the one a name has always meant first.
extern const std::vector<convention> conventions;

// Piece k of the set under its preferred name, in the argument's directory.
std::string piece_name(const convention& c, const names& n, int k);
// The number of the set's piece a directory entry is, 0 if none; rank
// tells its spelling: 0 the most preferred, higher the less.
int piece_number(const convention& c, const names& n, const std::string& entry, int& rank);
// The names under which piece k is looked for where the directory cannot
// be listed: its preferred spellings, in the argument's directory.
std::vector<std::string> probe_names(const convention& c, const names& n, int k);
// The output's own name is one of its own pieces, by any convention.
bool names_a_piece(const names& n);
// What the completion offers for a directory entry that is the first
// piece of a set: the name the user goes on typing from ("MYFILE.");
// empty where the entry starts no set the completion offers.
std::string offer(const std::string& entry);
