// The checksum files' forms in-process, over texts handed in: which lines
// are entries and what they say, which names are checksum files of a set,
// and which entries are the set's.

#include "checksums/check.h"
#include "support/rows.h"

#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the parsing and matching of checksum files over tables of rows and a few single cases, with
// every text held in memory. A row goes through one call and the result is compared with the row's
// expected fields. The last tests put an in-memory disk under find_set and then find_sums, which
// works from the set the first one found. h32 and h64 have the lengths of an MD5 and a SHA-256 in
// hex; they must stay above the tables, which are built from them at start-up in order of
// declaration.
const std::string h32(32, 'a'), h64(64, 'b');

// UTF-8 text as UTF-16 bytes with its byte order mark, as PowerShell's >
// writes it (little-endian) or as some editors do (big-endian).
std::string utf16(const std::string& utf8, bool big_endian = false)
{
  // The mark goes through the same byte loop as the text, so it comes out as FF FE or FE FF and
  // tells the reader which order follows.
  std::u16string units = u"\uFEFF";
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Only the lead byte is looked at, so the argument has to be well-formed UTF-8.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
    // For \xc3\xa9 that is 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t cp = len == 1 ? c : c & (0x7Fu >> len);
    for (std::size_t k = 1; k < len; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += len;
    // Past U+FFFF a character takes two units. U+1F600 less 0x10000 is 0xF600; its upper ten bits
    // are 0x3D and its lower ten 0x200, which gives D83D DE00.
    if (cp >= 0x10000)
      units += {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    else
      units += static_cast<char16_t>(cp);
  }
  std::string bytes;
  // Each unit is split by shifting and not by copying its memory, so the bytes are the same on a
  // machine of either byte order.
  for (const char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    // The braces make a string of exactly two bytes, zero or not: an ASCII letter has a zero high
    // byte, which a C string would end at.
    bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// One text for parse_sums and the entries expected of it. The kind is the digest that lines
// without a tag are read as; a tagged line goes by its tag, so a row of kind sha1 can still expect
// SHA256 and MD5 lines.
struct lines_row {
  const char* name;
  std::string text;
  sum_form form;
  digest_kind kind;
  std::vector<std::string> names;  // the entries found, in order
  // Left empty, the sums are not compared, and the row is about names alone.
  std::vector<std::string> hexes = {};
};

// googletest prints a failing parameter through this, so a failure shows the row's name and not
// its raw contents.
std::ostream& operator<<(std::ostream& o, const lines_row& r) { return o << r.name; }

// An empty names list means that the text yields no entry at all. In ALineTooLongMakesNone the
// first line is a good one, yet the overlong second line discards it too. BackslashEscapedName
// reads, without the C++ escapes, as a backslash, the sum and a\\b\nc; the leading backslash turns
// on unescaping, so the name is a, one backslash, b, a newline, c. In the SFV row c.001 is dropped
// because 1234567 is seven digits and a CRC-32 has eight.
const lines_row lines_rows[] = {
    {.name = "TextAndBinaryModes",
     .text = h32 + "  a.001\n" + h32 + " *b.001\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"a.001", "b.001"}},
    {.name = "SpacesInANameKept",
     .text = h32 + "  my file .001\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"my file .001"}},
    {.name = "BackslashEscapedName",
     .text = "\\" + h32 + "  a\\\\b\\nc\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"a\\b\nc"}},
    {.name = "BsdLinesNameTheirOwnDigest",
     .text = "SHA256 (f.bin) = " + h64 + "\nMD5 (g) = " + h32 + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::sha1,
     .names = {"f.bin", "g"}},
    {.name = "UpperCaseHexIsLowered",
     .text = std::string(32, 'A') + "  x\r\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"x"},
     .hexes = {h32}},
    // As md5sum -c takes them.
    {.name = "OneSpaceAndAByteOrderMark",
     .text = "\xef\xbb\xbf" + h32 + "  first\n" + h32 + " one\n" + h32 + " *two\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"first", "one", "two"}},
    {.name = "WrongLengthOrNoNameAreNone",
     .text = h64 + "  long\n" + h64 + " long\n" + h32 + "  \n" + h32 + " \n" + "SHA256 (x) = " + h32 + "\n" +
             "\\" + h32 + "  bad\\q\n" + "MD5 () = " + h32 + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {}},
    {.name = "SfvCommentsAndSpaces",
     .text = "; a comment 12345678\n  a.001   0BADF00D  \r\nb.001 12345678\nno-crc\nc.001 1234567\n",
     .form = sum_form::sfv,
     .kind = digest_kind::crc32,
     .names = {"a.001", "b.001"},
     .hexes = {"0badf00d", "12345678"}},
    {.name = "ALineTooLongMakesNone",
     .text = h32 + "  a\n" + h32 + "  " + std::string(sum_line_limit, 'x') + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {}},
    // As sha256sum -c and md5sum -c take them too.
    {.name = "BlanksBeforeTheSum",
     .text = "  " + h32 + "  a\n\t" + h32 + " *b\n \t\\" + h32 + "  c\\nd\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"a", "b", "c\nd"}},
    {.name = "ATabBetweenSumAndName",
     .text = h32 + "\ta\n" + h32 + "\t b\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     // The blank after the tab is the mode's, as md5sum -c reads it.
     .names = {"a", "b"}},
    {.name = "BlanksAroundTheEqualsOfABsdLine",
     .text = "SHA256 (a) =" + h64 + "\nSHA256 (b)  =  " + h64 + "\nMD5 (c)\t=\t" + h32 + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::sha1,
     .names = {"a", "b", "c"}},
    {.name = "OpenSslLines",
     .text = "SHA256(a)= " + h64 + "\nSHA2-256(b)= " + h64 + "\nMD5(c)= " + h32 +
             "\nSHA2-512(d)= " + std::string(128, 'c') + "\nSHA1(e)= " + std::string(40, 'd') + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"a", "b", "c", "d", "e"}},
    {.name = "ANameWithABracketRunsToTheLastOne",
     .text = "SHA256 (a (1).bin) = " + h64 + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::sha256,
     .names = {"a (1).bin"}},
    // PowerShell's > and Notepad's "Unicode" save a list as UTF-16; its
    // names are then compared as UTF-8, as every other name is.
    {.name = "Utf16LittleEndianList",
     .text = utf16(h32 + "  a.001\r\n" + h32 + " *\xc3\xa9t\xc3\xa9.002\r\n"),
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {"a.001", "\xc3\xa9t\xc3\xa9.002"}},
    {.name = "Utf16BigEndianTaggedLines",
     .text = utf16("SHA256 (a) = " + h64 + "\nSHA256 (\xf0\x9f\x98\x80.bin) = " + h64 + "\n", true),
     .form = sum_form::sums,
     .kind = digest_kind::sha256,
     .names = {"a", "\xf0\x9f\x98\x80.bin"}},
    {.name = "Utf16Sfv",
     .text = utf16("; cksfv\r\nb.001 0BADF00D\r\n"),
     .form = sum_form::sfv,
     .kind = digest_kind::crc32,
     .names = {"b.001"},
     .hexes = {"0badf00d"}},
    {.name = "Utf16WithAByteLeftOverMakesNone",
     .text = utf16(h32 + "  a\n") + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::md5,
     .names = {}},
    {.name = "TaggedLinesThatAreNone",
     .text = "SHA256 a) = " + h64 + "\nSHA256 (a) " + h64 + "\nSHA384 (a) = " + h64 + "\nSHA2-256 (a) - " +
             h64 + "\n",
     .form = sum_form::sums,
     .kind = digest_kind::sha256,
     .names = {}},
};

class LinesThatAreEntries : public testing::TestWithParam<lines_row> {};

TEST_P(LinesThatAreEntries, Row)
{
  const lines_row& row = GetParam();
  const std::vector<listed_sum> got = parse_sums(row.text, row.form, row.kind);
  std::vector<std::string> names, hexes;
  // The two lists are filled in step, so names[i] and hexes[i] come from the same entry. Comparing
  // whole vectors also catches an extra, missing or misplaced entry.
  for (const listed_sum& l : got)
    names.push_back(l.name), hexes.push_back(l.hex);
  EXPECT_EQ(names, row.names);
  if (!row.hexes.empty()) {
    EXPECT_EQ(hexes, row.hexes);
  }
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, LinesThatAreEntries, testing::ValuesIn(lines_rows),
                         [](const testing::TestParamInfo<lines_row>& named) {
                           // The row's name becomes the end of the test's name. googletest takes
                           // only letters, digits and underscores there and refuses duplicates, so
                           // a new row needs a name of that kind that is unique in its table.
                           return std::string(named.param.name);
                         });

TEST(ChecksumFiles, CrcFileLines)
{
  // The keys are met in either case and with or without blanks around the equals sign, and the
  // line with no equals sign changes nothing.
  const crc_text t = parse_crc("filename=MYFILE.EXT\r\nSize = 25480\r\ncrc32=0BADF00D\r\njunk\n");
  EXPECT_EQ(t.filename, "MYFILE.EXT");
  EXPECT_EQ(t.size, 25480);
  EXPECT_EQ(t.crc, "0badf00d");
  // Saved by an editor that marks its UTF-8.
  EXPECT_EQ(parse_crc("\xef\xbb\xbf"
                      "filename=MYFILE.EXT\r\n")
                .filename,
            "MYFILE.EXT");
  // Three values that are none: a negative size, a CRC of five digits, and a size of twenty
  // digits, which is more than 64 bits hold.
  const crc_text bad = parse_crc("size=-1\ncrc32=12345\nsize=99999999999999999999\n");
  // This alone would not tell a refused size from size=-1 taken at its word; size_unread below
  // does.
  EXPECT_EQ(bad.size, -1);
  EXPECT_EQ(bad.crc, "");
  // Each size that is none is told, the last as it was written.
  EXPECT_TRUE(bad.size_unread);
  EXPECT_EQ(bad.size_given, "99999999999999999999");
  EXPECT_FALSE(t.size_unread);
  // And a CRC that is none.
  EXPECT_TRUE(bad.crc_unread);
  EXPECT_EQ(bad.crc_given, "12345");
  EXPECT_FALSE(t.crc_unread);
}

TEST(ChecksumFiles, Utf16CrcFile)
{
  // parse_crc gets the raw UTF-16 bytes, so the conversion is its own work and not the caller's.
  // The two é of the name go in as one unit each and must come back as C3 A9.
  const crc_text t = parse_crc(utf16("filename=\xc3\xa9t\xc3\xa9.ext\r\nsize=25480\r\ncrc32=0BADF00D\r\n"));
  EXPECT_EQ(t.filename, "\xc3\xa9t\xc3\xa9.ext");
  EXPECT_EQ(t.size, 25480);
  EXPECT_EQ(t.crc, "0badf00d");
}

// A checksum file's bytes as the text its lines are read from.
struct text_row {
  const char* name;
  // A std::string, because UTF-16 holds zero bytes: rows that contain them give the length,
  // without which the literal would be cut at the first one.
  std::string bytes;
  text_fault fault;
  // Left out in rows with a fault, where the text is not compared.
  std::string text = {};  // where it is text
};

std::ostream& operator<<(std::ostream& o, const text_row& r) { return o << r.name; }

// Some literals are split after a hex escape because the escape takes every hex digit that
// follows: \xfe and then a would be read as \xfea. BigEndian is FE FF, 00 61, 20 AC, that is a and
// U+20AC, which is E2 82 AC in UTF-8. In ASurrogatePairIsOneCharacter the bytes 3D D8 00 DE are
// the units D83D DE00, hence U+1F600. A mark with nothing after it is an empty text and no fault.
const text_row text_rows[] = {
    {.name = "NoMarkIsTextAsItIs", .bytes = "abc\xff\n", .fault = text_fault::none, .text = "abc\xff\n"},
    {.name = "Utf8MarkLeftForTheLines",
     .bytes = "\xef\xbb\xbf"
              "a",
     .fault = text_fault::none,
     .text = "\xef\xbb\xbf"
             "a"},
    {.name = "LittleEndian",
     .bytes = std::string("\xff\xfe"
                          "a\0\xe9\0",
                          6),
     .fault = text_fault::none,
     .text = "a\xc3\xa9"},
    {.name = "BigEndian",
     .bytes = std::string("\xfe\xff\0a\x20\xac", 6),
     .fault = text_fault::none,
     .text = "a\xe2\x82\xac"},
    {.name = "TheMarkAlone", .bytes = "\xff\xfe", .fault = text_fault::none, .text = ""},
    {.name = "ASurrogatePairIsOneCharacter",
     .bytes = std::string("\xff\xfe\x3d\xd8\x00\xde", 6),
     .fault = text_fault::none,
     .text = "\xf0\x9f\x98\x80"},
    {.name = "AByteLeftOver",
     .bytes = std::string("\xff\xfe"
                          "a\0b",
                          5),
     .fault = text_fault::utf16_odd_bytes},
    {.name = "AHighSurrogateAtTheEnd",
     .bytes = std::string("\xff\xfe"
                          "a\0\x3d\xd8",
                          6),
     .fault = text_fault::utf16_lone_surrogate},
    {.name = "AHighSurrogateBeforeALetter",
     .bytes = std::string("\xff\xfe\x3d\xd8"
                          "a\0",
                          6),
     .fault = text_fault::utf16_lone_surrogate},
    {.name = "ALowSurrogateAlone",
     .bytes = std::string("\xfe\xff\0a\xdc\0", 6),
     .fault = text_fault::utf16_lone_surrogate},
};

class TextOfAChecksumFile : public testing::TestWithParam<text_row> {};

TEST_P(TextOfAChecksumFile, Row)
{
  const text_row& row = GetParam();
  // as_utf8 rewrites its argument in place, and the row is const, so it works on a copy.
  std::string text = row.bytes;
  EXPECT_EQ(as_utf8(text), row.fault);
  // After a fault the test makes no claim about what is left in text.
  if (row.fault == text_fault::none) {
    EXPECT_EQ(text, row.text);
  }
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, TextOfAChecksumFile, testing::ValuesIn(text_rows),
                         [](const testing::TestParamInfo<text_row>& named) {
                           return std::string(named.param.name);
                         });

// Which of a set's names a line that is no entry holds.
struct holds_row {
  const char* name;
  std::vector<std::string> names;
  std::string line;
  // The index into names of the one the line holds, or -1 for none.
  long found;
};

std::ostream& operator<<(std::ostream& o, const holds_row& r) { return o << r.name; }

// A name must be there in full: f.bin.0 is the start of both names and matches neither. In
// f.bin.f.bin.aa the first try fails at the second f, and the search has to pick up again there to
// find the name at offset 6. WrittenDecomposed has e followed by CC 81, the combining acute, where
// the name has the composed C3 A9.
const holds_row holds_rows[] = {
    {.name = "NoneOfThem", .names = {"f.bin.00", "f.bin.01"}, .line = h32 + "  f.bin.0", .found = -1},
    {.name = "InAnyCase", .names = {"f.bin.00", "f.bin.01"}, .line = "ab12  F.BIN.01", .found = 1},
    {.name = "OfAnyLength", .names = {"f.bin.89", "f.bin.9000"}, .line = "x f.bin.9000 y", .found = 1},
    {.name = "AfterAStartThatLeadsNowhere", .names = {"f.bin.aa"}, .line = "f.bin.f.bin.aa", .found = 0},
    {.name = "WrittenDecomposed",
     .names = {"\xc3\xa9t\xc3\xa9.001"},
     .line = "MD5 (e\xcc\x81te\xcc\x81.001) = ",
     .found = 0},
    {.name = "NoNames", .names = {}, .line = "anything", .found = -1},
};

class NamesALineHolds : public testing::TestWithParam<holds_row> {};

TEST_P(NamesALineHolds, Row)
{
  const holds_row& row = GetParam();
  // The finder is built once from all the names and then asked about a line, so names of different
  // lengths are looked for together.
  EXPECT_EQ(name_finder(row.names).in(row.line), row.found);
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, NamesALineHolds, testing::ValuesIn(holds_rows),
                         [](const testing::TestParamInfo<holds_row>& named) {
                           return std::string(named.param.name);
                         });

struct sum_file_row {
  const char* arg;
  const char* entry;
  bool is;
  sum_form form = sum_form::sums;
  digest_kind kind = digest_kind::crc32;
};

// A .CRC or .sfv may replace the extension or follow the whole name: MYFILE.EXT has both
// MYFILE.CRC and MYFILE.EXT.CRC. A digest's extension must follow the whole name, so f.md5 is not
// for f.bin. Names such as SHA512SUMS belong to whatever lies beside them. For f.sfv, swapping the
// extension gives f.sfv again, which is why the output itself has to be ruled out.
const sum_file_row sum_file_rows[] = {
    {.arg = "MYFILE.EXT", .entry = "MYFILE.CRC", .is = true, .form = sum_form::crc_file},
    {.arg = "MYFILE.EXT", .entry = "myfile.crc", .is = true, .form = sum_form::crc_file},
    {.arg = "MYFILE.EXT", .entry = "MYFILE.EXT.CRC", .is = true, .form = sum_form::crc_file},
    {.arg = "MYFILE.EXT", .entry = "MYFILE.sfv", .is = true, .form = sum_form::sfv},
    {.arg = "f.bin", .entry = "f.bin.SFV", .is = true, .form = sum_form::sfv},
    {.arg = "f.bin",
     .entry = "f.bin.sha256",
     .is = true,
     .form = sum_form::sums,
     .kind = digest_kind::sha256},
    {.arg = "f.bin",
     .entry = "f.bin.sha256sum",
     .is = true,
     .form = sum_form::sums,
     .kind = digest_kind::sha256},
    {.arg = "f.bin", .entry = "f.bin.md5", .is = true, .form = sum_form::sums, .kind = digest_kind::md5},
    {.arg = "f.bin", .entry = "SHA512SUMS", .is = true, .form = sum_form::sums, .kind = digest_kind::sha512},
    {.arg = "f.bin", .entry = "sha1sums", .is = true, .form = sum_form::sums, .kind = digest_kind::sha1},
    {.arg = "f.bin", .entry = "f.md5", .is = false},  // the base name's only for .CRC and .sfv
    {.arg = "f.bin", .entry = "f.bin.sha384", .is = false},
    {.arg = "f.bin", .entry = "g.bin.sha256", .is = false},
    {.arg = "f.bin", .entry = "f.bin.001", .is = false},
    {.arg = "f.sfv", .entry = "f.sfv", .is = false},  // the output is no checksum file of itself
};

class NamesOfChecksumFiles : public ::testing::TestWithParam<sum_file_row> {};

TEST_P(NamesOfChecksumFiles, Row)
{
  const sum_file_row& row = GetParam();
  sum_form form = sum_form::sums;
  digest_kind kind = digest_kind::crc32;
  // An assertion that stops the test, since form and kind mean nothing once the verdict is wrong.
  ASSERT_EQ(sum_file_of(split_target(row.arg), row.entry, form, kind), row.is);
  if (row.is) {
    EXPECT_EQ(form, row.form);
    EXPECT_EQ(kind, row.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, NamesOfChecksumFiles, ::testing::ValuesIn(sum_file_rows),
                         [](const auto& named) {
                           // These rows have no name of their own. Argument and entry are joined
                           // to make one, and two rows differ only in the case of the entry, so
                           // the case must survive in test_name for the names to stay unique.
                           return test_name(std::string(named.param.arg) + " " + named.param.entry);
                         });

// A leading ./ is dropped however often it is repeated. A name that still has a directory in it
// gives the empty string, which stands for a file somewhere else.
TEST(ChecksumFiles, EntriesInTheFilesOwnDirectory)
{
  EXPECT_EQ(local_name("f.bin"), "f.bin");
  EXPECT_EQ(local_name("./f.bin"), "f.bin");
  EXPECT_EQ(local_name("././f.bin"), "f.bin");
  EXPECT_EQ(local_name("sub/f.bin"), "");
  EXPECT_EQ(local_name("../f.bin"), "");
  EXPECT_EQ(local_name("/tmp/f.bin"), "");
}

// A directory whose texts are handed in; a second listing would show.
struct texts : disk {
  // A map, so a listing comes out sorted by byte whatever order a test writes the files in. Upper
  // case sorts first: SHA256SUMS, f.CRC, f.bin.001.
  std::map<std::string, std::string> files;
  int listings = 0;
  bool list_dir(const std::string&, std::vector<std::string>& names) override
  {
    // Counted on each call, whichever directory is asked for; the directory's name plays no part
    // here.
    ++listings;
    for (const auto& [n, t] : files)
      names.push_back(n);
    return true;
  }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    id = {};
    // Everything handed in passes for a regular file, and the remaining fields of the id keep
    // their defaults.
    id.regular = true;
    return files.count(name) ? open_result::ok : open_result::missing;
  }
  bool read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why) override
  {
    // at() throws for a name that was not handed in, so reading a file outside the listing fails
    // the test.
    text = files.at(name);
    // Set on success as well; it has a meaning only when the call returns false. A text of exactly
    // limit bytes is still accepted.
    why = "too large for a checksum file";
    return text.size() <= limit;
  }
};

TEST(ChecksumFiles, EntriesForTheSetFromOneListing)
{
  texts d;
  // Of the four lines in SHA256SUMS two count: ./f.bin is the whole output, and F.BIN.002 is the
  // second piece in another case. The name other is not in the set, and sub/f.bin.001 lies in
  // another directory. The MD5 line covers the first piece, and f.CRC gives both a sum and a size
  // for the whole.
  d.files = {{"f.bin.001", ""},
             {"f.bin.002", ""},
             {"SHA256SUMS",
              h64 + "  ./f.bin\n" + h64 + "  F.BIN.002\n" + h64 + "  other\n" + h64 + "  sub/f.bin.001\n"},
             {"f.bin.md5", "MD5 (f.bin.001) = " + h32 + "\n"},
             {"f.CRC", "filename=f.bin\nsize=7\ncrc32=0badf00d\n"}};
  const set_found f = find_set(split_target("f.bin"), d);
  ASSERT_FALSE(f.refused);
  const checksum_entries c = find_sums(f, d);
  // find_set has listed the directory already, and find_sums must work from that listing and not
  // ask again.
  EXPECT_EQ(d.listings, 1);
  ASSERT_EQ(c.whole.size(), 2u);
  // The entries stand in the order of the listing, where SHA256SUMS sorts before f.CRC.
  EXPECT_EQ(c.whole[0].file, "SHA256SUMS");
  EXPECT_EQ(c.whole[0].kind, digest_kind::sha256);
  EXPECT_EQ(c.whole[1].file, "f.CRC");
  ASSERT_EQ(c.sizes.size(), 1u);
  EXPECT_EQ(c.sizes[0].first, 7);
  EXPECT_EQ(c.sizes[0].second, "f.CRC");
  // One list for each piece, in the set's order: piece[0] is for f.bin.001 and piece[1] for
  // f.bin.002. The sizes are asserted first because the lines after them index into the lists.
  ASSERT_EQ(c.piece.size(), 2u);
  ASSERT_EQ(c.piece[0].size(), 1u);
  EXPECT_EQ(c.piece[0][0].file, "f.bin.md5");
  ASSERT_EQ(c.piece[1].size(), 1u);
  EXPECT_EQ(c.piece[1][0].file, "SHA256SUMS");
}

// What standard error is told of the checksum files beside f.bin.001 and
// f.bin.002: each line that names a piece and is no entry, each file in
// UTF-16 that is no text; lines that name no piece are other files'.
struct unread_row {
  const char* name;
  std::string file;
  std::string text;
  // Empty where the file must pass in silence.
  std::vector<std::string> told;  // file:line:piece, or file:fault
};

std::ostream& operator<<(std::ostream& o, const unread_row& r) { return o << r.name; }

const unread_row unread_rows[] = {
    {.name = "AShortSum", .file = "MD5SUMS", .text = "ab12  f.bin.001\n", .told = {"MD5SUMS:1:f.bin.001"}},
    {.name = "ATaggedLineWithNoSum",
     .file = "f.bin.md5",
     .text = h32 + "  f.bin.001\nMD5 (f.bin.002) = \n",
     .told = {"f.bin.md5:2:f.bin.002"}},
    {.name = "ALineCutShort",
     .file = "SHA256SUMS",
     .text = "SHA256 (f.bin.001) = " + h64 + "\nSHA256 (f.bin.002) = " + h64.substr(0, 20),
     .told = {"SHA256SUMS:2:f.bin.002"}},
    {.name = "AnotherDigestsLineInAList",
     .file = "MD5SUMS",
     .text = h64 + "  f.bin.001\n",
     .told = {"MD5SUMS:1:f.bin.001"}},
    {.name = "APieceInAnotherCase",
     .file = "MD5SUMS",
     .text = "\r\nab12 *F.BIN.002\r\n",
     .told = {"MD5SUMS:2:f.bin.002"}},
    {.name = "AnSfvCrcCutShort",
     .file = "f.bin.sfv",
     .text = "; f.bin.001 is first\nf.bin.001 1234567\nf.bin.002\n",
     .told = {"f.bin.sfv:2:f.bin.001", "f.bin.sfv:3:f.bin.002"}},
    {.name = "AShortSumInUtf16",
     .file = "MD5SUMS",
     .text = utf16("ab12  f.bin.002\r\n"),
     .told = {"MD5SUMS:1:f.bin.002"}},
    {.name = "LinesNamingNoPieceAreSilent",
     .file = "MD5SUMS",
     .text = "ab12  other.bin\nMD5 (f.bin) = \nno sum here\n\n \t \n" + h32 + "  sub/f.bin.009\n",
     .told = {}},
    {.name = "EntriesAreSilent",
     .file = "MD5SUMS",
     .text = h32 + "  f.bin.001\n" + h32 + "  sub/f.bin.002\n",
     .told = {}},
    {.name = "Utf16WithAByteLeftOver",
     .file = "MD5SUMS",
     .text = utf16(h32 + "  f.bin.001\n") + "x",
     .told = {"MD5SUMS:utf16_odd_bytes"}},
    {.name = "Utf16WithALoneSurrogate",
     .file = "MD5SUMS",
     .text = utf16(h32 + "  f.bin.001\n") + "\x3d\xd8",
     .told = {"MD5SUMS:utf16_lone_surrogate"}},
};

class LinesNamingAPieceThatAreNone : public testing::TestWithParam<unread_row> {};

TEST_P(LinesNamingAPieceThatAreNone, Row)
{
  const unread_row& row = GetParam();
  texts d;
  // The two empty pieces make up the set, and the row's file lies beside them as the one file with
  // something to read.
  d.files = {{"f.bin.001", ""}, {"f.bin.002", ""}, {row.file, row.text}};
  const set_found f = find_set(split_target("f.bin"), d);
  ASSERT_FALSE(f.refused);
  const checksum_entries c = find_sums(f, d);
  std::vector<std::string> told;
  // A fault of the whole file is written as its name, and anything else as line and piece, so both
  // kinds can be compared in one list of strings.
  for (const unread_sum& u : c.unread)
    told.push_back(u.file + ":" +
                   (u.fault == text_fault::utf16_odd_bytes        ? "utf16_odd_bytes"
                    : u.fault == text_fault::utf16_lone_surrogate ? "utf16_lone_surrogate"
                                                                  : std::to_string(u.line) + ":" + u.piece));
  EXPECT_EQ(told, row.told);
  // What is told as unread must not be reported a second time as passed over.
  EXPECT_TRUE(c.passed_over.empty());
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, LinesNamingAPieceThatAreNone, testing::ValuesIn(unread_rows),
                         [](const testing::TestParamInfo<unread_row>& named) {
                           return std::string(named.param.name);
                         });

}  // namespace
