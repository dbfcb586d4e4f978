// Composition and cases from tables generated from Unicode's own data
// (tools/unicode/): the Windows build's, which has no utf8proc, and whose
// own NormalizeString and LCMapStringEx answer as each Windows release
// has it (under wine, 29 letters fold otherwise).

#include "letters.h"
#include "normal.h"
#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// The characters of valid UTF-8.
std::vector<std::uint32_t> decode(std::string_view s)
{
  std::vector<std::uint32_t> v;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    v.push_back(cp);
    i += len;
  }
  return v;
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
  const decomposition* d = std::lower_bound(std::begin(decompositions), std::end(decompositions), cp,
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
  const composition* c =
      std::lower_bound(std::begin(compositions), std::end(compositions), std::pair{a, b},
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

}  // namespace

namespace unicode {

bool compose(std::string_view utf8, std::u32string& out)
{
  for (const std::uint32_t cp : nfc_of(decode(utf8)))
    out += static_cast<char32_t>(cp);
  return true;
}

char32_t fold(char32_t c)
{
  const std::uint32_t cp = c;
  const fold_run* r = std::upper_bound(std::begin(fold_runs), std::end(fold_runs), cp,
                                       [](std::uint32_t x, const fold_run& f) { return x < f.first; });
  if (r == std::begin(fold_runs))
    return c;
  --r;
  if (cp > r->last || (r->step > 1 && (cp - r->first) % r->step != 0))
    return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + r->delta);
}

}  // namespace unicode
