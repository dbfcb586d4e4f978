// Names as Unicode text. utf8proc or the tables compose valid UTF-8 and
// fold a character; what is left is here: the bytes that are no UTF-8,
// which utf8proc refuses, and names in ASCII, which need neither.

#include "text/text.h"

#include <algorithm>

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
constexpr char32_t raw_byte = 0x110000;

// The character of the UTF-8 sequence at s[i].
char32_t decode(const std::string& s, std::size_t i)
{
  const std::size_t len = utf8_len(s, i);
  const unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp = len == 1 ? c : c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  return cp;
}

bool ascii(const std::string& s)
{
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The composed characters of s. Each run of UTF-8 is composed by itself:
// a byte between two runs is a starter that composes with nothing, so no
// mark after it reaches a letter before it.
std::u32string composed(const std::string& s)
{
  std::u32string v;
  v.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = i;
    for (std::size_t len; end < s.size() && (len = utf8_len(s, end)) != 0;)
      end += len;
    if (end > i && !unicode::compose(std::string_view(s).substr(i, end - i), v))
      // Text that will not compose is compared as it is written.
      for (std::size_t at = i; at < end; at += utf8_len(s, at))
        v += decode(s, at);
    if (end < s.size())
      v += raw_byte + static_cast<unsigned char>(s[end++]);
    i = end;
  }
  return v;
}

void append_utf8(char32_t cp, std::string& s)
{
  const auto byte = [](char32_t b) { return static_cast<char>(static_cast<unsigned char>(b)); };
  if (cp >= raw_byte)
    s += byte(cp - raw_byte);
  else if (cp < 0x80)
    s += byte(cp);
  else if (cp < 0x800)
    s += {byte(0xC0 | cp >> 6), byte(0x80 | (cp & 0x3F))};
  else if (cp < 0x10000)
    s += {byte(0xE0 | cp >> 12), byte(0x80 | (cp >> 6 & 0x3F)), byte(0x80 | (cp & 0x3F))};
  else
    s += {byte(0xF0 | cp >> 18), byte(0x80 | (cp >> 12 & 0x3F)), byte(0x80 | (cp >> 6 & 0x3F)),
          byte(0x80 | (cp & 0x3F))};
}

}  // namespace

std::string nfc(const std::string& s)
{
  if (ascii(s))
    return s;
  std::string out;
  out.reserve(s.size());
  for (const char32_t cp : composed(s))
    append_utf8(cp, out);
  return out;
}

bool same_letters(const std::string& a, const std::string& b)
{
  if (ascii(a) && ascii(b))
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
  // Composed first, then folded: a name written decomposed (macOS) is
  // the name written composed.
  return letters_key(a) == letters_key(b);
}

std::u32string letters_key(const std::string& s)
{
  if (ascii(s)) {
    std::u32string k;
    k.reserve(s.size());
    for (const char c : s)
      k += static_cast<char32_t>(lower(c));
    return k;
  }
  std::u32string k = composed(s);
  for (char32_t& cp : k)
    if (cp < raw_byte)
      cp = unicode::fold(cp);
  return k;
}

std::size_t chars(const std::string& s)
{
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n)
    i += std::max<std::size_t>(utf8_len(s, i), 1);
  return n;
}

bool utf16_to_utf8(std::string_view units, bool big_endian, std::string& out)
{
  if (units.size() % 2 != 0)
    return false;
  const auto unit = [&](std::size_t i) {
    const auto hi = static_cast<unsigned char>(units[i + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(units[i + (big_endian ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  out.reserve(out.size() + units.size() / 2);
  for (std::size_t i = 0; i < units.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF)
      return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const char32_t low = i + 2 < units.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF)
        return false;
      cp = 0x10000 + ((cp - 0xD800) << 10 | (low - 0xDC00));
      i += 2;
    }
    append_utf8(cp, out);
  }
  return true;
}
