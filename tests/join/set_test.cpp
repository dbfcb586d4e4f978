// The set's rules in-process, over listings and looks handed in: which
// convention answers, the spellings taken, gaps, sizes, a directory that
// cannot be listed, and the piece limit.

#include "join/set.h"

#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// The defaults make an ordinary readable piece of one full block, 10240 bytes, so a row writes
// only what differs from that and {} stands for a full piece.
struct file {
  long long size = 10240;
  bool regular = true;
  bool fifo = false;
  // Set to false, this does not make the look fail: look still returns ok, with the reason in why.
  // Use fails for a look that gives nothing back.
  bool readable = true;
  bool fails = false;  // the look itself fails
};

// A directory as the set function sees it: what listing it gives, and
// what each name's look says. Looks are counted.
struct listing : disk {
  // Keys are whole names with the directory in front, such as d.x/F.001. The map's byte order is
  // also the order of listing, so upper-case names come before lower-case ones.
  std::map<std::string, file> files;
  bool listable = true;
  bool blind = false;
  // Holds misses and repeats too, in the order asked. Its length also numbers the ids that look
  // gives out.
  std::vector<std::string> looked;

  // The pointer leads into files, so it holds only while that entry stays in the map. A name that
  // is not there gives nullptr.
  const file* find(const std::string& name) const
  {
    // On a blind disk the first entry in map order whose letters match is taken, even if an exact
    // spelling comes later.
    for (const auto& [n, f] : files)
      if (n == name || (blind && same_letters(n, name)))
        return &f;
    return nullptr;
  }
  // A name is in dir if dir is its prefix and no slash follows. For d.x/F.001, the dir "d.x/"
  // gives F.001, while an empty dir skips it because of the slash at index 3. So dir must carry
  // its own trailing slash. Names are appended to what the caller already has.
  bool list_dir(const std::string& dir, std::vector<std::string>& names) override
  {
    if (!listable)
      return false;
    for (const auto& [n, f] : files)
      if (n.compare(0, dir.size(), dir) == 0 && n.find('/', dir.size()) == std::string::npos)
        names.push_back(n.substr(dir.size()));
    return true;
  }
  open_result look(const std::string& name, file_id& id, std::string& why) override
  {
    // Recorded before the name is searched for, so a look at a missing name counts as well; the
    // exact lists of looks expected further down depend on it.
    looked.push_back(name);
    const file* f = find(name);
    if (!f)
      return open_result::missing;
    // Comes before id is filled, so a failed look leaves the caller's id as it was.
    if (f->fails) {
      why = "Input/output error";
      return open_result::failed;
    }
    id = {};
    // The length after the push, so ids run 1, 2, 3 and no two looks at one disk share a number,
    // not even two looks at the same name.
    id.ino = looked.size();
    id.size = f->size;
    id.regular = f->regular;
    id.fifo = f->fifo;
    // Whatever is neither regular nor a fifo counts as a device. A row with just .regular = false
    // is therefore a device, and a fifo row has to set both .regular = false and .fifo = true.
    id.device = !f->regular && !f->fifo;
    id.readable = f->readable;
    // The result is still ok: the reason travels beside a filled id, and readable tells the caller
    // that the piece cannot be opened.
    if (!f->readable)
      why = "Permission denied";
    return open_result::ok;
  }
  bool case_blind() override { return blind; }
};

// Numbers run from 1 and last sets the size of the final piece alone: blocks("MYFILE", 3, 500)
// gives 10240, 10240 and 500. With a count of 1 the single piece gets last; with 0 the map is
// empty.
std::map<std::string, file> blocks(const std::string& stem, int count, long long last = 10240)
{
  std::map<std::string, file> m;
  for (int k = 1; k <= count; ++k) {
    char sfx[16];
    std::snprintf(sfx, sizeof sfx, ".%03d", k);
    m[stem + sfx] = {.size = k == count ? last : 10240};
  }
  return m;
}

// Lays more over m, which is a copy, so the caller's map is unchanged. Assignment replaces an
// entry already there, which is how a row changes one piece: {"MYFILE.002", {.size = 5000}} over
// three blocks leaves 001 and 003 full. An insert would keep the old entry.
std::map<std::string, file> with(std::map<std::string, file> m,
                                 const std::map<std::string, file>& more)
{
  for (const auto& [n, f] : more)
    m[n] = f;
  return m;
}

