#pragma once
// The set as a value: which pieces a name stands for, found by one
// function over what a directory holds and what each piece's look says.

#include "cli/outcome.h"
#include "join/disk.h"
#include "set/conventions.h"
#include "set/names.h"

#include <string>
#include <utility>
#include <vector>

// Pieces are copied in blocks of this much: a set's rules of sizes count them.
inline constexpr std::size_t block_size = 10240;
// The base-name set's limit: a piece 999 is one too many.
inline constexpr int max_pieces = 998;

struct piece {
  std::string name;      // as found on disk
  file_id id;            // what its look saw
  long long number = 0;  // as its suffix numbers it
};

struct piece_set {
  names target;                   // the output's names, as the set is found and matched by them
  names output;                   // where the output is made: the target, unless it is put elsewhere
  bool output_typed = false;      // ... under a name of its own the user gave
  bool named_by_a_piece = false;  // the argument was one of its pieces
  // The argument was this .CRC, which names the output: read as the
  // output's whatever its own name; empty where the output was typed.
  std::string named_by_a_sum_file = {};
  const convention* naming = nullptr;  // how its pieces are named
  int width = 0;                       // of its first names
  long long first = 1;                 // the number it starts at
  bool grown = false;                  // some of its names are wider than the first
  std::vector<piece> pieces;           // in order
  // Pieces that are one file under two names, each pair's places in the
  // set: joined twice only where a checksum file lists both and both match.
  std::vector<std::pair<std::size_t, std::size_t>> one_file = {};
  // Cut at one size: each piece ends where that many bytes of it are
  // read, and the first sized of them must have it. Otherwise pieces are
  // whole blocks, and the first that is not is the last.
  bool one_size = false;
  long long size = 0;
  std::size_t sized_count = 0;
  long long most_after_sized = -1;  // the most a later piece may hold; -1 any
  // Entries beside it that may be pieces of other sets: an output with
  // other names must lead to none of them.
  std::vector<std::string> other_sets_pieces = {};
  // Entries that may be pieces of a set the argument names, this one past
  // a gap or another that answers too: no standard stream may go into one.
  std::vector<std::string> stray_pieces = {};
  // Its last piece is named as a file made from the whole (f.bin.gz after
  // f.bin.gy) and may be that file: what checksum files beside the set
  // say is to tell.
  bool last_may_be_made_from_whole = false;
};

struct set_found {
  piece_set set;
  report refused;  // go_on where the set was found
  // The directory's names, as its one listing gave them (the checksum
  // files are found there too); listed false where it could not be read.
  std::vector<std::string> entries = {};
  bool listed = false;
};

// The set the argument names, or is a piece of, every piece looked at; or
// why there is none to join.
set_found find_set(const names& n, disk& d);

// The names beside n that may be pieces of a set it names, where the name
// itself was refused before any set was looked for (its streams must
// still go into none of them); none where the directory cannot be listed.
std::vector<std::string> nearby(const names& n, disk& d);

// The rules of sizes, over the pieces' looks: the refusal, or none; the
// set learns whether it is cut at one size, and what that is.
report check_sizes(piece_set& set);

// The set without its last piece, found to be a file made from the
// whole: its sizes checked again.
report leave_out_last_piece(piece_set& set);

// The entries of dir that may be pieces of some set, as names in dir.
std::vector<std::string> piece_like(const std::string& dir, const std::vector<std::string>& entries);

// The file at path is a piece of a set beside it, by its own name there.
bool a_piece_in_its_directory(const std::string& path, disk& d);

// Piece k of the set under its preferred name, in its directory.
std::string piece_name(const piece_set& s, long long k);

// What the pieces hold that can be known before they are read.
long long set_size(const piece_set& s);
