// Names as Unicode text: every case of Unicode's own normalization test,
// every letter's fold as Unicode's data gives it, and names written
// decomposed, in other cases, or with bytes that are no UTF-8.

#include "text/text.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string unicode_data = "/usr/share/unicode/";

// The UTF-8 bytes of one code point, with no check of its range: callers keep below 0x110000 and
// leave surrogates out where they matter.
std::string utf8(std::uint32_t cp)
{
  const auto byte = [](std::uint32_t b) { return static_cast<char>(static_cast<unsigned char>(b)); };
  if (cp < 0x80)
    return {byte(cp)};
  // The shift binds tighter than the or. For U+00E9, 0xE9 >> 6 is 3, which gives 0xC3, and the low
  // six bits 0x29 give 0xA9.
  if (cp < 0x800)
    return {byte(0xC0 | cp >> 6), byte(0x80 | (cp & 0x3F))};
  if (cp < 0x10000)
    return {byte(0xE0 | cp >> 12), byte(0x80 | (cp >> 6 & 0x3F)), byte(0x80 | (cp & 0x3F))};
  return {byte(0xF0 | cp >> 18), byte(0x80 | (cp >> 12 & 0x3F)), byte(0x80 | (cp >> 6 & 0x3F)),
          byte(0x80 | (cp & 0x3F))};
}

// std::stoul throws where no hex digit starts the text, so callers pass only fields known to hold
// a number.
std::uint32_t hex(const std::string& h) { return static_cast<std::uint32_t>(std::stoul(h, nullptr, 16)); }

// Takes code points in hex with spaces between them: "0061 0301" becomes the bytes 61 CC 81. An
// empty list gives an empty string.
std::string utf8(const std::string& hex_list)
{
  std::string s;
  std::istringstream in(hex_list);
  for (std::string h; in >> h;)
    s += utf8(hex(h));
  return s;
}

// What a command prints, and whether it ended well.
bool output_of(const std::string& command, std::string& all)
{
  FILE* f = popen(command.c_str(), "r");
  if (!f)
    return false;
  char buf[65536];
  // fread returns 0 at the end and on an error alike, so a short read is noticed only if the
  // command's own status tells of it.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    all.append(buf, n);
  // pclose gives the shell's wait status, so a command that is not installed also comes out as
  // false; whatever was read before stays in all.
  return pclose(f) == 0;
}

// Surrogates are code points but no characters and have no valid UTF-8 form, so the loops over all
// code points pass them by.
bool surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Unicode's NormalizationTest.txt (Debian's unicode-data): for each line
// c1;c2;c3;c4;c5, c2 is the composed form of c1, c2 and c3, and c4 that
// of c4 and c5; and a character the file does not list by itself is its
// own composed form.
TEST(Text, ComposedFormAsUnicodesOwnTestHasIt)
{
  // The plain file is taken first, then the compressed one. Only when neither exists is the test
  // skipped; a file that is there but cannot be read fails it.
  const std::string plain = unicode_data + "NormalizationTest.txt";
  std::string all;
  if (std::filesystem::exists(plain))
    ASSERT_TRUE(output_of("cat " + plain, all)) << plain;
  else if (std::filesystem::exists(plain + ".bz2"))
    ASSERT_TRUE(output_of("bzcat " + plain + ".bz2", all))
        << "the unicode-data package's " << plain << ".bz2";
  else
    GTEST_SKIP() << "no " << plain << " or " << plain << ".bz2 (Debian: unicode-data)";
  std::istringstream in(all);
  int lines = 0, wrong = 0;
  std::set<std::uint32_t> listed;  // the characters a line has by themselves
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '@')
      continue;
    std::vector<std::string> c;
    std::istringstream fields(line);
    // The size is tested before the read, so the remark after the fifth field is never taken as a
    // field; hex() would throw on its words.
    for (std::string field; c.size() < 5 && std::getline(fields, field, ';');)
      c.push_back(utf8(field));
    ASSERT_EQ(c.size(), 5u) << line;
    // A first field with a space in it is a sequence and says nothing of its characters one by
    // one. "0044 0307" adds nothing to listed, while "1E0A" adds U+1E0A.
    if (const std::string first = line.substr(0, line.find(';')); first.find(' ') == std::string::npos)
      listed.insert(hex(first));
    ++lines;
    // Counted from 0, c[1] is the form expected of the first three fields and c[3] that of the
    // last two, so each expected form must also map to itself.
    const bool ok =
        nfc(c[0]) == c[1] && nfc(c[1]) == c[1] && nfc(c[2]) == c[1] && nfc(c[3]) == c[3] && nfc(c[4]) == c[3];
    // Every wrong line is counted, but only the first five are printed, so that a broken nfc()
    // does not flood the log.
    if (!ok && ++wrong <= 5)
      ADD_FAILURE() << line;
  }
  // These floors keep an empty or cut file from passing with next to nothing tested.
  EXPECT_GT(lines, 15000);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(listed.size(), 10000u);
  int changed = 0;
  // The increment stands last in the chain, so only a character that really changed is counted.
  for (std::uint32_t cp = 0; cp < 0x110000; ++cp)
    if (!surrogate(cp) && !listed.count(cp) && nfc(utf8(cp)) != utf8(cp) && ++changed <= 5)
      ADD_FAILURE() << std::hex << "U+" << cp << " changed";
  EXPECT_EQ(changed, 0);
}