// The defaults describe a set that is joined by its base name from a directory that can be listed.
// Designated initializers must keep the order of these fields, so a new field's place matters to
// the rows.
struct set_case {
  std::string name;
  std::string arg;
  std::map<std::string, file> files;
  outcome what = outcome::go_on;          // how the set function ends
  // For a refusal the order is its name, then its next, with empty ones left out; a refusal that
  // names no piece leaves this empty.
  std::vector<std::string> pieces = {};   // the set, as found; or the names the refusal names
  std::string way = "base name";
  bool odd = false;
  std::string why = {};
  std::string who = {};  // where it is not the piece a look failed on
  bool listable = true;
  bool blind = false;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its name and not a
// dump of its bytes.
std::ostream& operator<<(std::ostream& o, const set_case& c) { return o << c.name; }

// In the rows that are joined, odd is expected exactly where piece 1 is not a whole number of
// 10240-byte blocks: 1048576 is 102 blocks and 4096 bytes over, so odd, while 40960 is four
// blocks, so not. The size of a last piece does not count: 500 after two full blocks is still not
// odd.
const std::vector<set_case> set_cases = {
    {.name = "BaseNameSetEndsInAShortPiece",
     .arg = "MyFile.Ext",
     .files = blocks("MYFILE", 3, 500),
     .pieces = {"MYFILE.001", "MYFILE.002", "MYFILE.003"}},
    {.name = "WholeNameSetCutAtAnOddSize",
     .arg = "movie.mkv",
     .files = with(blocks("movie.mkv", 3), {{"movie.mkv.001", {.size = 1048576}},
                                            {"movie.mkv.002", {.size = 1048576}},
                                            {"movie.mkv.003", {.size = 300000}}}),
     .pieces = {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"},
     .way = "whole name",
     .odd = true},
    {.name = "BothSetsThereBaseNameFirst",
     .arg = "movie.mkv",
     .files = with(blocks("movie.mkv", 2), blocks("MOVIE", 1, 700)),
     .pieces = {"MOVIE.001"},
     .odd = true},
    {.name = "LongNameJoinedOnlyByItsWholeNameSet",
     .arg = "Holiday Photos 2024.zip",
     .files = with(blocks("Holiday Photos 2024.zip", 2, 9), blocks("HOLIDAY PHOTOS 2024", 1)),
     .pieces = {"Holiday Photos 2024.zip.001", "Holiday Photos 2024.zip.002"},
     .way = "whole name"},
    {.name = "LongNameWithOnlyABaseNameSetIsInvalid",
     .arg = "ABCDEFGHIJKLM.X",
     .files = blocks("ABCDEFGHIJKLM", 2),
     .what = outcome::invalid_name},
    {.name = "UpperCaseSpellingBeforeTheTypedOne",
     .arg = "data.bin",
     .files = with(blocks("data", 2, 100), blocks("DATA", 2, 100)),
     .pieces = {"DATA.001", "DATA.002"}},
    {.name = "TypedSpellingBeforeAnyOtherCase",
     .arg = "data.bin",
     .files = with(blocks("data", 2, 100), {{"Data.001", {}}, {"dAtA.002", {}}}),
     .pieces = {"data.001", "data.002"}},
    {.name = "AnyLetterCaseInUnicode",
     .arg = "\xc3\xa9t\xc3\xa9.txt",  // été.txt finds ÉTÉ.001
     .files = blocks("\xc3\x89T\xc3\x89", 1, 5),
     .pieces = {"\xc3\x89T\xc3\x89.001"},
     .odd = true},
    {.name = "DirectoryInFrontStaysAsTyped",
     .arg = "d.x/f.ext",
     .files = with(blocks("d.x/F", 2, 5), blocks("F", 3)),
     .pieces = {"d.x/F.001", "d.x/F.002"}},
    {.name = "CaseBlindSystemGoesByThePreferredSpelling",
     .arg = "myfile.ext",
     .files = blocks("myfile", 2, 7),
     .pieces = {"MYFILE.001", "MYFILE.002"},
     .blind = true},
    {.name = "GapBelowAHigherNumber",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.004", {}}}),
     .what = outcome::not_found,
     .pieces = {"MYFILE.003"}},
    // Standard error says where piece 1 was looked for, under each
    // convention's name; a disk that cannot tell its working directory
    // says no more than that.
    {.name = "NoFirstPieceNamedInItsPreferredSpelling",
     .arg = "myfile.ext",
     .files = {{"myfile.002", {}}},
     .what = outcome::not_found,
     .pieces = {"MYFILE.001"},
     .who = "looked in the working directory for MYFILE.001 and myfile.ext.001"},
    {.name = "ShortPieceWithOneAfterIt",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3), {{"MYFILE.002", {.size = 5000}}}),
     .what = outcome::short_piece,
     .pieces = {"MYFILE.002", "MYFILE.003"}},
    {.name = "OddSizeSetWithAPieceOfAnotherSize",
     .arg = "MYFILE.EXT",
     .files = {{"MYFILE.001", {.size = 15000}}, {"MYFILE.002", {.size = 14000}},
               {"MYFILE.003", {.size = 300}}},
     .what = outcome::short_piece,
     .pieces = {"MYFILE.002", "MYFILE.003"}},
    {.name = "WholeBlocksOfAnySizes",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3, 1), {{"MYFILE.001", {.size = 40960}}}),
     .pieces = {"MYFILE.001", "MYFILE.002", "MYFILE.003"}},
    {.name = "FifoLengthIsLeftToItsRead",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3, 1), {{"MYFILE.002", {.size = 0, .regular = false, .fifo = true}}}),
     .pieces = {"MYFILE.001", "MYFILE.002", "MYFILE.003"}},
    {.name = "DeviceIsNoPiece",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3), {{"MYFILE.003", {.regular = false}}}),
     .what = outcome::not_a_file,
     .pieces = {"MYFILE.003"}},
    {.name = "PieceThatMayNotBeRead",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.002", {.readable = false}}}),
     .what = outcome::not_opened,
     .pieces = {"MYFILE.002"},
     .why = "Permission denied"},
    {.name = "LookThatFails",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.001", {.fails = true}}}),
     .what = outcome::not_opened,
     .pieces = {"MYFILE.001"},
     .why = "Input/output error"},
    {.name = "UnlistedDirectoryEndsAtTheFirstMissingNumber",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.004", {}}}),
     .pieces = {"MYFILE.001", "MYFILE.002"},
     .listable = false},
    {.name = "UnlistedDirectoryFindsTheTypedSpelling",
     .arg = "data.bin",
     .files = blocks("data", 2, 3),
     .pieces = {"data.001", "data.002"},
     .listable = false},
    {.name = "UnlistedDirectoryHidesOtherLetterCases",
     .arg = "data.bin",
     .files = blocks("Data", 2, 3),
     .what = outcome::not_found,
     .pieces = {"DATA.001"},
     .who = "looked in the working directory for DATA.001 and data.bin.001",
     .listable = false},
    {.name = "UnlistedDirectoryStillSeesAPieceAfterAShortOne",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3), {{"MYFILE.002", {.size = 5000}}}),
     .what = outcome::short_piece,
     .pieces = {"MYFILE.002", "MYFILE.003"},
     .listable = false},
    {.name = "UnlistedDirectoryWholeNameSet",
     .arg = "movie.mkv",
     .files = blocks("movie.mkv", 2, 3),
     .pieces = {"movie.mkv.001", "movie.mkv.002"},
     .way = "whole name",
     .listable = false},
};

