// Piece names, the set as the directory holds it, the two streams, and
// the end of the run.

#include "join/join.h"
#include "present/present.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

std::string infile;
stream fw;
stream fr;

namespace {

// The set, looked at before the output is touched: piece k is set[k - 1],
// as found on disk, with what it was then.
struct part {
  std::string name;
  file_id id;
};
std::vector<part> set;

// Two sets can answer to a name: the one named by its base name
// (MYFILE.001 for MYFILE.EXT), and the one named after the whole file
// (movie.mkv.001 for movie.mkv), as slicers of today name them. Of the
// names in the directory, each set keeps the best one for each number:
// the preferred spelling, then any other letter case. An empty name is a
// number not there.
struct candidates {
  std::vector<std::string> name = std::vector<std::string>(max_pieces + 2);
  std::vector<int> rank = std::vector<int>(max_pieces + 2, 3);
  int highest = 0;  // the highest number there
};
candidates base_set, whole_set;
candidates* chosen = &base_set;
bool listed = false;  // the directory could be read
bool odd = false;     // pieces of one size that is no whole number of blocks

// The whole name, as typed: the set named after it.
std::string whole() { return outfile.substr(dir.size()); }
// Piece k of that set, in the preferred spelling.
std::string whole_piece(int k) { return dir + whole() + suffix(k); }

void keep(candidates& c, int k, const std::string& n, int rank, const std::string& shown)
{
  // Where the system ignores case, every spelling opens the one file: it
  // goes by the preferred one.
  if (rank < c.rank[k]) {
    c.rank[k] = rank;
    c.name[k] = case_blind() ? shown : dir + n;
  }
  c.highest = std::max(c.highest, k);
}

bool read_names()
{
  std::vector<std::string> names;
  if (!list_dir(dir, names))
    return false;
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n.size() < 4 || n[n.size() - 4] != '.' || !digits3(n, n.size() - 3))
      continue;
    const int k = std::atoi(n.c_str() + n.size() - 3);
    const std::string stem = n.substr(0, n.size() - 4);
    if (k == 0)
      continue;
    if (same_letters(stem, file))
      keep(base_set, k, n, n == file + suffix(k) ? 0 : n == typed + suffix(k) ? 1 : 2,
           piece_name(k));
    if (same_letters(stem, whole()))
      keep(whole_set, k, n, stem == whole() ? 0 : 2, whole_piece(k));
  }
  return true;
}

// Where the directory cannot be read, a piece is looked for by its names.
void probe(candidates& c, int k)
{
  file_id id;
  const std::vector<std::string> names =
      &c == &base_set ? std::vector<std::string>{piece_name(k), dir + typed + suffix(k)}
                      : std::vector<std::string>{whole_piece(k)};
  for (const std::string& n : names)
    if (look(n, id) != open_result::missing) {
      c.name[k] = n;
      c.highest = std::max(c.highest, k);
      return;
    }
}

// Piece k's name as the set forms it, for a piece that is not there.
std::string formed(int k) { return chosen == &base_set ? piece_name(k) : whole_piece(k); }

// The next number after k that is there, 0 if none. Unlisted, the next
// one is all that can be looked for.
int next_after(int k)
{
  if (!listed && k < max_pieces + 1)
    probe(*chosen, k + 1);
  for (int j = k + 1; j <= chosen->highest; ++j)
    if (!chosen->name[j].empty())
      return j;
  return 0;
}

// The run's own messages go to standard output: joined into the same
// file, they would be mixed with the pieces. A device (a terminal,
// /dev/null) mixes nothing.
void check_not_stdout(const file_id& id)
{
  file_id so;
  if (stdout_id(so) && !so.device && so.same(id))
    fail("\n\nERROR: " + outfile + " is standard output.\n");
}

// Tell the system the set, so it may read ahead of the copy.
void read_ahead()
{
  std::vector<std::string> names;
  std::vector<long long> sizes;
  for (std::size_t k = 0; k < set.size() && k < static_cast<std::size_t>(max_pieces); ++k) {
    names.push_back(set[k].name);
    sizes.push_back(set[k].id.regular ? set[k].id.size : -1);
  }
  read_ahead_start(names, sizes);
}

} // namespace

void clear_strings()
{
  outfile.clear();
  infile.clear();
  filename.clear();
}

void invalid_name()
{
  out("\n\nERROR: INVALID FILE NAME\n");
  beep();
  alldone(done_error);
}

void check_outfile()
{
  // Writing to one of the pieces would destroy what is being joined.
  if (names_a_piece())
    invalid_name();
}

bool whole_name_set(bool only)
{
  listed = read_names();
  if (!listed) {
    probe(base_set, 1);
    probe(whole_set, 1);
  }
  // The set the base name names comes first, as it always has.
  if (!whole_set.name[1].empty() && (only || base_set.name[1].empty()))
    chosen = &whole_set;
  return chosen == &whole_set;
}