// UnicodeData.txt (Debian's unicode-data): a letter folds to the lower
// case of its simple upper case, or to its simple lower case where it has
// no upper one; every other character is its own fold.
TEST(Text, LettersFoldAsUnicodesDataHasThem)
{
  const std::string path = unicode_data + "UnicodeData.txt";
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "no " << path << " (Debian: unicode-data)";
  std::string all;
  ASSERT_TRUE(output_of("cat " + path, all)) << path;
  std::vector<std::uint32_t> upper(0x110000), lower(0x110000);
  // Each character starts as its own upper and lower case. The file fills in only the exceptions,
  // so the fold below needs no case for a missing mapping.
  for (std::uint32_t cp = 0; cp < 0x110000; ++cp)
    upper[cp] = lower[cp] = cp;
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ';');)
      f.push_back(field);
    // std::getline yields no field after a final semicolon, so a line of 15 fields whose last is
    // empty gives 14. Index 13 is the highest one read.
    ASSERT_GE(f.size(), 14u) << line;
    if (!f[12].empty())
      upper[hex(f[0])] = hex(f[12]);
    if (!f[13].empty())
      lower[hex(f[0])] = hex(f[13]);
  }
  int letters = 0, wrong = 0;
  for (std::uint32_t cp = 0; cp < 0x110000; ++cp) {
    // A character that composes to another is met through that one.
    const std::string s = utf8(cp);
    if (surrogate(cp) || nfc(s) != s)
      continue;
    // Going up and then down brings together letters that share a capital: U+017F goes up to
    // U+0053 and down to U+0073, just as "s" does.
    const std::uint32_t fold = lower[upper[cp]];
    letters += fold != cp;
    // The key is compared as a whole string, so a character that folded to two would fail here
    // too.
    if (letters_key(s) != std::u32string(1, static_cast<char32_t>(fold)) && ++wrong <= 5)
      ADD_FAILURE() << std::hex << "U+" << cp << " does not fold to U+" << fold;
  }
  EXPECT_GT(letters, 1000);
  EXPECT_EQ(wrong, 0);
}

struct letters_row {
  const char* name;
  std::string a, b;
  bool same;
};
// GoogleTest finds this by the argument's type and prints the row's name in place of the struct's
// raw bytes.
void PrintTo(const letters_row& r, std::ostream* os) { *os << r.name; }

class Letters : public ::testing::TestWithParam<letters_row> {};

// Each pair is asked in both orders, and the keys must give the same answer as the direct
// comparison, so the two ways of comparing cannot drift apart.
TEST_P(Letters, SameOnceComposedAndFolded)
{
  const letters_row& r = GetParam();
  EXPECT_EQ(same_letters(r.a, r.b), r.same);
  EXPECT_EQ(same_letters(r.b, r.a), r.same);
  EXPECT_EQ(letters_key(r.a) == letters_key(r.b), r.same);
}