// Carries nothing but the parameter. The plain TESTs below share its name but do not derive from
// it.
class Sets : public ::testing::TestWithParam<set_case> {};

// Builds a fresh disk for the row, so no looks carry over, then checks either the set or the
// refusal, never both.
TEST_P(Sets, FoundOrRefused)
{
  const set_case& c = GetParam();
  listing d;
  d.files = c.files;
  d.listable = c.listable;
  d.blind = c.blind;
  const set_found f = find_set(file_sep(c.arg), d);
  // Compared as integers so that a mismatch prints as two numbers. The check does not stop the
  // test, so the names below are reported too.
  EXPECT_EQ(static_cast<int>(f.refused.what), static_cast<int>(c.what));
  if (c.what == outcome::go_on) {
    std::vector<std::string> got;
    for (const piece& p : f.set.pieces)
      got.push_back(p.name);
    EXPECT_EQ(got, c.pieces);
    // Must be an ASSERT: it leaves the test before the next line would read through a null
    // pointer.
    ASSERT_NE(f.set.way, nullptr);
    EXPECT_EQ(f.set.way->what, c.way);
    EXPECT_EQ(f.set.odd, c.odd);
    return;
  }
  std::vector<std::string> named;
  // For ShortPieceWithOneAfterIt this gathers MYFILE.002 and then MYFILE.003; for a gap, where
  // next is empty, just the missing piece.
  for (const std::string* s : {&f.refused.name, &f.refused.next})
    if (!s->empty())
      named.push_back(*s);
  EXPECT_EQ(named, c.pieces);
  EXPECT_EQ(f.refused.why, c.why);
  // A row without a who still checks that one is given exactly when there is a why: the permission
  // and input/output rows need some text there, the others need none.
  if (c.who.empty()) {
    EXPECT_EQ(f.refused.who.empty(), c.why.empty());
  } else {
    EXPECT_EQ(f.refused.who, c.who);
  }
}

