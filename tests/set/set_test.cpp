// The set's rules in-process, over listings and looks handed in: which
// convention answers, the spellings taken, gaps, sizes, a directory that
// cannot be listed, and the piece limit.

#include "set/set.h"
#include "support/rows.h"
#include "text/text.h"

#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct file {
  long long size = 10240;
  bool regular = true;
  bool fifo = false;
  bool readable = true;
  bool fails = false;        // the look itself fails
  std::string same_as = {};  // files of one key are one file
  bool untold = false;       // the look tells nothing of which file it is
};

// A directory as the set function sees it: what listing it gives, and
// what each name's look says. Looks are counted.
struct listing : disk {
  std::map<std::string, file> files;
  bool listable = true;
  bool blind = false;
  std::vector<std::string> looked;

  const file* find(const std::string& name) const
  {
    for (const auto& [n, f] : files)
      if (n == name || (blind && same_letters(n, name)))
        return &f;
    return nullptr;
  }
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
    looked.push_back(name);
    const file* f = find(name);
    if (!f)
      return open_result::missing;
    if (f->fails) {
      why = "Input/output error";
      return open_result::failed;
    }
    id = {};
    id.ino = f->same_as.empty() ? looked.size() : 1000000 + std::hash<std::string>{}(f->same_as) % 1000000;
    if (f->untold)
      id.told = file_id::known::nothing;
    id.size = f->size;
    id.regular = f->regular;
    id.fifo = f->fifo;
    id.device = !f->regular && !f->fifo;
    id.readable = f->readable;
    if (!f->readable)
      why = "Permission denied";
    return open_result::ok;
  }
};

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

// Pieces stem001, stem002, ... of these sizes.
std::map<std::string, file> sized(const std::string& stem, const std::vector<long long>& sizes)
{
  std::map<std::string, file> m;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    m[stem + std::string(3 - n.size(), '0') + n] = {.size = sizes[k]};
  }
  return m;
}

// Pieces stem + "aa", "ab", ... of the one size, as split(1) names them.
std::map<std::string, file> lettered(const std::string& stem, int count, long long size = 100)
{
  std::map<std::string, file> m;
  for (int k = 0; k < count; ++k)
    m[stem + char('a' + k / 26) + char('a' + k % 26)] = {.size = size};
  return m;
}

// split -d's names from 01: 01 to 89, then 9000 on, as many as asked.
std::map<std::string, file> numbered_from_one(const std::string& stem, int count, long long size = 100)
{
  std::map<std::string, file> m;
  for (int k = 1; k <= count; ++k) {
    char sfx[16];
    std::snprintf(sfx, sizeof sfx, k < 90 ? "%02d" : "90%02d", k < 90 ? k : k - 90);
    m[stem + sfx] = {.size = size};
  }
  return m;
}

std::map<std::string, file> without(std::map<std::string, file> m, const std::vector<std::string>& gone)
{
  for (const std::string& n : gone)
    m.erase(n);
  return m;
}

// The names, in order: the set where its suffixes sort as they number.
std::vector<std::string> keys(const std::map<std::string, file>& m)
{
  std::vector<std::string> v;
  for (const auto& [n, f] : m)
    v.push_back(n);
  return v;
}

const std::map<std::string, file> lettered_to_gy = lettered("disk.img.", 181);

std::map<std::string, file> with(std::map<std::string, file> m, const std::map<std::string, file>& more)
{
  for (const auto& [n, f] : more)
    m[n] = f;
  return m;
}

struct set_case {
  std::string name;
  std::string arg;
  std::map<std::string, file> files;
  outcome what = outcome::go_on;         // how the set function ends
  std::vector<std::string> pieces = {};  // the set, as found; or the names the refusal names
  std::string way = "base name";
  bool one_size = false;
  std::string why = {};
  std::string who = {};  // where it is not the piece a look failed on
  bool listable = true;
  bool blind = false;
  std::vector<std::string> one_file = {};  // pieces that are one file, "a b" for each pair
};