// A hex escape runs on over every hex digit that follows. That is why one literal is split before
// "ELVIN", whose E would be swallowed, while K can follow an escape directly.
const letters_row letters_rows[] = {
    {.name = "DecomposedMeetsComposed", .a = "e\xcc\x81t\xc3\xa9", .b = "\xc3\xa9t\xc3\xa9", .same = true},
    {.name = "DecomposedMeetsComposedInAnotherCase",
     .a = "E\xcc\x81T\xc3\x89",
     .b = "\xc3\xa9t\xc3\xa9",
     .same = true},
    {.name = "HangulJamoMeetTheirSyllable",
     .a = "\xe1\x84\x80\xe1\x85\xa1",
     .b = "\xea\xb0\x80",
     .same = true},
    {.name = "HangulJamoWithAFinalMeetTheirSyllable",
     .a = "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
     .b = "\xea\xb0\x81",
     .same = true},
    {.name = "HangulSyllableTakesAFinalJamo",
     .a = "\xea\xb0\x80\xe1\x86\xa8",
     .b = "\xea\xb0\x81",
     .same = true},
    {.name = "AMarkIsNoLetter", .a = "e\xcc\x81", .b = "e", .same = false},
    {.name = "ALigatureIsNotItsLetters", .a = "\xef\xac\x81", .b = "fi", .same = false},
    {.name = "AngstromSignIsARingedA", .a = "\xe2\x84\xab", .b = "\xc3\xa5", .same = true},
    {.name = "KelvinSignMeetsK",
     .a = "\xe2\x84\xaa"
          "ELVIN",
     .b = "kelvin",
     .same = true},
    {.name = "LongSMeetsS", .a = "\xc5\xbf", .b = "S", .same = true},
    {.name = "DotlessIMeetsI", .a = "\xc4\xb1", .b = "I", .same = true},
    {.name = "FinalSigmaMeetsSigma", .a = "\xcf\x82", .b = "\xce\xa3", .same = true},
    {.name = "DeseretCapitalMeetsSmall", .a = "\xf0\x90\x90\x80", .b = "\xf0\x90\x90\xa8", .same = true},
    // One letter for one: ß is no SS, as full case folding would have it.
    {.name = "SharpSIsNotSS", .a = "\xc3\x9f", .b = "SS", .same = false},
    {.name = "CapitalSharpSMeetsSharpS", .a = "\xe1\xba\x9e", .b = "\xc3\x9f", .same = true},
    {.name = "BytesNoUtf8StayAsTheyAre", .a = "a\xff", .b = "A\xff", .same = true},
    {.name = "DecomposedBeforeAByteNoUtf8", .a = "a\xcc\x81\xff", .b = "\xc3\xa1\xff", .same = true},
    // No mark reaches a letter across a byte that is no UTF-8.
    {.name = "AMarkAfterAByteNoUtf8StaysApart", .a = "e\xff\xcc\x81", .b = "\xc3\xa9\xff", .same = false},
    {.name = "MarksAfterAByteNoUtf8PutInOrder",
     .a = "\xff\xcc\x81\xcc\xa3",
     .b = "\xff\xcc\xa3\xcc\x81",
     .same = true},
    {.name = "AByteNoUtf8IsNoLatin1Letter", .a = "\xe9", .b = "\xc3\xa9", .same = false},
    {.name = "BytesNoUtf8DifferByValue", .a = "\xfe", .b = "\xff", .same = false},
    {.name = "ACutSequenceLeavesTheLetterAfterIt", .a = "\xe2\x84K", .b = "\xe2\x84k", .same = true},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, Letters, ::testing::ValuesIn(letters_rows),
                         [](const auto& row) { return row.param.name; });

struct composed_row {
  const char* name;
  std::string in, composed;
  std::size_t chars;  // of in
};
void PrintTo(const composed_row& r, std::ostream* os) { *os << r.name; }

class Composed : public ::testing::TestWithParam<composed_row> {};

