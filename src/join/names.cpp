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

std::size_t chars(const std::string& s)
{
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The length a lead byte promises, and the range its first follower
    // must fall in (no overlong forms, no surrogates, nothing past U+10FFFF).
    std::size_t len = 1;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    bool whole = i + len <= s.size();
    for (std::size_t k = 1; whole && k < len; ++k) {
      const unsigned char f = static_cast<unsigned char>(s[i + k]);
      whole = k == 1 ? f >= lo && f <= hi : f >= 0x80 && f <= 0xBF;
    }
    i += whole ? len : 1;
  }
  return n;
}

bool asks_help(const std::string& arg) { return arg == "--help" || arg == "/?"; }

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
  dir = filename.substr(0, dir_part(filename));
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