void survey()
{
  const std::vector<std::string>& found = chosen->name;
  for (int k = 1; k <= max_pieces + 1; ++k) {
    if (!listed && k > 1)
      probe(*chosen, k);
    if (found[k].empty()) {
      // A gap with pieces after it would leave them out, and piece 1 is
      // where every set starts.
      if (k == 1 || k < chosen->highest)
        fail("\n\nERROR: " + formed(k) + " could not be found.\n");
      break;
    }
    file_id id;
    const open_result r = look(found[k], id);
    if (r != open_result::ok)
      fail("\n\nERROR: " + found[k] + " could not be opened.\n", found[k], sys_cause());
    // A device or a directory is no piece of anything.
    if (!id.regular && !id.fifo)
      fail("\n\nERROR: " + found[k] + " is not a file.\n");
    if (!id.readable)
      fail("\n\nERROR: " + found[k] + " could not be opened.\n", found[k], sys_cause());
    set.push_back({found[k], id});
    // Piece 999 is one too many, which the join tells when it gets there.
    if (k > max_pieces)
      break;
    // Unlisted, the piece after the first short one is the last looked for.
    if (!listed && id.size % static_cast<long long>(block_size) != 0 && next_after(k) == 0)
      break;
  }
  // A set cut at one size that is no whole number of blocks: every piece
  // but the last has piece 1's size. Otherwise the first piece that is
  // not whole blocks is the last. Either way a piece that breaks the rule
  // with one after it came short, a download cut off, say.
  const std::size_t n = std::min(set.size(), static_cast<std::size_t>(max_pieces));
  const long long size1 = set[0].id.size;
  // A FIFO's length shows only as it is read: it is checked at its end.
  odd = set[0].id.regular && size1 % static_cast<long long>(block_size) != 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const file_id& id = set[k].id;
    if (id.regular && (odd ? id.size != size1 : id.size % static_cast<long long>(block_size) != 0))
      fail("\n\nERROR: " + set[k].name + " is short, yet " + set[k + 1].name + " follows it.\n");
  }
}

bool odd_sizes() { return odd; }

void check_length(int k, long long bytes)
{
  // What was read, not what the look saw: a piece may have changed since.
  if (odd && k < last_piece() && bytes != set[0].id.size)
    fail("\n\nERROR: " + infile + " is short, yet " + set[static_cast<std::size_t>(k)].name +
         " follows it.\n");
}

int last_piece() { return static_cast<int>(set.size()); }

bool open_piece(int k)
{
  infile = set[static_cast<std::size_t>(k - 1)].name;
  const open_result r = open_read(fr, infile);
  if (r == open_result::missing)
    return false;
  if (r == open_result::failed)
    fail("\n\nERROR: " + infile + " could not be opened.\n", infile, sys_cause());
  // Replaced since the look: a device or a directory is still no piece.
  if (!fr.id.regular && !fr.id.fifo)
    fail("\n\nERROR: " + infile + " is not a file.\n");
  if (fw.is_open() && fr.id.same(fw.id))
    fail("\n\nERROR: " + infile + " is the output file.\n");
  return true;
}

void open_outfile()
{
  // An existing output that is a piece under another name, a link or a
  // second hard link, must not be emptied: whatever name leads to it, it
  // is the same file.
  file_id o;
  const bool there = look(outfile, o) == open_result::ok;
  if (there)
    for (const part& p : set)
      if (p.id.same(o))
        invalid_name();
  out("\nCreating  %s\n\n", outfile.c_str());
  // Before the open empties it, and again once it is open.
  if (there)
    check_not_stdout(o);
  if (!open_create(fw, outfile))
    fail("\n\n ERROR: " + outfile + " could not be opened.\n", outfile, sys_cause());
  // The name may have been made to lead elsewhere since the look: only
  // what is open now is sure, and it is cut only once it is no piece.
  for (const part& p : set)
    if (p.id.same(fw.id))
      invalid_name();
  check_not_stdout(fw.id);
  // The join goes ahead now: the pieces may be brought in while the cut,
  // which can wait on the disk a while, is made.
  read_ahead();
  if (!cut_to_nothing(fw))
    fail("\n\n ERROR: " + outfile + " could not be opened.\n", outfile, sys_cause());
}

long long set_size()
{
  // What the pieces hold that can be known before they are read: a
  // FIFO's bytes are not, and piece 999 is never joined.
  long long total = 0;
  for (std::size_t k = 0; k < set.size() && k < static_cast<std::size_t>(max_pieces); ++k)
    // Sparse pieces can claim more than a file may hold: ask for the most.
    if (set[k].id.regular && __builtin_add_overflow(total, set[k].id.size, &total))
      return std::numeric_limits<long long>::max();
  return total;
}

void reading()
{
  out("Reading %s       ", infile.c_str());
  progress_start(fr.id);
}

int getnew_infile(int n)
{
  fr.close();
  const int k = n + 1;
  // The set ends where the directory said it does.
  if (k > last_piece()) {
    beep();
    out("%s talvenned. \n", outfile.c_str());
    complete();
  }
  // Gone since the look: what was there to join is not all joined.
  if (!open_piece(k))
    fail("\n\nERROR: " + infile + " could not be found.\n", infile, sys_cause());
  read_ahead_at(k, 0);
  reading();
  return k;
}

void check_short(int k)
{
  // A FIFO's length shows only at its end; a file may have changed.
  if (k < last_piece())
    fail("\n\nERROR: " + infile + " is short, yet " + set[static_cast<std::size_t>(k)].name +
         " follows it.\n");
}

void complete()
{
  // A write the kernel could not finish may show only when the file is
  // closed; space still set aside past the end is no finished file either.
  if (!release(fw))
    fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n", outfile, sys_cause());
  if (fw.close() != 0)
    fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n", outfile, sys_cause());
  out("Talvenning completed.\n");
  whistle();
  alldone(done_ok);
}

void fail(const std::string& message, const std::string& who, const std::string& why)
{
  progress_end();
  beep();
  out("%s", message.c_str());
  if (!who.empty())
    con_warn(who, why);
  alldone(done_error);
}

void alldone(int status)
{
  release(fw);
  fw.close();
  fr.close();
  // As the GNU tools end: the joined file stands, the run's status says
  // its own messages were lost.
  std::string why;
  if (!con_done(why)) {
    con_warn("write error", why);
    status = done_error;
  }
  std::exit(status);
}
