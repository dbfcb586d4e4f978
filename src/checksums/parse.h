#pragma once
// The checksum files that come with a set (.CRC, .sfv, md5sum's and the
// sha*sum tools' lists), read from their text: which names are checksum
// files of a set, and what their lines say. Nothing here touches a file.

#include "platform/platform.h"
#include "set/names.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A checksum file's form: a splitter's .CRC, an .sfv, or the coreutils'
// lists (GNU and BSD lines).
enum class sum_form { crc_file, sfv, sums };

// More than this is no checksum file that came with a set.
inline constexpr std::size_t sum_file_limit = 16u << 20;
inline constexpr std::size_t sum_line_limit = 8192;

// One entry: the name as the line has it, and its sum in lower case.
struct listed_sum {
  std::string name;
  digest_kind kind = digest_kind::crc32;
  std::string hex;
};

// What keeps a checksum file's bytes from being text.
enum class text_fault { none, utf16_odd_bytes, utf16_lone_surrogate };
// A checksum file's bytes as UTF-8: UTF-16 with a byte order mark (either
// order: what PowerShell's > and Notepad's "Unicode" write) decoded, its
// mark left off; any other text as it is. The parsers below take either.
text_fault as_utf8(std::string& text);

// The lines of a .sfv or a coreutils list (kind: the list's own, by its
// name; a BSD line names its own); a line that does not parse is passed
// over; none where a line is longer than any list's.
std::vector<listed_sum> parse_sums(const std::string& text, sum_form form, digest_kind kind);
// The same, each entry handed to f as it is found, so that a list of
// many lines costs no more than its text; false where a line is too long.
bool each_sum_line(const std::string& text, sum_form form, digest_kind kind,
                   const std::function<void(const listed_sum&)>& f);
// And each line that is none (but a blank or an .sfv's comment) handed
// to unread, with its number from 1.
bool each_sum_line(const std::string& text, sum_form form, digest_kind kind,
                   const std::function<void(std::size_t, std::string_view)>& unread,
                   const std::function<void(const listed_sum&)>& f);

// Which of a set's names a line of text holds somewhere, in any letter
// case, as names are matched: for a line that is no entry. Keyed once; a
// line is looked through where the names' common start is in it.
class name_finder {
public:
  explicit name_finder(const std::vector<std::string>& names);
  // The index of a name the line holds, or -1.
  long in(std::string_view line) const;

private:
  std::u32string start_;
  std::vector<std::size_t> lengths_;
  std::unordered_map<std::u32string, long> at_;
};

// A .CRC's three lines; size -1 and crc empty where they are not there.
struct crc_text {
  std::string filename;
  long long size = -1;
  std::string crc;
  // A size line whose value is no size, as written: told, not passed over
  // in silence.
  bool size_unread = false;
  std::string size_given;
  // And a crc32 line whose value is no CRC-32.
  bool crc_unread = false;
  std::string crc_given;
};
crc_text parse_crc(const std::string& text);

// No line of text is longer than a checksum file's may be.
bool lines_fit(const std::string& text);

// The checksum file a directory entry is for the output's names, if any.
bool sum_file_of(const names& n, const std::string& entry, sum_form& form, digest_kind& kind);

// The entry is a checksum file by its name alone: its form, and the name
// before its extension, of the file it is for (empty for a list of many,
// MD5SUMS).
bool names_a_sum_file(const std::string& entry, sum_form& form, std::string& of);
// The same, where only whether it is one counts.
bool named_as_a_sum_file(const std::string& entry);

// Every name a checksum file of the output may have, for a directory
// that cannot be listed.
std::vector<std::string> sum_file_names(const names& n);

// An entry's name as a name in the checksum file's own directory ("./a"
// is "a"); empty where it names a file elsewhere.
std::string local_name(const std::string& name);
