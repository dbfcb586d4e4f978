#pragma once
// The checksum files that come with a set (.CRC, .sfv, md5sum's and the
// sha*sum tools' lists): found beside the pieces by name, their entries
// for the pieces checked before the output is touched, and those for the
// whole over the bytes joined.

#include "join/set.h"
#include "platform/platform.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A checksum file's form: a splitter's .CRC, an .sfv, or the coreutils'
// lists (GNU and BSD lines).
enum class sum_form { crc_file, sfv, sums };

// More than this is no checksum file that came with a set.
inline constexpr std::size_t sum_file_limit = 16u << 20;
inline constexpr std::size_t sum_line_limit = 8192;

// One entry: the name as the line has it, and its sum in lower case.
struct sum_line {
  std::string name;
  digest_kind kind = digest_kind::crc32;
  std::string hex;
};

// The lines of a .sfv or a coreutils list (kind: the list's own, by its
// name; a BSD line names its own); a line that does not parse is passed
// over.
std::vector<sum_line> parse_sums(const std::string& text, sum_form form, digest_kind kind);

// A .CRC's three lines; size -1 and crc empty where they are not there.
struct crc_text {
  std::string filename;
  long long size = -1;
  std::string crc;
};
crc_text parse_crc(const std::string& text);

// The checksum file a directory entry is for the output's names, if any.
bool sum_file_of(const names& n, const std::string& entry, sum_form& form, digest_kind& kind);

// An entry's name as a name in the checksum file's own directory ("./a"
// is "a"); empty where it names a file elsewhere.
std::string local_name(const std::string& name);

// What one checksum file says of one file.
struct sum_check {
  std::string file;  // the checksum file, as found
  digest_kind kind;
  std::string hex;
};

struct summing;  // the sums under way in the join
struct sums {
  std::vector<std::vector<sum_check>> piece;  // piece k's at k - 1
  std::vector<sum_check> whole;
  // The output's size as each .CRC gives it, and that file's name.
  std::vector<std::pair<long long, std::string>> sizes;
  std::shared_ptr<summing> run;  // made once the join has sums to take
};

// The checksum files among the directory's names (looked for by name where
// it could not be listed), and what they say of the set; what is passed
// over is told on standard error.
sums find_sums(const set_found& f, disk& d);

struct joining;
// Before the output is touched: the .CRC's size, and the entries of every
// piece that is a file.
report check_pieces(const piece_set& s, sums& c);
// The join: the first n bytes of the open piece, which the platform
// copied out of sight; bytes read through the join's buffer; a piece's
// end, where a FIFO's entries are checked.
report sum_copied(joining& j, long long n);
void sum_read(joining& j, const char* buf, std::size_t n);
report sum_piece_done(joining& j);
// A join that completed: the whole against its entries, the match told.
report check_whole(const piece_set& s, joining& j, const report& done);
