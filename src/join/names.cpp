// From the argument to the names: the output, the base name, the pieces.
// Nothing here touches a file.

#include "join/join.h"

#include <algorithm>
#include <cstdio>

std::string filename;
std::string outfile;
std::string file;
std::string typed;
std::string dir;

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
  std::snprintf(b, sizeof b, ".%03d", k % 1000);
  return b;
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

std::string piece_name(int k) { return dir + file + suffix(k); }

bool names_a_piece()
{
  const std::string last = outfile.substr(dir.size());
  const std::size_t n = file.size();
  return last.size() == n + 4 && same_letters(last.substr(0, n), file) && last[n] == '.' &&
         digits3(last, n + 1) && last.substr(n + 1) != "000";
}
