// Composition and cases from utf8proc.

#include "text/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace {

const auto composing = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);

// No canonical decomposition is longer.
constexpr utf8proc_ssize_t longest = 8;

int combining_class(utf8proc_int32_t cp) { return utf8proc_get_property(cp)->combining_class; }

}  // namespace

namespace unicode {

// Decomposed a character at a time, the marks put in order here, then
// composed: utf8proc_decompose orders marks by swapping neighbours, which
// takes the square of a run's length where its marks come in reverse.
bool compose(std::string_view utf8, std::u32string& out)
{
  const auto* in = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
  std::vector<utf8proc_int32_t> v;
  v.reserve(utf8.size() + static_cast<std::size_t>(longest));
  int boundary = 0;
  for (utf8proc_ssize_t at = 0, len; at < size; at += len) {
    utf8proc_int32_t cp = 0;
    len = utf8proc_iterate(in + at, size - at, &cp);
    if (len <= 0)
      return false;
    const std::size_t end = v.size();
    v.resize(end + static_cast<std::size_t>(longest));
    const utf8proc_ssize_t n = utf8proc_decompose_char(cp, v.data() + end, longest, composing, &boundary);
    if (n < 0 || n > longest)
      return false;
    v.resize(end + static_cast<std::size_t>(n));
  }
  // Each run of marks sorted by class, stably; a mark of class 0 is a wall.
  for (auto i = v.begin(); i != v.end();) {
    const auto end = std::find_if(i, v.end(), [](utf8proc_int32_t c) { return combining_class(c) == 0; });
    std::stable_sort(i, end, [](utf8proc_int32_t a, utf8proc_int32_t b) {
      return combining_class(a) < combining_class(b);
    });
    i = end == v.end() ? end : end + 1;
  }
  const utf8proc_ssize_t n =
      utf8proc_normalize_utf32(v.data(), static_cast<utf8proc_ssize_t>(v.size()), composing);
  if (n < 0)
    return false;
  for (utf8proc_ssize_t i = 0; i < n; ++i)
    out += static_cast<char32_t>(v[static_cast<std::size_t>(i)]);
  return true;
}

// The lower case of the upper case: K, k and the Kelvin sign meet, and
// so do S, s and the long s; a letter with no upper case folds to its
// lower one. Not utf8proc's full folding, which makes ß "ss": a name's
// characters are met one for one.
char32_t fold(char32_t c)
{
  return static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

}  // namespace unicode
