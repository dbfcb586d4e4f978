// Names compared as composed text: every case of Unicode's own
// normalization test, and a name written decomposed matching its set.

#include "set/names.h"
#include "text/text.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::string& hex_list)
{
  std::string s;
  std::istringstream in(hex_list);
  for (std::string h; in >> h;) {
    const unsigned long cp = std::stoul(h, nullptr, 16);
    if (cp < 0x80)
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

// Unicode's NormalizationTest.txt (Debian's unicode-data): for each line
// c1;c2;c3;c4;c5, c2 is the composed form of c1, c2 and c3, and c4 that
// of c4 and c5.
TEST(Names, ComposedFormAsUnicodesOwnTestHasIt)
{
  FILE* f = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2", "r");
  ASSERT_NE(f, nullptr);
  std::string all;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
    all.append(buf, n);
  ASSERT_EQ(pclose(f), 0) << "the unicode-data package's NormalizationTest.txt.bz2";
  std::istringstream in(all);
  int lines = 0, wrong = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '@')
      continue;
    std::vector<std::string> c;
    std::istringstream fields(line);
    for (std::string field; c.size() < 5 && std::getline(fields, field, ';');)
      c.push_back(utf8(field));
    ASSERT_EQ(c.size(), 5u) << line;
    ++lines;
    const bool ok = nfc(c[0]) == c[1] && nfc(c[1]) == c[1] && nfc(c[2]) == c[1] &&
                    nfc(c[3]) == c[3] && nfc(c[4]) == c[3];
    if (!ok && ++wrong <= 5)
      ADD_FAILURE() << line;
  }
  EXPECT_GT(lines, 15000);
  EXPECT_EQ(wrong, 0);
}

TEST(Names, SameLettersComposedAndFolded)
{
  struct row {
    const char* a;
    const char* b;
    bool same;
  };
  const row rows[] = {
      {"e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},         // decomposed é, composed é
      {"E\xcc\x81T\xc3\x89", "\xc3\xa9t\xc3\xa9", true},         // and in another case
      {"\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80", true},        // Hangul jamo, its syllable
      {"e\xcc\x81", "e", false},                                 // a mark is no letter
      {"\xef\xac\x81", "fi", false},                             // a ligature is not its letters
      {"\xe2\x84\xab", "\xc3\xa5", true},                        // the angstrom sign is å
      {"a\xff", "A\xff", true},                                  // bytes no UTF-8 stay as they are
      {"a\xcc\x81\xff", "\xc3\xa1\xff", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(same_letters(r.a, r.b), r.same) << r.a << " / " << r.b;
    EXPECT_EQ(letters_key(r.a) == letters_key(r.b), r.same) << r.a << " / " << r.b;
  }
  // Every pair of bytes, in ASCII and out of it, alike both ways.
  for (int x = 1; x < 256; ++x)
    for (int y = 1; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
      ASSERT_EQ(same_letters(a, b), letters_key(a) == letters_key(b)) << x << " / " << y;
    }
}

} // namespace
