#pragma once
// Inside the set finder: the sets a directory's names may make, before
// one of them is settled on and its pieces looked at.

#include "set/set.h"

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct member {
  std::string name;    // as found, with its directory
  std::string suffix;  // in the convention's letters
  int rank = INT_MAX;  // of its spelling: lower is preferred
  bool grown = false;
  std::string also = {};  // another entry that names the same piece
};

// A set of one convention, width and first number, and its pieces there.
struct candidate {
  const convention* naming = nullptr;
  names target;
  int width = 0;
  long long first = 0;
  std::map<long long, member> pieces = {};
  bool grown = false;
  std::string clash_a = {}, clash_b = {};  // two names for one number
  // The lowest piece there: the first, unless the set's names show it is
  // missing.
  const std::string& first_name() const { return pieces.begin()->second.name; }
};

// The part of an entry before its last dot, and the suffix after it.
bool split_entry(const std::string& e, std::string& stem, std::string& suffix);
// Every set of the name's own stems that has its first piece among the
// entries; of the whole-name conventions alone where whole_only.
std::vector<candidate> candidates(const names& of, const std::vector<std::string>& entries, bool whole_only);
// The sets of the name's own stems, numbered or of split's two letters,
// whose first piece is missing while later ones are there (MYFILE.002
// without MYFILE.001, doc.tar.002 without doc.tar.001, f.bin.ab without
// f.bin.aa).
std::vector<candidate> sets_without_their_first(const names& of, const std::vector<std::string>& entries);
// Two conventions that spell the same names (DATA.001 for the name DATA)
// are one set, the first convention's of those the name may be joined by.
std::vector<candidate> one_set_per_name(const std::vector<candidate>& all);
// The sets of the whole-name conventions that the entry last, in dir, is
// a piece of.
std::vector<candidate> sets_holding_piece(const std::string& dir, const std::string& last,
                                          const std::vector<std::string>& entries);
// Piece k of the candidate under its preferred name.
std::string spelt(const candidate& c, long long k);
// The entries an unread directory holds as far as looks can tell: each
// convention's first names, in the widths slicers use; looked gathers
// every name looked at.
std::vector<std::string> probe_first(const names& of, disk& d, bool whole_only,
                                     std::vector<std::string>& looked);
// Unlisted, every number the set's names can carry in its width is looked
// for, so that a gap shows; then its grown names while they keep coming.
void probe_all(candidate& c, disk& d);
// Pieces that are one file under two names (a hard link, a symbolic
// link), by their looks: each pair's places in the set, in order.
std::vector<std::pair<std::size_t, std::size_t>> one_file_twice(const std::vector<piece>& pieces);
// An entry beside the set that is a download of one of its pieces, or of
// the one after its last, not yet done; empty where there is none.
std::string download_in_progress(const candidate& c, const std::vector<std::string>& entries);