std::ostream& operator<<(std::ostream& o, const set_case& c) { return o << c.name; }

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
     .way = "whole name, numbered",
     .one_size = true},
    {.name = "BothSetsThereNeitherIsGuessed",
     .arg = "movie.mkv",
     .files = with(blocks("movie.mkv", 2), blocks("MOVIE", 1, 700)),
     .what = outcome::which_set,
     .pieces = {"movie.mkv", "MOVIE.001, movie.mkv.001"}},
    {.name = "LongNameJoinedOnlyByItsWholeNameSet",
     .arg = "Holiday Photos 2024.zip",
     .files = with(blocks("Holiday Photos 2024.zip", 2, 9), blocks("HOLIDAY PHOTOS 2024", 1)),
     .pieces = {"Holiday Photos 2024.zip.001", "Holiday Photos 2024.zip.002"},
     .way = "whole name, numbered",
     .one_size = true},
    {.name = "LongNameWithOnlyABaseNameSetIsInvalid",
     .arg = "ABCDEFGHIJKLM.X",
     .files = blocks("ABCDEFGHIJKLM", 2),
     .what = outcome::invalid_name},
    {.name = "OnePieceInTwoLetterCasesIsRefused",
     .arg = "data.bin",
     .files = with(blocks("data", 2, 100), blocks("DATA", 2, 100)),
     .what = outcome::same_piece,
     .pieces = {"DATA.001", "data.001"}},
    // Two pieces that are one file by their looks, but a FIFO's two names
    // and looks that tell nothing of which file they are.
    {.name = "PiecesThatAreOneFileAreKnown",
     .arg = "f.bin",
     .files = with(sized("f.bin.", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 10}),
                   {{"f.bin.002", {.size = 1000, .same_as = "x"}},
                    {"f.bin.003", {.size = 0, .regular = false, .fifo = true, .same_as = "y"}},
                    {"f.bin.004", {.size = 1000, .same_as = "x"}},
                    {"f.bin.005", {.size = 0, .regular = false, .fifo = true, .same_as = "y"}},
                    {"f.bin.006", {.size = 1000, .same_as = "z", .untold = true}},
                    {"f.bin.007", {.size = 1000, .same_as = "z", .untold = true}}}),
     .pieces = {"f.bin.001", "f.bin.002", "f.bin.003", "f.bin.004", "f.bin.005", "f.bin.006", "f.bin.007",
                "f.bin.008"},
     .way = "whole name, numbered",
     .one_size = true,
     .one_file = {"f.bin.002 f.bin.004"}},
    // A download not yet done of a piece, or of the one after the last; one
    // below the set's first number is none of its pieces.
    {.name = "DownloadOfTheNextPieceIsStillArriving",
     .arg = "m.mkv",
     .files = with(sized("m.mkv.", {1000, 1000, 10}), {{"m.mkv.000.part", {}}, {"m.mkv.004.download", {}}}),
     .what = outcome::arriving,
     .pieces = {"m.mkv", "m.mkv.004.download"}},
    {.name = "AnyLetterCaseOfTheTypedName",
     .arg = "data.bin",
     .files = {{"Data.001", {}}, {"dAtA.002", {.size = 5}}},
     .pieces = {"Data.001", "dAtA.002"}},
    {.name = "AnyLetterCaseInUnicode",
     .arg = "\xc3\xa9t\xc3\xa9.txt",  // été.txt finds ÉTÉ.001
     .files = blocks("\xc3\x89T\xc3\x89", 1, 5),
     .pieces = {"\xc3\x89T\xc3\x89.001"},
     .one_size = true},
    {.name = "DirectoryInFrontStaysAsTyped",
     .arg = "d.x/f.ext",
     .files = with(blocks("d.x/F", 2, 5), blocks("F", 3)),
     .pieces = {"d.x/F.001", "d.x/F.002"}},
    {.name = "CaseBlindSystemNamesPiecesAsFound",
     .arg = "myfile.ext",
     .files = blocks("myfile", 2, 7),
     .pieces = {"myfile.001", "myfile.002"},
     .blind = true},
    {.name = "GapBelowAHigherNumber",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.004", {}}}),
     .what = outcome::not_found,
     .pieces = {"MYFILE.003"},
     .why = "003",
     .who = "missing"},
    // Every number missing is named, in ranges, by the set's own suffixes.
    {.name = "EveryGapNamedInRanges",
     .arg = "f.bin",
     .files = without(lettered("f.bin.", 8), {"f.bin.ac", "f.bin.ae", "f.bin.af"}),
     .what = outcome::not_found,
     .pieces = {"f.bin.ac"},
     .why = "ac, ae-af",
     .who = "missing"},
    {.name = "EveryGapNamedInRangesPastAGrownName",
     .arg = "f.bin",
     .files = without(with(numbered_from_one("f.bin.", 95), {{"f.bin.00", {}}}),
                      {"f.bin.05", "f.bin.88", "f.bin.89", "f.bin.9000", "f.bin.9001"}),
     .what = outcome::not_found,
     .pieces = {"f.bin.05"},
     .why = "05, 88-9001",
     .who = "missing"},
    // Only a set of split's names from 0 grows past 89: one that has grown
    // began at 0, and its first piece is missing.
    {.name = "GrownSetWithoutItsPieceZero",
     .arg = "f.bin",
     .files = numbered_from_one("f.bin.", 100),
     .what = outcome::not_found,
     .pieces = {"f.bin.00"},
     .why = "00",
     .who = "missing"},
    {.name = "UnlistedGrownSetWithoutItsPieceZero",
     .arg = "f.bin",
     .files = numbered_from_one("f.bin.", 100),
     .what = outcome::not_found,
     .pieces = {"f.bin.00"},
     .why = "00",
     .who = "missing",
     .listable = false},
    // A numbered set named after the whole, without its first piece, is
    // told by that piece's name, whichever of its names is typed.
    {.name = "WholeNameSetWithoutItsFirstPiece",
     .arg = "doc.tar",
     .files = {{"doc.tar.002", {.size = 500}}, {"doc.tar.003", {.size = 500}}, {"doc.tar.004", {.size = 20}}},
     .what = outcome::not_found,
     .pieces = {"doc.tar.001"},
     .why = "001",
     .who = "missing"},
    {.name = "PieceOfAWholeNameSetWithoutItsFirstPiece",
     .arg = "doc.tar.003",
     .files = {{"doc.tar.002", {.size = 500}}, {"doc.tar.003", {.size = 500}}, {"doc.tar.004", {.size = 20}}},
     .what = outcome::not_found,
     .pieces = {"doc.tar.001"},
     .why = "001",
     .who = "missing"},
    {.name = "UnlistedPieceOfAWholeNameSetWithoutItsFirstPiece",
     .arg = "doc.tar.004",
     .files = {{"doc.tar.002", {.size = 500}}, {"doc.tar.004", {.size = 500}}, {"doc.tar.006", {.size = 20}}},
     .what = outcome::not_found,
     .pieces = {"doc.tar.001"},
     .why = "001, 003, 005",
     .who = "missing",
     .listable = false},
    {.name = "WholeNameSetWithoutItsFirstTwoPieces",
     .arg = "sub/doc.tar",
     .files = {{"sub/doc.tar.003", {.size = 500}}, {"sub/doc.tar.004", {.size = 20}}},
     .what = outcome::not_found,
     .pieces = {"sub/doc.tar.001"},
     .why = "001-002",
     .who = "missing"},
    {.name = "LetteredSetWithoutItsFirstPiece",
     .arg = "f.bin.ac",
     .files = without(lettered("f.bin.", 4), {"f.bin.aa"}),
     .what = outcome::not_found,
     .pieces = {"f.bin.aa"},
     .why = "aa",
     .who = "missing"},
    // A file made from the whole, larger than a piece, is no piece of the
    // set it comes after.
    {.name = "LargerFileMadeFromTheWholeAfterTheSet",
     .arg = "disk.img",
     .files = with(lettered_to_gy, {{"disk.img.gz", {.size = 150}}}),
     .pieces = keys(lettered_to_gy),
     .way = "whole name, lettered",
     .one_size = true},
    // Standard error says where piece 1 was looked for, under each
    // convention's name; a disk that cannot tell its working directory
    // says no more than that.
    {.name = "NoFirstPieceNamedInItsPreferredSpelling",
     .arg = "myfile.ext",
     .files = {{"myfile.002", {}}},
     .what = outcome::not_found,
     .pieces = {"MYFILE.001"},
     .why = "001",
     .who = "missing"},
    {.name = "NoPieceAtAllSaysWhereItWasLookedFor",
     .arg = "myfile.ext",
     .files = {{"other.002", {}}},
     .what = outcome::not_found,
     .pieces = {"MYFILE.001"},
     .who = "looked in the working directory for MYFILE.001, myfile.ext.001 and myfile.ext.aa"},
    {.name = "BaseNameSetWithoutItsFirstPiece",
     .arg = "MYFILE.EXT",
     .files = {{"MYFILE.002", {}}, {"MYFILE.004", {.size = 5}}},
     .what = outcome::not_found,
     .pieces = {"MYFILE.001"},
     .why = "001, 003",
     .who = "missing"},
    {.name = "ShortPieceWithOneAfterIt",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 3), {{"MYFILE.002", {.size = 5000}}}),
     .what = outcome::short_piece,
     .pieces = {"MYFILE.002", "MYFILE.003"}},
    {.name = "OddSizeSetWithAPieceOfAnotherSize",
     .arg = "MYFILE.EXT",
     .files = {{"MYFILE.001", {.size = 15000}},
               {"MYFILE.002", {.size = 14000}},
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
    // Sets named after the whole file are cut at one size, whatever it is.
    {.name = "EmptyMiddlePieceOfAWholeBlockSizedSet",
     .arg = "f.bin",
     .files = sized("f.bin.", {1024000, 1024000, 0, 1024000, 300}),
     .what = outcome::short_piece,
     .pieces = {"f.bin.003", "f.bin.004"}},
    {.name = "PieceCutAtABlockBoundary",
     .arg = "f.bin",
     .files = sized("f.bin.", {1024000, 512000, 1024000, 1024000, 300}),
     .what = outcome::short_piece,
     .pieces = {"f.bin.002", "f.bin.003"}},
    {.name = "PieceDoubled",
     .arg = "f.bin",
     .files = sized("f.bin.", {1024000, 2048000, 1024000, 1024000, 300}),
     .what = outcome::long_piece,
     .pieces = {"f.bin.002"}},
    {.name = "EvenChunksOfATinyFile",
     .arg = "f.bin",
     .files = sized("f.bin.", {1, 1, 1, 0, 0, 0, 0}),
     .pieces = {"f.bin.001", "f.bin.002", "f.bin.003", "f.bin.004", "f.bin.005", "f.bin.006", "f.bin.007"},
     .way = "whole name, numbered",
     .one_size = true},
    {.name = "EvenChunksWithTheRemainderLast",
     .arg = "f.bin",
     .files = sized("f.bin.", {2, 2, 2, 2, 5}),
     .pieces = {"f.bin.001", "f.bin.002", "f.bin.003", "f.bin.004", "f.bin.005"},
     .way = "whole name, numbered",
     .one_size = true},
    {.name = "LastPieceLongerThanAnyRemainder",
     .arg = "f.bin",
     .files = sized("f.bin.", {2, 2, 2, 2, 7}),
     .what = outcome::long_piece,
     .pieces = {"f.bin.005"}},
    {.name = "LinesNotBytes",
     .arg = "f.bin",
     .files = sized("f.bin.", {100, 130, 90, 100, 50}),
     .what = outcome::sizes_vary,
     .pieces = {"f.bin"}},
    // A base-name set keeps its two rules, and blames the odd piece.
    {.name = "OddFirstPieceBlamed",
     .arg = "F.EXT",
     .files = sized("F.", {15000, 20480, 9040}),
     .what = outcome::short_piece,
     .pieces = {"F.001", "F.002"}},
    {.name = "EmptyPieceWithOneAfterIt",
     .arg = "F.EXT",
     .files = sized("F.", {10240, 0, 10240, 5}),
     .what = outcome::short_piece,
     .pieces = {"F.002", "F.003"}},
    {.name = "EmptyPiecesAtTheEnd",
     .arg = "F.EXT",
     .files = sized("F.", {10240, 20480, 0, 0}),
     .pieces = {"F.001", "F.002", "F.003", "F.004"}},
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
    {.name = "UnlistedDirectoryStillSeesAGap",
     .arg = "MYFILE.EXT",
     .files = with(blocks("MYFILE", 2), {{"MYFILE.004", {}}}),
     .what = outcome::not_found,
     .pieces = {"MYFILE.003"},
     .why = "003",
     .who = "missing",
     .listable = false},
    {.name = "UnlistedDirectoryEndsAtTheLastNumberThere",
     .arg = "MYFILE.EXT",
     .files = blocks("MYFILE", 3, 7),
     .pieces = {"MYFILE.001", "MYFILE.002", "MYFILE.003"},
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
     .who = "looked in the working directory for DATA.001, data.bin.001 and data.bin.aa",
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
     .way = "whole name, numbered",
     .one_size = true,
     .listable = false},
};

class Sets : public ::testing::TestWithParam<set_case> {};

TEST_P(Sets, FoundOrRefused)
{
  const set_case& c = GetParam();
  listing d;
  d.files = c.files;
  d.listable = c.listable;
  d.blind = c.blind;
  const set_found f = find_set(split_target(c.arg), d);
  EXPECT_EQ(static_cast<int>(f.refused.what), static_cast<int>(c.what));
  if (c.what == outcome::go_on) {
    std::vector<std::string> got;
    for (const piece& p : f.set.pieces)
      got.push_back(p.name);
    EXPECT_EQ(got, c.pieces);
    ASSERT_NE(f.set.naming, nullptr);
    EXPECT_EQ(f.set.naming->what, c.way);
    EXPECT_EQ(f.set.one_size, c.one_size);
    std::vector<std::string> pairs;
    for (const auto& [a, b] : f.set.one_file)
      pairs.push_back(f.set.pieces[a].name + " " + f.set.pieces[b].name);
    EXPECT_EQ(pairs, c.one_file);
    return;
  }
  std::vector<std::string> named;
  for (const std::string* s : {&f.refused.name, &f.refused.next})
    if (!s->empty())
      named.push_back(*s);
  EXPECT_EQ(named, c.pieces);
  EXPECT_EQ(f.refused.cause, c.why);
  if (c.who.empty()) {
    EXPECT_EQ(f.refused.failed_on.empty(), c.why.empty());
  } else {
    EXPECT_EQ(f.refused.failed_on, c.who);
  }
}

INSTANTIATE_TEST_SUITE_P(Listings, Sets, ::testing::ValuesIn(set_cases),
                         [](const auto& named) { return named.param.name; });

struct many_pieces_row {
  const char* what;
  int count;
};

const many_pieces_row many_pieces_rows[] = {
    {.what = "998 pieces", .count = 998},
    {.what = "999 pieces", .count = 999},
};

class NineHundredNinetyNinePieces : public ::testing::TestWithParam<many_pieces_row> {};

// Every piece is looked at once, the directory being listed; a piece 999
// of a base-name set is refused before anything is touched.
TEST_P(NineHundredNinetyNinePieces, Row)
{
  const int count = GetParam().count;
  listing d;
  d.files = blocks("MYFILE", count);
  const set_found f = find_set(split_target("MYFILE.EXT"), d);
  EXPECT_EQ(d.looked.size(), static_cast<std::size_t>(count)) << "one look a piece";
  if (count == 999) {
    EXPECT_EQ(static_cast<int>(f.refused.what), static_cast<int>(outcome::too_many));
    return;
  }
  ASSERT_FALSE(f.refused) << count;
  EXPECT_EQ(f.set.pieces.size(), 998u);
  EXPECT_EQ(f.set.pieces.back().name, "MYFILE.998");
  EXPECT_EQ(set_size(f.set), 998LL * 10240);
}

INSTANTIATE_TEST_SUITE_P(Sets, NineHundredNinetyNinePieces, ::testing::ValuesIn(many_pieces_rows), by_what());

// Where the directory cannot be listed, each set's first names are looked
// for, then every number the set's names can carry under its two
// spellings, so that a gap shows, and each piece found is looked at once
// more.
TEST(Sets, UnlistedDirectoryLooksForEachNumberByItsNames)
{
  listing d;
  d.files = blocks("data", 2);
  d.listable = false;
  const set_found f = find_set(split_target("data.bin"), d);
  ASSERT_FALSE(f.refused);
  const std::vector<std::string> first = {// The base name's pieces 0 and 1, each in its two spellings.
                                          "DATA.000", "data.000", "DATA.001", "data.001",
                                          // The whole name's first names in widths 2 to 4, by digits and
                                          // letters, and the tenth of a hexadecimal set.
                                          "data.bin.00", "data.bin.01", "data.bin.000", "data.bin.001",
                                          "data.bin.0000", "data.bin.0001", "data.bin.aa", "data.bin.aaa",
                                          "data.bin.aaaa", "data.bin.0a", "data.bin.00a", "data.bin.000a",
                                          // The argument as a piece of a set of "data".
                                          "data.00", "data.01", "data.0000", "data.0001", "data.aa",
                                          "data.aaa", "data.aaaa", "data.0a", "data.00a", "data.000a",
                                          // Piece 2 found at its second spelling.
                                          "DATA.002", "data.002"};
  ASSERT_GE(d.looked.size(), first.size());
  EXPECT_EQ(std::vector<std::string>(d.looked.begin(),
                                     d.looked.begin() + static_cast<std::ptrdiff_t>(first.size())),
            first);
  // Every number up to 999, two spellings each, then pieces 1 and 2 once more.
  EXPECT_EQ(d.looked.size(), first.size() + 997 * 2 + 2);
  EXPECT_EQ(d.looked[d.looked.size() - 3], "data.999");
  EXPECT_EQ(d.looked.back(), "data.002");
}

// Unlisted, a set of split's names is followed past 89 into its grown
// names while they keep coming.
TEST(Sets, UnlistedDirectoryFollowsSplitsGrowth)
{
  listing d;
  for (int k = 0; k < 90; ++k)
    d.files[std::string("f.bin.") + char('0' + k / 10) + char('0' + k % 10)] = {.size = 100};
  for (const char* grown : {"f.bin.9000", "f.bin.9001", "f.bin.9002"})
    d.files[grown] = {.size = 100};
  d.files["f.bin.9003"] = {.size = 7};
  d.listable = false;
  const set_found f = find_set(split_target("f.bin"), d);
  ASSERT_FALSE(f.refused) << static_cast<int>(f.refused.what) << f.refused.name;
  ASSERT_EQ(f.set.pieces.size(), 94u);
  EXPECT_EQ(f.set.pieces.back().name, "f.bin.9003");
}

// The output's own name is refused where it is one of its pieces.
TEST(Sets, NameThatIsOneOfItsOwnPieces)
{
  struct row {
    const char* arg;
    bool piece;
  };
  for (const row r :
       {row{"MYFILE.001", true}, row{"myfile.999", true}, row{"sub/x.042", true}, row{"MYFILE.000", true},
        row{"MYFILE.0001", false}, row{"MYFILE.EXT", false}, row{".001", false}, row{"a.b.001", false}})
    EXPECT_EQ(names_a_piece(split_target(r.arg)), r.piece) << r.arg;
}

}  // namespace
