// Checksum files' text: pure functions over what was read, no file
// touched. Outside input, read with care: a line no list would have is
// passed over.

#include "checksums/parse.h"
#include "text/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

struct known_sum {
  digest_kind kind;
  const char* ext;   // NAME.ext, NAME.extsum
  const char* list;  // the coreutils tool's list
  const char* tag;   // its BSD lines' tag
  std::size_t digits;
  const char* openssl = nullptr;  // the tag OpenSSL 3 writes, where it is another
};

constexpr known_sum known[] = {
    {digest_kind::md5, "md5", "MD5SUMS", "MD5", 32},
    {digest_kind::sha1, "sha1", "SHA1SUMS", "SHA1", 40},
    {digest_kind::sha256, "sha256", "SHA256SUMS", "SHA256", 64, "SHA2-256"},
    {digest_kind::sha512, "sha512", "SHA512SUMS", "SHA512", 128, "SHA2-512"},
};

std::size_t digits_of(digest_kind k)
{
  for (const known_sum& s : known)
    if (s.kind == k)
      return s.digits;
  return 8;
}

bool is_hex(const std::string& s, std::size_t n)
{
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s)
{
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return "";
  return s.substr(b, s.find_last_not_of(" \t") + 1 - b);
}

// UTF-16's byte order mark, and which order it gives.
bool utf16_marked(const std::string& text, bool& big_endian)
{
  if (text.size() < 2)
    return false;
  big_endian = text[0] == '\xfe' && text[1] == '\xff';
  return big_endian || (text[0] == '\xff' && text[1] == '\xfe');
}

// Each of the text's lines, without its CR, handed to f as it is found,
// so that a file of many short lines costs no more than its text; false,
// with none handed on, where one is longer than any list's line, or the
// text is UTF-16 that is none.
template <class F>
bool each_line(const std::string& bytes, F f)
{
  bool big_endian = false;
  const bool utf16 = utf16_marked(bytes, big_endian);
  std::string decoded = utf16 ? bytes : std::string();
  if (utf16 && as_utf8(decoded) != text_fault::none)
    return false;
  const std::string& text = utf16 ? decoded : bytes;
  // An editor on Windows may have saved the file with a byte order mark.
  const std::size_t first = text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  const auto next_end = [&](std::size_t at) { return std::min(text.find('\n', at), text.size()); };
  for (std::size_t at = first, end; at < text.size(); at = end + 1)
    if ((end = next_end(at)) - at > sum_line_limit)
      return false;
  const std::string_view all(text);
  for (std::size_t at = first; at < text.size();) {
    const std::size_t end = next_end(at);
    std::string_view line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    f(line);
    at = end + 1;
  }
  return true;
}

// md5sum's escaped names: \\ and \n (and \r, as newer tools write it).
bool unescape(std::string& name)
{
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size())
      return false;
    const char c = name[i];
    if (c == '\\')
      out += '\\';
    else if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else
      return false;
  }
  name = out;
  return true;
}

// A tagged line: BSD's "TAG (name) = HASH", blanks or none around its
// '=', and OpenSSL's "TAG(name)= HASH"; the name runs to the last ')'.
bool parse_tagged_line(const std::string& line, bool escaped, listed_sum& l)
{
  for (const known_sum& s : known)
    for (const char* tag : {s.tag, s.openssl}) {
      if (!tag || line.compare(0, std::strlen(tag), tag) != 0)
        continue;
      std::size_t at = std::strlen(tag);
      if (at < line.size() && line[at] == ' ')
        ++at;
      if (at >= line.size() || line[at] != '(')
        continue;
      ++at;
      const std::size_t close = line.rfind(')');
      const std::size_t eq = close == std::string::npos ? close : line.find_first_not_of(" \t", close + 1);
      if (close == std::string::npos || close < at || eq == std::string::npos || line[eq] != '=')
        continue;
      const std::size_t hex_at = std::min(line.find_first_not_of(" \t", eq + 1), line.size());
      l = {line.substr(at, close - at), s.kind, line.substr(hex_at)};
      return is_hex(l.hex, s.digits) && (!escaped || unescape(l.name)) && !l.name.empty();
    }
  return false;
}

