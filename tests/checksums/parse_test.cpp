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

const std::string h32(32, 'a'), h64(64, 'b');

struct lines_row {
  const char* name;
  std::string text;
  sum_form form;
  digest_kind kind;
  std::vector<std::string> names;  // the entries found, in order
  std::vector<std::string> hexes = {};
};

std::ostream& operator<<(std::ostream& o, const lines_row& r) { return o << r.name; }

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
  for (const listed_sum& l : got)
    names.push_back(l.name), hexes.push_back(l.hex);
  EXPECT_EQ(names, row.names);
  if (!row.hexes.empty()) {
    EXPECT_EQ(hexes, row.hexes);
  }
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, LinesThatAreEntries, testing::ValuesIn(lines_rows),
                         [](const testing::TestParamInfo<lines_row>& named) {
                           return std::string(named.param.name);
                         });

TEST(ChecksumFiles, CrcFileLines)
{
  const crc_text t = parse_crc("filename=MYFILE.EXT\r\nSize = 25480\r\ncrc32=0BADF00D\r\njunk\n");
  EXPECT_EQ(t.filename, "MYFILE.EXT");
  EXPECT_EQ(t.size, 25480);
  EXPECT_EQ(t.crc, "0badf00d");
  // Saved by an editor that marks its UTF-8.
  EXPECT_EQ(parse_crc("\xef\xbb\xbf"
                      "filename=MYFILE.EXT\r\n")
                .filename,
            "MYFILE.EXT");
  const crc_text bad = parse_crc("size=-1\ncrc32=12345\nsize=99999999999999999999\n");
  EXPECT_EQ(bad.size, -1);
  EXPECT_EQ(bad.crc, "");
  // Each size that is none is told, the last as it was written.
  EXPECT_TRUE(bad.size_unread);
  EXPECT_EQ(bad.size_given, "99999999999999999999");
  EXPECT_FALSE(t.size_unread);
}

struct sum_file_row {
  const char* arg;
  const char* entry;
  bool is;
  sum_form form = sum_form::sums;
  digest_kind kind = digest_kind::crc32;
};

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
  ASSERT_EQ(sum_file_of(split_target(row.arg), row.entry, form, kind), row.is);
  if (row.is) {
    EXPECT_EQ(form, row.form);
    EXPECT_EQ(kind, row.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(ChecksumFiles, NamesOfChecksumFiles, ::testing::ValuesIn(sum_file_rows),
                         [](const auto& named) {
                           return test_name(std::string(named.param.arg) + " " + named.param.entry);
                         });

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
  std::map<std::string, std::string> files;
  int listings = 0;
  bool list_dir(const std::string&, std::vector<std::string>& names) override
  {
    ++listings;
    for (const auto& [n, t] : files)
      names.push_back(n);
    return true;
  }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    id = {};
    id.regular = true;
    return files.count(name) ? open_result::ok : open_result::missing;
  }
  bool read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why) override
  {
    text = files.at(name);
    why = "too large for a checksum file";
    return text.size() <= limit;
  }
};

TEST(ChecksumFiles, EntriesForTheSetFromOneListing)
{
  texts d;
  d.files = {{"f.bin.001", ""},
             {"f.bin.002", ""},
             {"SHA256SUMS",
              h64 + "  ./f.bin\n" + h64 + "  F.BIN.002\n" + h64 + "  other\n" + h64 + "  sub/f.bin.001\n"},
             {"f.bin.md5", "MD5 (f.bin.001) = " + h32 + "\n"},
             {"f.CRC", "filename=f.bin\nsize=7\ncrc32=0badf00d\n"}};
  const set_found f = find_set(split_target("f.bin"), d);
  ASSERT_FALSE(f.refused);
  const checksum_entries c = find_sums(f, d);
  EXPECT_EQ(d.listings, 1);
  ASSERT_EQ(c.whole.size(), 2u);
  EXPECT_EQ(c.whole[0].file, "SHA256SUMS");
  EXPECT_EQ(c.whole[0].kind, digest_kind::sha256);
  EXPECT_EQ(c.whole[1].file, "f.CRC");
  ASSERT_EQ(c.sizes.size(), 1u);
  EXPECT_EQ(c.sizes[0].first, 7);
  EXPECT_EQ(c.sizes[0].second, "f.CRC");
  ASSERT_EQ(c.piece.size(), 2u);
  ASSERT_EQ(c.piece[0].size(), 1u);
  EXPECT_EQ(c.piece[0][0].file, "f.bin.md5");
  ASSERT_EQ(c.piece[1].size(), 1u);
  EXPECT_EQ(c.piece[1][0].file, "SHA256SUMS");
}

}  // namespace
