// Piece names, the two streams, and the end of the run.

#include "join/join.h"
#include "present/present.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

std::string infile;
std::string filename;
std::string outfile;
std::string file;
std::string dir;
stream fw;
stream fr;

namespace {

std::string typed;             // the base name as the user typed it
std::vector<std::string> near; // names in dir that end in ".NNN"
bool dir_read = false;

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(const std::string& a, const std::string& b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return up(x) == up(y); });
}

bool digits3(const std::string& s, std::size_t at)
{
  return s.size() == at + 3 && std::all_of(s.begin() + static_cast<long>(at), s.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
}

std::string suffix(int k)
{
  char b[8];
  std::snprintf(b, sizeof b, ".%03d", k);
  return b;
}

// Piece k under its upper-case name, then under the base name as typed,
// then under any other letter case: the directory is read once per run.
open_result locate(int k, stream& s, std::string& found)
{
  const std::string want = file + suffix(k);
  found = dir + want;
  open_result r = open_read(s, found);
  if (r != open_result::missing)
    return r;
  const std::string as_typed = typed + suffix(k);
  if (as_typed != want) {
    found = dir + as_typed;
    r = open_read(s, found);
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
    r = open_read(s, found);
    if (r != open_result::missing)
      return r;
  }
  found = dir + want;
  return open_result::missing;
}

} // namespace

void clear_strings()
{
  outfile.clear();
  infile.clear();
  filename.clear();
}

void file_sep()
{
  outfile = filename;
  // Only the last component names the pieces; the directory stays as typed.
  const std::size_t slash = filename.rfind('/');
  dir = slash == std::string::npos ? "" : filename.substr(0, slash + 1);
  std::transform(filename.begin() + static_cast<long>(dir.size()), filename.end(),
                 filename.begin() + static_cast<long>(dir.size()), up);
  const std::size_t b = std::min(filename.find_first_not_of('.', dir.size()), filename.size());
  const std::size_t e = std::min(filename.find('.', b), filename.size());
  file = filename.substr(b, e - b);
  typed = outfile.substr(b, e - b);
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
  const std::string last = outfile.substr(dir.size());
  const std::size_t n = file.size();
  if (last.size() == n + 4 && same_letters(last.substr(0, n), file) && last[n] == '.' &&
      digits3(last, n + 1) && last.substr(n + 1) != "000")
    invalid_name();
}

bool open_piece(int k)
{
  const open_result r = locate(k, fr, infile);
  if (r == open_result::missing)
    return false;
  if (r == open_result::failed)
    fail("\n\nERROR: " + infile + " could not be opened.\n");
  if (fw.is_open() && same_file(fr, fw))
    fail("\n\nERROR: " + infile + " is the output file.\n");
  return true;
}

void open_outfile()
{
  // An existing output that is a piece under another name must not be emptied.
  if (names_file(outfile, fr))
    invalid_name();
  if (is_linked(outfile)) {
    stream s;
    std::string name;
    for (int k = 2; k <= max_pieces + 1; ++k) {
      const open_result r = locate(k, s, name);
      if (r == open_result::missing)
        break;
      if (r == open_result::ok && names_file(outfile, s))
        invalid_name();
    }
  }
  if (!open_create(fw, outfile))
    fail("\n\n ERROR: " + outfile + " could not be opened.\n");
  out("\nCreating  %s\n\n", outfile.c_str());
}

void reading() { out("Reading %s       ", infile.c_str()); }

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
  beep();
  out("%s", message.c_str());
  alldone(done_error);
}

void alldone(int status)
{
  release(fw);
  fw.close();
  fr.close();
  con_flush();
  std::exit(status);
}