// "HASH  name", "HASH *name", "HASH\tname", or a tagged line; blanks before
// the line's first word are passed over, as md5sum -c passes them.
bool parse_list_line(std::string line, digest_kind kind, listed_sum& l)
{
  line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
  const bool escaped = !line.empty() && line[0] == '\\';
  if (escaped)
    line.erase(0, 1);
  if (!line.empty() && !std::isxdigit(static_cast<unsigned char>(line[0])))
    return parse_tagged_line(line, escaped, l);
  // One space alone before the name too, as md5sum -c takes it, or a tab.
  const std::size_t n = digits_of(kind);
  if (line.size() < n + 2 || (line[n] != ' ' && line[n] != '\t'))
    return false;
  const std::size_t name_at = line[n + 1] == ' ' || line[n + 1] == '*' ? n + 2 : n + 1;
  l = {line.substr(name_at), kind, line.substr(0, n)};
  return is_hex(l.hex, n) && (!escaped || unescape(l.name)) && !l.name.empty();
}

// "name CRC32"; ';' starts a comment.
bool parse_sfv_line(const std::string& line, listed_sum& l)
{
  const std::string t = trim(line);
  const std::size_t sp = t.find_last_of(" \t");
  if (t.empty() || t[0] == ';' || sp == std::string::npos)
    return false;
  l = {trim(t.substr(0, sp)), digest_kind::crc32, t.substr(sp + 1)};
  return is_hex(l.hex, 8) && !l.name.empty();
}

// Each entry of a list, as it is parsed, and each line that is none,
// with its number; false where a line is too long.
template <class F, class U>
bool each_sum(const std::string& text, sum_form form, digest_kind kind, F f, U unread)
{
  std::size_t number = 0;
  return each_line(text, [&](std::string_view line) {
    ++number;
    listed_sum l;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || (form == sum_form::sfv && line[first] == ';'))
      return;
    if (form == sum_form::sfv ? parse_sfv_line(std::string(line), l)
                              : parse_list_line(std::string(line), kind, l)) {
      l.hex = lower(l.hex);
      f(l);
    } else {
      unread(number, line);
    }
  });
}

}  // namespace

text_fault as_utf8(std::string& text)
{
  bool big_endian = false;
  if (!utf16_marked(text, big_endian))
    return text_fault::none;
  std::string out;
  if (!utf16_to_utf8(std::string_view(text).substr(2), big_endian, out))
    return text.size() % 2 != 0 ? text_fault::utf16_odd_bytes : text_fault::utf16_lone_surrogate;
  text = std::move(out);
  return text_fault::none;
}

std::vector<listed_sum> parse_sums(const std::string& text, sum_form form, digest_kind kind)
{
  std::vector<listed_sum> v;
  if (!each_sum(
          text, form, kind, [&](const listed_sum& l) { v.push_back(l); },
          [](std::size_t, std::string_view) {}))
    v.clear();
  return v;
}

crc_text parse_crc(const std::string& text)
{
  crc_text c;
  const bool fit = each_line(text, [&](std::string_view v) {
    const std::string line(v);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
      return;
    const std::string key = lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "filename" && !value.empty())
      c.filename = value;
    else if (key == "size" && !value.empty() && value.size() <= 18 &&
             value.find_first_not_of("0123456789") == std::string::npos)
      c.size = std::stoll(value);
    else if (key == "size")
      c.size_unread = true, c.size_given = value;
    else if (key == "crc32" && is_hex(value, 8))
      c.crc = lower(value);
    else if (key == "crc32")
      c.crc_unread = true, c.crc_given = value;
  });
  return fit ? c : crc_text{};
}

namespace {

// An entry in ASCII that ends in none of the checksum files' extensions,
// nor is one of the lists, is none: a set of a thousand pieces is passed
// over without folding each name many times.
bool cannot_be_a_sum_file(const std::string& entry)
{
  if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return false;
  const std::string e = lower(entry);
  const std::size_t dot = e.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : e.substr(dot + 1);
  if (ext == "crc" || ext == "sfv")
    return false;
  for (const known_sum& k : known)
    if (ext == k.ext || ext == std::string(k.ext) + "sum" || e == lower(k.list))
      return false;
  return true;
}

}  // namespace

