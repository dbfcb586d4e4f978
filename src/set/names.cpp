// From the argument to the names: the output, the base name, the pieces.
// Nothing here touches a file.

#include "set/names.h"
#include "text/text.h"
#include "set/letters.h"
#include "set/normal.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

namespace {

// The length of the UTF-8 sequence at s[i], or 0 where there is none.
std::size_t utf8_len(const std::string& s, std::size_t i)
{
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80)
    return 1;
  // The length a lead byte promises, and the range its first follower
  // must fall in (no overlong forms, no surrogates, nothing past U+10FFFF).
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c >= 0xE0 && c <= 0xEF)
    len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4)
    len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  if (len == 0 || i + len > s.size())
    return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char f = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? f < lo || f > hi : f < 0x80 || f > 0xBF)
      return 0;
  }
  return len;
}

// Beyond every character: a byte that is no UTF-8 stands for itself.
constexpr std::uint32_t raw_byte = 0x110000;

// The characters of s, a byte that is no UTF-8 as raw_byte + the byte.
std::vector<std::uint32_t> decode(const std::string& s)
{
  std::vector<std::uint32_t> v;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8_len(s, i);
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (len == 0) {
      v.push_back(raw_byte + c);
      ++i;
      continue;
    }
    std::uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    v.push_back(cp);
    i += len;
  }
  return v;
}

std::string encode(const std::vector<std::uint32_t>& v)
{
  std::string s;
  for (const std::uint32_t cp : v) {
    if (cp >= raw_byte)
      s += static_cast<char>(cp - raw_byte);
    else if (cp < 0x80)
      s += static_cast<char>(cp);
    else if (cp < 0x800)
      s += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
      s += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
    else
      s += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return s;
}

std::uint32_t fold(std::uint32_t cp)
{
  const fold_run* r = std::upper_bound(std::begin(fold_runs), std::end(fold_runs), cp,
                                       [](std::uint32_t x, const fold_run& f) { return x < f.first; });
  if (r == std::begin(fold_runs))
    return cp;
  --r;
  if (cp > r->last || (r->step > 1 && (cp - r->first) % r->step != 0))
    return cp;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(cp) + r->delta);
}

// Hangul syllables decompose and compose by rule.
constexpr std::uint32_t s_base = 0xAC00, l_base = 0x1100, v_base = 0x1161, t_base = 0x11A7;
constexpr std::uint32_t l_count = 19, v_count = 21, t_count = 28;
constexpr std::uint32_t n_count = v_count * t_count, s_count = l_count * n_count;

int combining_class(std::uint32_t cp)
{
  const class_run* r = std::upper_bound(std::begin(class_runs), std::end(class_runs), cp,
                                        [](std::uint32_t x, const class_run& c) { return x < c.first; });
  if (r == std::begin(class_runs) || cp > (r - 1)->last)
    return 0;
  return (r - 1)->cls;
}

void decompose(std::uint32_t cp, std::vector<std::uint32_t>& out)
{
  if (cp >= s_base && cp < s_base + s_count) {
    const std::uint32_t i = cp - s_base;
    out.push_back(l_base + i / n_count);
    out.push_back(v_base + i % n_count / t_count);
    if (i % t_count != 0)
      out.push_back(t_base + i % t_count);
    return;
  }
  const decomposition* d = std::lower_bound(
      std::begin(decompositions), std::end(decompositions), cp,
      [](const decomposition& e, std::uint32_t x) { return e.cp < x; });
  if (d == std::end(decompositions) || d->cp != cp) {
    out.push_back(cp);
    return;
  }
  decompose(d->first, out);
  if (d->second != 0)
    decompose(d->second, out);
}

