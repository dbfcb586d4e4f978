#pragma once
// What the checksum files beside a set say of it: found among the
// directory's names, their entries for the pieces met before the output
// is touched, and those for the whole over the bytes joined.

#include "checksums/parse.h"
#include "cli/outcome.h"
#include "join/disk.h"
#include "join/join.h"
#include "set/set.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What one checksum file says of one file.
struct expected_sum {
  std::string file;  // the checksum file, as found
  digest_kind kind;
  std::string hex;
};

// A checksum file whose bytes are no text, or a line of one that names a
// piece yet is no entry: told on standard error, not passed over in
// silence.
struct unread_sum {
  std::string file;
  text_fault fault = text_fault::none;
  std::size_t line = 0;    // from 1, where fault is none
  std::string piece = {};  // the piece's name, as it is in the file's directory
};

class whole_summer;  // the whole's sums, made beside the join
struct checksum_entries {
  std::vector<std::vector<expected_sum>> piece;  // piece k's at k - 1
  std::vector<expected_sum> whole;
  // The output's size as each .CRC gives it, and that file's name.
  std::vector<std::pair<long long, std::string>> sizes;
  // Checksum files passed over, and why: for standard error.
  std::vector<std::pair<std::string, std::string>> passed_over;
  std::vector<unread_sum> unread;
  std::shared_ptr<whole_summer> run;  // made once the join has sums to take
};

// How far a long check has got, for whoever shows it.
struct check_observer {
  virtual ~check_observer() = default;
  virtual void check_begins(const std::string& what, long long total) = 0;
  virtual void check_at(long long done) = 0;
  virtual void check_ends() = 0;
};

// The argument as it names the output: itself, or, where it names a
// checksum file that is there, the file a .CRC's filename= names beside
// it (a name the user did not type); any other checksum file is refused,
// standard error saying what to type. A filename= the system would keep
// under another spelling names no file beside it, and is refused too.
struct output_named {
  names target;
  bool typed = true;
  report refused = {};
  std::string sum_file = {};  // the .CRC, where it names the output
};
output_named output_named_by(const names& n, disk& d);
// A base-name piece (A.001) tells no extension: the set's .CRC beside it
// (A.CRC) names the output by its filename=. typed where there is none
// that does.
output_named output_named_by_its_crc(const names& piece, disk& d);

// A .CRC's filename= that is a piece of the set found for it names no
// file to make: refused, saying what to type.
report check_named_by_no_piece(const output_named& named, const piece_set& s);

// The checksum files among the directory's names (looked for by name where
// it could not be listed), and what they say of the set.
checksum_entries find_sums(const set_found& f, disk& d);

// Two pieces that are one file (a hard link, a symbolic link) are joined
// so only where one checksum file lists both: deduplicating tools link
// pieces that are the same bytes. Whether they match is check_pieces's.
report check_one_file_twice(const piece_set& s, const checksum_entries& c);

// A last piece that may be a file made from the whole (f.bin.gz after
// f.bin.gy), told by the checksum files beside the set: left out, kept,
// or the set refused where none tells.
report settle_last_piece(set_found& f, disk& d);

// Before the output is touched: the .CRC's size, and the entries of every
// piece that is a file. Where entries are left for the join (the whole's,
// a FIFO's), c.run is made: it observes the join.
report check_pieces(const piece_set& s, checksum_entries& c, disk& d, check_observer& seen);

// A join that completed: the whole against its entries.
report check_whole(const piece_set& s, const join_state& j, checksum_entries& c, check_observer& seen,
                   const report& done);