TEST_P(Composed, FormAndCharacters)
{
  const composed_row& r = GetParam();
  EXPECT_EQ(nfc(r.in), r.composed);
  // Composing a second time must change nothing.
  EXPECT_EQ(nfc(r.composed), r.composed);
  // The count is of the input, not of its composed form: a letter and its mark count 2 even where
  // they compose to one character.
  EXPECT_EQ(chars(r.in), r.chars);
}

// In the counts, each byte that belongs to no valid character stands for one: a sequence cut after
// two bytes and followed by K gives 3.
const composed_row composed_rows[] = {
    {.name = "AsciiAsItIs", .in = "MYFILE.001", .composed = "MYFILE.001", .chars = 10},
    {.name = "LetterAndMarkComposed", .in = "e\xcc\x81", .composed = "\xc3\xa9", .chars = 2},
    {.name = "MarksPutInOrderThenComposed",
     .in = "a\xcc\x81\xcc\xa3",
     .composed = "\xe1\xba\xa1\xcc\x81",
     .chars = 3},
    {.name = "HangulJamoComposed",
     .in = "\xe1\x84\x80\xe1\x85\xa1\xe1\x86\xa8",
     .composed = "\xea\xb0\x81",
     .chars = 3},
    {.name = "KelvinSignIsK", .in = "\xe2\x84\xaa", .composed = "K", .chars = 1},
    {.name = "ExcludedFromCompositionStaysApart",
     .in = "\xe0\xa5\x98",
     .composed = "\xe0\xa4\x95\xe0\xa4\xbc",
     .chars = 1},
    {.name = "DeseretAsItIs", .in = "\xf0\x90\x90\x80", .composed = "\xf0\x90\x90\x80", .chars = 1},
    {.name = "SharpSAsItIs", .in = "\xc3\x9f", .composed = "\xc3\x9f", .chars = 1},
    {.name = "AMarkFirstStaysFirst",
     .in = "\xcc\x81"
           "e",
     .composed = "\xcc\x81"
                 "e",
     .chars = 2},
    {.name = "AByteNoUtf8StopsAMark", .in = "e\xff\xcc\x81", .composed = "e\xff\xcc\x81", .chars = 3},
    {.name = "MarksAfterAByteNoUtf8PutInOrder",
     .in = "\xff\xcc\x81\xcc\xa3",
     .composed = "\xff\xcc\xa3\xcc\x81",
     .chars = 3},
    {.name = "EachSideOfAByteNoUtf8Composed",
     .in = "e\xcc\x81\x80"
           "e\xcc\x81",
     .composed = "\xc3\xa9\x80\xc3\xa9",
     .chars = 5},
    {.name = "ASurrogateIsThreeBytes",
     .in = "\xed\xa0\x80\xcc\x81",
     .composed = "\xed\xa0\x80\xcc\x81",
     .chars = 4},
    {.name = "AnOverlongFormIsTwoBytes", .in = "\xc0\xae", .composed = "\xc0\xae", .chars = 2},
    {.name = "ACutSequenceIsItsBytes", .in = "\xe2\x84K", .composed = "\xe2\x84K", .chars = 3},
    {.name = "PastTheLastCharacterIsBytes",
     .in = "\xf4\x90\x80\x80",
     .composed = "\xf4\x90\x80\x80",
     .chars = 4},
};

INSTANTIATE_TEST_SUITE_P(Names, Composed, ::testing::ValuesIn(composed_rows),
                         [](const auto& row) { return row.param.name; });

// Every pair of bytes, in ASCII and out of it, alike both ways.
TEST(Text, SameLettersExactlyWhenKeysAreEqual)
{
  // Both loops run over the full range, so each unequal pair comes up in both orders: 255 x 255 =
  // 65025 comparisons. The zero byte is left out.
  for (int x = 1; x < 256; ++x)
    for (int y = 1; y < 256; ++y) {
      // A byte from 0x80 up is no valid UTF-8 by itself, so these strings also cover malformed
      // input against letters and against other such bytes.
      const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      // ASSERT ends the test at the first pair that disagrees, and the two byte values are printed
      // as numbers.
      ASSERT_EQ(same_letters(a, b), letters_key(a) == letters_key(b)) << x << " / " << y;
    }
}

}  // namespace