// The row's name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Listings, Sets, ::testing::ValuesIn(set_cases),
                         [](const auto& info) { return info.param.name; });

// Every piece is looked at once, the directory being listed; piece 999
// is in the set, which the join refuses when it gets there.
TEST(Sets, NineHundredNinetyNinePieces)
{
  // The two counts sit on either side of the limit: with 998 all pieces are joined, with 999 one
  // is found beyond what can be.
  for (const int count : {998, 999}) {
    listing d;
    d.files = blocks("MYFILE", count);
    const set_found f = find_set(file_sep("MYFILE.EXT"), d);
    // Stops here on a refusal, since back() on an empty list of pieces would be undefined.
    ASSERT_FALSE(f.refused) << count;
    EXPECT_EQ(f.set.pieces.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(f.set.pieces.back().name, count == 998 ? "MYFILE.998" : "MYFILE.999");
    EXPECT_EQ(d.looked.size(), static_cast<std::size_t>(count)) << "one look a piece";
    // Both counts must give 10219520 bytes, so the size leaves out piece 999 although the set
    // holds it.
    EXPECT_EQ(set_size(f.set), 998LL * 10240) << "piece 999 is never joined";
  }
}

// Where the directory cannot be listed, each number is looked for under
// its two spellings, and the piece found once more to be looked at.
TEST(Sets, UnlistedDirectoryLooksForEachNumberByItsNames)
{
  listing d;
  d.files = blocks("data", 2);
  // Set after the files are in place: the pieces are there and a look finds them, but they cannot
  // be learned from a listing.
  d.listable = false;
  const set_found f = find_set(file_sep("data.bin"), d);
  ASSERT_FALSE(f.refused);
  const std::vector<std::string> want = {
      "DATA.001",     "data.001",                  // the base name's piece 1
      "data.bin.001",                              // the whole name's
      "data.001",                                  // piece 1 looked at
      "DATA.002",     "data.002", "data.002",      // piece 2 found, looked at
      "DATA.003",     "data.003",                  // and no piece 3
  };
  // Compares order and repeats as well as names, so an extra look, or the typed spelling tried
  // before the upper-case one, fails the test.
  EXPECT_EQ(d.looked, want);
}

// The output's own name is refused where it is one of its pieces.
TEST(Sets, NameThatIsOneOfItsOwnPieces)
{
  struct row {
    const char* arg;
    bool piece;
  };
  // The rows mark the bounds: three digits from 001 to 999, in any letter case and behind a
  // directory, are a piece's name. Number 000, four digits, nothing before the dot, or a second
  // dot in the stem as in a.b.001 are not.
  for (const row r : {row{"MYFILE.001", true}, row{"myfile.999", true}, row{"sub/x.042", true},
                      row{"MYFILE.000", false}, row{"MYFILE.0001", false}, row{"MYFILE.EXT", false},
                      row{".001", false}, row{"a.b.001", false}})
    EXPECT_EQ(names_a_piece(file_sep(r.arg)), r.piece) << r.arg;
}

} // namespace