// The character a and b compose to, 0 if none.
std::uint32_t composed(std::uint32_t a, std::uint32_t b)
{
  if (a >= l_base && a < l_base + l_count && b >= v_base && b < v_base + v_count)
    return s_base + ((a - l_base) * v_count + (b - v_base)) * t_count;
  if (a >= s_base && a < s_base + s_count && (a - s_base) % t_count == 0 && b > t_base &&
      b < t_base + t_count)
    return a + (b - t_base);
  const composition* c = std::lower_bound(
      std::begin(compositions), std::end(compositions), std::pair{a, b},
      [](const composition& e, std::pair<std::uint32_t, std::uint32_t> x) {
        return e.first < x.first || (e.first == x.first && e.second < x.second);
      });
  return c != std::end(compositions) && c->first == a && c->second == b ? c->cp : 0;
}

std::vector<std::uint32_t> nfc_of(const std::vector<std::uint32_t>& in)
{
  std::vector<std::uint32_t> v;
  for (const std::uint32_t cp : in)
    decompose(cp, v);
  // Marks in the order of their classes, a mark of class 0 a wall: each
  // run of marks sorted, stably, so that a long run in reverse order
  // costs no more than one in order.
  for (std::size_t i = 0; i < v.size();) {
    if (combining_class(v[i]) == 0) {
      ++i;
      continue;
    }
    std::vector<std::pair<int, std::uint32_t>> run;
    std::size_t end = i;
    for (int cls; end < v.size() && (cls = combining_class(v[end])) != 0; ++end)
      run.emplace_back(cls, v[end]);
    std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < run.size(); ++k)
      v[i + k] = run[k].second;
    i = end;
  }
  if (v.empty())
    return v;
  std::size_t starter = 0, kept = 1;
  int last = combining_class(v[0]) == 0 ? 0 : 256;
  for (std::size_t i = 1; i < v.size(); ++i) {
    const std::uint32_t cp = v[i];
    const int cls = combining_class(cp);
    const std::uint32_t c = last == 256 ? 0 : composed(v[starter], cp);
    if (c != 0 && (last < cls || last == 0)) {
      v[starter] = c;
      continue;
    }
    if (cls == 0)
      starter = kept;
    last = cls;
    v[kept++] = cp;
  }
  v.resize(kept);
  return v;
}

bool ascii(const std::string& s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string nfc(const std::string& s) { return ascii(s) ? s : encode(nfc_of(decode(s))); }

bool same_letters(const std::string& a, const std::string& b)
{
  if (ascii(a) && ascii(b))
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return up(x) == up(y); });
  // Composed first, then folded: a name written decomposed (macOS) is
  // the name written composed.
  const std::vector<std::uint32_t> x = ascii(a) ? decode(a) : nfc_of(decode(a));
  const std::vector<std::uint32_t> y = ascii(b) ? decode(b) : nfc_of(decode(b));
  if (x.size() != y.size())
    return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (fold(x[i]) != fold(y[i]))
      return false;
  return true;
}

std::u32string letters_key(const std::string& s)
{
  std::u32string k;
  k.reserve(s.size());
  if (ascii(s)) {
    for (char c : s)
      k += static_cast<char32_t>(fold(static_cast<unsigned char>(c)));
    return k;
  }
  for (std::uint32_t cp : nfc_of(decode(s)))
    k += static_cast<char32_t>(fold(cp));
  return k;
}

std::size_t chars(const std::string& s)
{
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n)
    i += std::max<std::size_t>(utf8_len(s, i), 1);
  return n;
}

names split_target(const std::string& filename)
{
  names n;
  n.output = filename;
  // Only the last component names the pieces; the directory stays as typed.
  n.dir = filename.substr(0, dir_part(filename));
  n.own_name = filename.substr(n.dir.size());
  const std::size_t b = std::min(n.own_name.find_first_not_of('.'), n.own_name.size());
  const std::size_t e = std::min(n.own_name.find('.', b), n.own_name.size());
  n.base = n.own_name.substr(b, e - b);
  n.base_upper = n.base;
  std::transform(n.base_upper.begin(), n.base_upper.end(), n.base_upper.begin(), up);
  return n;
}