bool sum_file_of(const names& n, const std::string& entry, sum_form& form, digest_kind& kind)
{
  if (cannot_be_a_sum_file(entry))
    return false;
  // A checksum file is never the output.
  if (same_letters(entry, n.own_name))
    return false;
  for (const std::string& stem : {n.own_name, n.base}) {
    if (stem.empty())
      continue;
    if (same_letters(entry, stem + ".CRC")) {
      form = sum_form::crc_file, kind = digest_kind::crc32;
      return true;
    }
    if (same_letters(entry, stem + ".sfv")) {
      form = sum_form::sfv, kind = digest_kind::crc32;
      return true;
    }
  }
  for (const known_sum& s : known) {
    const std::string ext = n.own_name + "." + s.ext;
    if (same_letters(entry, ext) || same_letters(entry, ext + "sum") || same_letters(entry, s.list)) {
      form = sum_form::sums, kind = s.kind;
      return true;
    }
  }
  return false;
}

bool names_a_sum_file(const std::string& entry, sum_form& form, std::string& of)
{
  const std::string e = lower(entry);
  for (const known_sum& k : known)
    if (e == lower(k.list)) {
      form = sum_form::sums, of.clear();
      return true;
    }
  const std::size_t dot = entry.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return false;
  const std::string ext = e.substr(dot + 1);
  bool listed = false;
  for (const known_sum& k : known)
    listed = listed || ext == k.ext || ext == std::string(k.ext) + "sum";
  if (ext != "crc" && ext != "sfv" && !listed)
    return false;
  form = ext == "crc" ? sum_form::crc_file : ext == "sfv" ? sum_form::sfv : sum_form::sums;
  of = entry.substr(0, dot);
  return true;
}

bool named_as_a_sum_file(const std::string& entry)
{
  sum_form form;
  std::string of;
  return names_a_sum_file(entry, form, of);
}

std::string local_name(const std::string& name)
{
  std::string s = name;
  while (s.size() > 2 && s[0] == '.' && dir_part(s.substr(0, 2)) == 2)
    s.erase(0, 2);
  return dir_part(s) == 0 ? s : "";
}

bool lines_fit(const std::string& text)
{
  return each_line(text, [](std::string_view) {});
}

std::vector<std::string> sum_file_names(const names& n)
{
  std::vector<std::string> v;
  for (const std::string& stem : {n.own_name, n.base})
    if (!stem.empty())
      for (const char* ext : {".CRC", ".sfv"})
        v.push_back(stem + ext);
  for (const known_sum& s : known)
    for (const std::string& name :
         {n.own_name + "." + s.ext, n.own_name + "." + s.ext + "sum", std::string(s.list)})
      v.push_back(name);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool each_sum_line(const std::string& text, sum_form form, digest_kind kind,
                   const std::function<void(const listed_sum&)>& f)
{
  return each_sum(text, form, kind, f, [](std::size_t, std::string_view) {});
}

bool each_sum_line(const std::string& text, sum_form form, digest_kind kind,
                   const std::function<void(std::size_t, std::string_view)>& unread,
                   const std::function<void(const listed_sum&)>& f)
{
  return each_sum(text, form, kind, f, unread);
}

name_finder::name_finder(const std::vector<std::string>& names)
{
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::u32string key = letters_key(names[i]);
    if (key.empty())
      continue;
    if (at_.empty())
      start_ = key;
    start_.resize(static_cast<std::size_t>(
        std::mismatch(start_.begin(), start_.end(), key.begin(), key.end()).first - start_.begin()));
    if (std::find(lengths_.begin(), lengths_.end(), key.size()) == lengths_.end())
      lengths_.push_back(key.size());
    at_.emplace(std::move(key), static_cast<long>(i));
  }
}

long name_finder::in(std::string_view line) const
{
  if (at_.empty())
    return -1;
  const std::u32string key = letters_key(std::string(line));
  std::u32string part;
  for (std::size_t at = key.find(start_); at != std::u32string::npos; at = key.find(start_, at + 1))
    for (const std::size_t length : lengths_) {
      if (at + length > key.size())
        continue;
      part.assign(key, at, length);
      if (const auto found = at_.find(part); found != at_.end())
        return found->second;
    }
  return -1;
}
