// Piece names, the two streams, and the end of the run.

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

std::vector<std::string> near; // names in dir that end in ".NNN"
bool dir_read = false;

// Piece k under its upper-case name, then under the base name as typed,
// then under any other letter case: the directory is read once per run.
// try_name opens or looks at one candidate.
template <class Try>
open_result locate(int k, std::string& found, Try try_name)
{
  const std::string want = file + suffix(k);
  found = piece_name(k);
  open_result r = try_name(found);
  if (r != open_result::missing)
    return r;
  const std::string as_typed = typed + suffix(k);
  if (as_typed != want) {
    found = dir + as_typed;
    r = try_name(found);
    if (r != open_result::missing)
      return r;
  }
  if (!dir_read) {
    for (std::string& n : list_dir(dir))
      if (n.size() >= 4 && n[n.size() - 4] == '.' && digits3(n, n.size() - 3))
        near.push_back(std::move(n));
    std::sort(near.begin(), near.end());
    dir_read = true;
  }
  for (const std::string& n : near) {
    if (n == want || n == as_typed || !same_letters(n, want))
      continue;
    found = dir + n;
    r = try_name(found);
    if (r != open_result::missing)
      return r;
  }
  found = dir + want;
  return open_result::missing;
}

// Each piece as it is on disk now, from 001 on, until fn says stop or
// a piece is missing.
template <class Fn>
void each_piece(Fn fn)
{
  std::string name;
  file_id id;
  for (int k = 1; k <= max_pieces + 1; ++k) {
    const open_result r = locate(k, name, [&](const std::string& n) { return look(n, id); });
    if (r == open_result::missing || !fn(r, id))
      break;
  }
}

// The output's identity while it is still only a name; missing if none.
open_result out_id(file_id& id) { return look(outfile, id); }

// The run's own messages go to standard output: joined into the same
// file, they would be mixed with the pieces. A device (a terminal,
// /dev/null) mixes nothing.
void check_not_stdout(const file_id& id)
{
  file_id so;
  if (stdout_id(so) && !so.device && so.same(id))
    fail("\n\nERROR: " + outfile + " is standard output.\n");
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

bool open_piece(int k)
{
  const open_result r = locate(k, infile, [](const std::string& n) { return open_read(fr, n); });
  if (r == open_result::missing)
    return false;
  if (r == open_result::failed)
    fail("\n\nERROR: " + infile + " could not be opened.\n");
  // A device or a directory is no piece of anything.
  if (!fr.id.regular && !fr.id.fifo)
    fail("\n\nERROR: " + infile + " is not a file.\n");
  if (fw.is_open() && fr.id.same(fw.id))
    fail("\n\nERROR: " + infile + " is the output file.\n");
  return true;
}

void open_outfile()
{
  // An existing output that is a piece under another name must not be emptied.
  file_id o;
  const bool there = out_id(o) == open_result::ok;
  if (there && o.same(fr.id))
    invalid_name();
  if (is_linked(outfile))
    each_piece([&](open_result r, const file_id& id) {
      if (r == open_result::ok && id.same(o))
        invalid_name();
      return true;
    });
  out("\nCreating  %s\n\n", outfile.c_str());
  // Before the open empties it, and again once it is open.
  if (there)
    check_not_stdout(o);
  if (!open_create(fw, outfile))
    fail("\n\n ERROR: " + outfile + " could not be opened.\n");
  check_not_stdout(fw.id);
}

long long set_size()
{
  // A slicer cuts pieces of one size but the last, and names them alike,
  // so piece 1's size and name, the number of the last piece and that
  // one's size give the total. The number is found in a few looks instead
  // of one per piece; a set that differs only gets more or less of its
  // space set aside.
  if (!fr.id.regular || fr.id.size % static_cast<long long>(block_size) != 0)
    return fr.id.size;
  const std::string stem = infile.substr(0, infile.size() - 4);
  file_id id, last = fr.id;
  auto there = [&](int k) { return look(stem + suffix(k), id) == open_result::ok; };
  int lo = 1, hi = 2;  // piece lo is there, piece hi is not (once tried)
  while (hi <= max_pieces && there(hi)) {
    lo = hi;
    last = id;
    hi = std::min(2 * hi, max_pieces + 1);
  }
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (there(mid)) {
      lo = mid;
      last = id;
    } else {
      hi = mid;
    }
  }
  if (lo > 1 && (!last.regular || last.size > fr.id.size))
    return fr.id.size;  // no set of the usual shape: piece 1 alone
  // Sparse pieces can claim more than a file may hold: ask for the most.
  long long total;
  if (__builtin_mul_overflow(fr.id.size, lo - 1, &total) ||
      __builtin_add_overflow(total, last.size, &total))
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
  if (!open_piece(k)) {
    beep();
    out("%s talvenned. \n", outfile.c_str());
    complete();
  }
  reading();
  return k;
}

void complete()
{
  // A write the kernel could not finish may show only when the file is closed.
  release(fw);
  if (fw.close() != 0)
    fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n");
  out("Talvenning completed.\n");
  whistle();
  alldone(done_ok);
}

void fail(const std::string& message)
{
  progress_end();
  beep();
  out("%s", message.c_str());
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
