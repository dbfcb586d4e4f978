// libFuzzer: from any argument and any directory to the names and the set.
// The input is the argument, then the directory's entries, one a line;
// an entry's size comes from its last byte.

#include "set/set.h"
#include "text/text.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
  if (!ok)
    std::abort();
}

// The entries, their sizes, and nothing else: every look is answered.
struct fuzz_disk : disk {
  std::string dir;
  std::map<std::string, long long> sizes;
  bool listable = true;
  bool list_dir(const std::string& d, std::vector<std::string>& names) override
  {
    check(d == dir);
    if (!listable)
      return false;
    for (const auto& [n, size] : sizes)
      names.push_back(n);
    return true;
  }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    check(name.compare(0, dir.size(), dir) == 0);
    const auto it = sizes.find(name.substr(dir.size()));
    if (it == sizes.end())
      return open_result::missing;
    id = {};
    id.ino = std::hash<std::string>{}(name);
    id.size = it->second;
    id.regular = true;
    return open_result::ok;
  }
};

void names_hold(const std::string& arg, const names& n)
{
  check(n.output == arg);
  check(arg.compare(0, n.dir.size(), n.dir) == 0);
  check(n.dir + n.own_name == arg);
  check(n.dir.empty() || n.dir.back() == '/');
  check(n.own_name.find('/') == std::string::npos);
  check(n.base_upper.find('.') == std::string::npos);
  check(n.base.size() == n.base_upper.size());
  for (std::size_t i = 0; i < n.base_upper.size(); ++i) {
    check(!(n.base_upper[i] >= 'a' && n.base_upper[i] <= 'z'));
    check(up(n.base[i]) == n.base_upper[i]);
  }
  check(n.own_name.find(n.base) != std::string::npos);

  // A character is one to four bytes; a split name counts its two parts.
  const std::size_t c = chars(arg);
  check(c <= arg.size() && c * 4 >= arg.size());
  check(chars(arg + "a") == c + 1 && chars("a" + arg) == c + 1);

  // Every convention reads back the suffixes it spells, in each width.
  for (const convention& way : conventions)
    for (int width = way.min_width; width <= way.min_width + 2; ++width)
      for (const long long first : {0LL, 1LL})
        for (const long long k : {first, first + 7, 42LL, 123LL, 998LL, 5000LL})
          for (const bool grown : {false, true}) {
            const std::string s = suffix_of(way, width, first, k, grown);
            if (s.empty())
              continue;
            bool was_grown = false;
            check(suffix_number(way, width, first, s, was_grown) == k);
          }

  // Folding cases: a name matches itself and its upper-cased copy, and
  // matching does not depend on the order asked.
  std::string upper = arg;
  for (char& ch : upper)
    ch = up(ch);
  check(same_letters(arg, arg) && same_letters(arg, upper) && same_letters(upper, arg));
  const std::string a = arg.substr(0, arg.size() / 2), b = arg.substr(arg.size() / 2);
  check(same_letters(a, b) == same_letters(b, a));
  check(same_letters(a, b) == (letters_key(a) == letters_key(b)));
  // Composing twice is composing once, and a name is the letters of its
  // composed form.
  const std::string composed = nfc(arg);
  check(nfc(composed) == composed && same_letters(arg, composed));
}

// A set found is an unbroken run from 1 of the directory's own entries,
// of one convention, that keeps the rules of sizes; a gap refused is a
// number that is missing.
void set_holds(const names& n, const fuzz_disk& d, const set_found& f)
{
  if (f.refused.what == outcome::not_found) {
    check(f.refused.name.compare(0, n.dir.size(), n.dir) == 0);
    check(!d.listable || d.sizes.count(f.refused.name.substr(n.dir.size())) == 0);
    return;
  }
  if (f.refused)
    return;
  const piece_set& s = f.set;
  check(s.naming != nullptr);
  const std::vector<piece>& p = s.pieces;
  check(!p.empty());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const std::string e = p[i].name.substr(s.target.dir.size());
    check(d.sizes.count(e) == 1);
    check(p[i].number == s.first + static_cast<long long>(i));
    check(same_letters(piece_name(s, p[i].number), p[i].name) || d.listable);
  }
  // Where one size is the rule, the pieces it covers have it.
  if (s.one_size)
    for (std::size_t i = 0; i < s.sized_count; ++i)
      check(p[i].id.size == s.size);
  else
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
      check(p[i].id.size % static_cast<long long>(block_size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  // An argument is a C string: it ends at its first NUL or line end.
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string arg = input.substr(0, input.find('\n'));
  arg = arg.substr(0, arg.find('\0'));
  const names n = split_target(arg);
  names_hold(arg, n);

  fuzz_disk d;
  d.dir = n.dir;
  d.listable = !input.empty() && (input[0] & 1) == 0;
  for (std::size_t at = input.find('\n'); at != std::string::npos;) {
    const std::size_t end = input.find('\n', at + 1);
    std::string e = input.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    if (e.empty() || e.find('/') != std::string::npos || e.find('\0') != std::string::npos)
      continue;
    // Whole blocks mostly, so that sets are found; the last byte says.
    const unsigned char c = static_cast<unsigned char>(e.back());
    d.sizes[e] = c % 4 == 0 ? 777 + c : static_cast<long long>(block_size) * (c % 3 + 1);
  }
  // The run refuses a base-name piece as the argument before it looks.
  if (names_a_piece(n))
    return 0;
  const set_found f = find_set(n, d);
  set_holds(n, d, f);
  // The output is never one of the pieces it is joined from.
  if (!f.refused)
    for (const piece& p : f.set.pieces)
      check(!same_letters(p.name, f.set.target.dir + f.set.target.own_name));

  return 0;
}
