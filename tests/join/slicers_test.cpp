// Sets as the slicers of today make them: split(1) with each kind of
// suffix, start and width, its growth past 89 and yz, an archiver's
// volumes past 999, a piece named as the argument, and the sets that must
// not be joined; each join compared byte for byte with its original.

#include "join/cases.h"
#include "support/rows.h"
#include "support/run.h"

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

struct slicer_case {
  std::string name;
  std::size_t size;                // of the original, f.bin
  std::vector<std::string> split;  // split(1)'s options, the prefix f.bin. after them
  std::string arg = "f.bin";
  std::string out = "f.bin";  // the file rebuilt: the argument without a piece's suffix
  std::function<void(const temp_dir&)> setup = {};
  int status = 0;
  std::string says = {};       // the last line on standard output, where it is no join
  std::string err = {};        // standard error, where it must say something ("@": the directory)
  bool keep_original = false;  // f.bin is left where it was (the pieces' source)
};

std::ostream& operator<<(std::ostream& o, const slicer_case& c) { return o << c.name; }

void rename_in(const temp_dir& d, const std::string& from, const std::string& to)
{
  ASSERT_EQ(std::rename((d / from).c_str(), (d / to).c_str()), 0) << from;
}

// The set's own checksum files, as they come with it: an .sfv of every
// piece there, and a .CRC that gives the whole's size.
void list_every_piece(const temp_dir& d)
{
  std::string sfv;
  DIR* dir = opendir(d.path.c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("f.bin.", 0) != 0)
      continue;
    const std::string bytes = slurp(d / name);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    sfv += name + " " + crc + "\n";
  }
  closedir(dir);
  spill(d / "f.bin.sfv", sfv);
}
std::function<void(const temp_dir&)> crc_of_size(std::size_t size)
{
  return [=](const temp_dir& d) {
    spill(d / "f.bin.CRC", "filename=f.bin\nsize=" + std::to_string(size) + "\n");
  };
}
// An .sfv's line for the whole, f.bin, made from the row's original.
std::string line_of_the_whole(const std::string& row, std::size_t size)
{
  const std::string whole = pattern(row, size);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size())));
  return "f.bin " + std::string(crc) + "\n";
}
std::function<void(const temp_dir&)> sum_of_the_whole(const std::string& row, std::size_t size)
{
  return [=](const temp_dir& d) { spill(d / "f.bin.sfv", line_of_the_whole(row, size)); };
}
// A file made from the whole where the set's next piece would be: split's
// 182nd lettered name is .gz.
void compressed_whole(const temp_dir& d, std::size_t size) { spill(d / "f.bin.gz", pattern("gzip", size)); }

const std::vector<slicer_case> slicer_cases = {
    {.name = "NumberedFromZeroWidthThree", .size = 5 << 20, .split = {"-b", "1M", "-d", "-a", "3"}},
    {.name = "NumberedFromOneWidthThree",
     .size = 5 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"}},
    {.name = "NumberedWidthTwo", .size = 5 << 20, .split = {"-b", "1M", "-d"}},
    {.name = "NumberedFromOneWidthTwo", .size = 5 << 20, .split = {"-b", "1M", "--numeric-suffixes=1"}},
    {.name = "NumberedWidthFour", .size = 300000, .split = {"-b", "100000", "-d", "-a", "4"}},
    {.name = "Lettered", .size = 5 << 20, .split = {"-b", "1M"}},
    {.name = "LetteredWidthFour", .size = 300000, .split = {"-b", "70000", "-a", "4"}},
    {.name = "HexadecimalFromOne",
     .size = 41 * 128 * 1024 - 5,
     .split = {"-b", "128K", "-a", "3", "--hex-suffixes=1"}},
    {.name = "HexadecimalWidthTwo", .size = 300 * 1024, .split = {"-b", "1K", "-x"}},
    // Past 89 split's names grow to 9000, past yz to zaaa, past ef to f000.
    {.name = "NumberedGrowingPast89", .size = 100 * 1024 + 7, .split = {"-b", "1K", "-d"}},
    {.name = "LetteredGrowingPastYz", .size = 700 * 64 + 3, .split = {"-b", "64"}},
    {.name = "HexadecimalGrowingPastEf", .size = 250 * 64, .split = {"-b", "64", "-x"}},
    // In even chunks the names never grow: .90 to .99.
    {.name = "HundredChunksNumbered", .size = 100 * 1000, .split = {"-n", "100", "-d"}},
    // An archiver's volumes go on from .999 to .1000.
    {.name = "ArchiverPast999",
     .size = 1002 * 512,
     .split = {"-b", "512", "-d", "-a", "4", "--numeric-suffixes=1"},
     .setup =
         [](const temp_dir& d) {
           for (int k = 1; k <= 999; ++k) {
             char from[32], to[32];
             std::snprintf(from, sizeof from, "f.bin.%04d", k);
             std::snprintf(to, sizeof to, "f.bin.%03d", k);
             rename_in(d, from, to);
           }
         }},
    // The first piece named, as a file manager's drag and drop does.
    {.name = "FirstPieceNamed",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"},
     .arg = "f.bin.001"},
    {.name = "LaterPieceNamedInAnyCase",
     .size = 3 << 20,
     .split = {"-b", "1M"},
     .arg = "F.BIN.AC",
     .out = "F.BIN"},
    {.name = "PieceNamedWithItsFileThere",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d"},
     .arg = "f.bin.00",
     .status = 1,
     .says = "ERROR: f.bin already exists.",
     .err = "talven: f.bin: not rebuilt over; to rebuild it, name it: talven f.bin\n",
     .keep_original = true},
    // A compressed copy of the whole is no piece of the set beside it.
    {.name = "CompressedCopyBesideALetteredSet",
     .size = 3 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.gz", "not a piece"); }},
    {.name = "ChecksumFileBesideALetteredSet",
     .size = 3 << 20,
     .split = {"-b", "1M", "-a", "3"},
     // A true entry: the .sfv is read as the checksum file it is, never a piece.
     .setup =
         [](const temp_dir& d) {
           const std::string whole = pattern("ChecksumFileBesideALetteredSet", 3 << 20);
           char crc[9];
           std::snprintf(
               crc, sizeof crc, "%08lx",
               crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size())));
           spill(d / "f.bin.sfv", "f.bin " + std::string(crc) + "\n");
         }},
    // A set's own last piece may carry such a name: split's 182nd lettered
    // piece is .gz, its 624th .xz, its 471st of width 3 .asc. The set's
    // checksum file tells it is one.
    {.name = "LetteredSetWhoseLastPieceIsGz",
     .size = 182 * 10 - 3,
     .split = {"-b", "10"},
     .setup = list_every_piece},
    {.name = "EvenChunksWhoseLastPieceIsGz",
     .size = 1820,
     .split = {"-n", "182"},
     .setup = crc_of_size(1820)},
    {.name = "LetteredSetWhoseLastPieceIsXz",
     .size = 624 * 3,
     .split = {"-b", "3"},
     .setup = sum_of_the_whole("LetteredSetWhoseLastPieceIsXz", 624 * 3)},
    {.name = "LetteredWidthThreeWhoseLastPieceIsAsc",
     .size = 471 * 2,
     .split = {"-b", "2", "-a", "3"},
     .setup = crc_of_size(471 * 2)},
    // A file made from the whole where the set's next piece would be
    // (181 full pieces, aa to gy, then f.bin.gz): the checksum files beside
    // the set tell which it is; where none does, nothing is guessed.
    {.name = "CompressedWholeWhereTheNextPieceWouldBe",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup = [](const temp_dir& d) { compressed_whole(d, 600); },
     .status = 1,
     .says = "ERROR: f.bin.gz may be the last piece of f.bin, or a file made from it.",
     .err = "talven: f.bin.gz: move it away if it is no piece of the set; if it is its last piece, put the "
            "set's checksum file (a .CRC, or a list of the pieces' sums) beside it\n"},
    {.name = "CompressedWholeLargerThanAPiece",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup = [](const temp_dir& d) { compressed_whole(d, 1001); }},
    {.name = "CompressedWholeBesideTheSetsCrc",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           crc_of_size(181 * 1000)(d);
           compressed_whole(d, 600);
         }},
    {.name = "CompressedWholeBesideTheWholesSum",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           sum_of_the_whole("CompressedWholeBesideTheWholesSum", 181 * 1000)(d);
           compressed_whole(d, 600);
         }},
    // A list made of every name there, the compressed file's too, and of
    // the whole: the whole's sum tells.
    {.name = "CompressedWholeInAListOfEveryNameAndOfTheWhole",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           compressed_whole(d, 600);
           list_every_piece(d);
           spill(d / "f.bin.sfv",
                 slurp(d / "f.bin.sfv") +
                     line_of_the_whole("CompressedWholeInAListOfEveryNameAndOfTheWhole", 181 * 1000));
         }},
    {.name = "CompressedWholeBesideAWrongSumOfTheWhole",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           spill(d / "f.bin.sfv", "f.bin 00000000\n");
           compressed_whole(d, 600);
         },
     .status = 1,
     .says = "ERROR: f.bin does not match f.bin.sfv."},
    {.name = "CompressedWholeBesideTheSetsListOfPieces",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           list_every_piece(d);
           compressed_whole(d, 600);
         }},
    // A list of the compressed file alone, as a release lists its .gz:
    // it tells nothing of the set.
    {.name = "CompressedWholeListedAlone",
     .size = 181 * 1000,
     .split = {"-b", "1000"},
     .setup =
         [](const temp_dir& d) {
           compressed_whole(d, 600);
           const std::string gz = slurp(d / "f.bin.gz");
           char crc[9];
           std::snprintf(crc, sizeof crc, "%08lx",
                         crc32(0, reinterpret_cast<const Bytef*>(gz.data()), static_cast<uInt>(gz.size())));
           spill(d / "f.bin.sfv", "f.bin.gz " + std::string(crc) + "\n");
         },
     .status = 1,
     .says = "ERROR: f.bin.gz may be the last piece of f.bin, or a file made from it.",
     .err = "talven: f.bin.gz: move it away if it is no piece of the set; if it is its last piece, put the "
            "set's checksum file (a .CRC, or a list of the pieces' sums) beside it\n"},
    // Notes beside the set, named past its end, move no end: .asc is
    // still where the next piece would be, and nothing tells it.
    {.name = "NotesBesideASetWhoseLastPieceMayBeASignature",
     .size = 471 * 2,
     .split = {"-b", "2", "-a", "3"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.txt", "notes"); },
     .status = 1,
     .says = "ERROR: f.bin.asc may be the last piece of f.bin, or a file made from it."},
    {.name = "NotesBesideASetWhoseLastPieceIsASignatureName",
     .size = 471 * 2,
     .split = {"-b", "2", "-a", "3"},
     .setup =
         [](const temp_dir& d) {
           crc_of_size(471 * 2)(d);
           spill(d / "f.bin.txt", "notes");
         }},
    // A set numbered from 0 without its first piece: split's names that
    // grew past 89 show where it began.
    {.name = "NumberedFromZeroWithoutItsFirstPiece",
     .size = 100 * 1024 + 7,
     .split = {"-b", "1K", "-d"},
     .setup = [](const temp_dir& d) { std::remove((d / "f.bin.00").c_str()); },
     .status = 1,
     .says = "ERROR: f.bin.00 could not be found.",
     .err = "talven: missing: 00\n"},
    // b2sum's checksum file mixes a digit and a letter of hex: still no
    // piece, and the set beside it no hexadecimal one.
    {.name = "B2ChecksumFileBesideANumberedSet",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.b2", "0000  f.bin\n"); }},
    {.name = "B2ChecksumFileBesideALetteredSet",
     .size = 3 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.b2", "0000  f.bin\n"); }},
    // Even chunks: the remainder is in the last piece, empty pieces after it.
    {.name = "SevenChunksOfThreeBytes", .size = 3, .split = {"-n", "7"}},
    {.name = "FiveChunksOfThreeBytes", .size = 3, .split = {"-n", "5", "-d"}},
    {.name = "FiveChunksOfThirteenBytes", .size = 13, .split = {"-n", "5"}},
    // Cut at a whole number of blocks, a set still has one size.
    {.name = "EmptyMiddlePieceOfA1000KSet",
     .size = 5 << 20,
     .split = {"-b", "1000K", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup = [](const temp_dir& d) { truncate((d / "f.bin.002").c_str(), 0); },
     .status = 1,
     .says = "ERROR: f.bin.002 is short, yet f.bin.003 follows it."},
    {.name = "PieceOfA1000KSetCutAtABlockBoundary",
     .size = 5 << 20,
     .split = {"-b", "1000K", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup = [](const temp_dir& d) { truncate((d / "f.bin.003").c_str(), 51200); },
     .status = 1,
     .says = "ERROR: f.bin.003 is short, yet f.bin.004 follows it."},
    {.name = "PieceOfA1000KSetDoubled",
     .size = 5 << 20,
     .split = {"-b", "1000K", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup =
         [](const temp_dir& d) { spill(d / "f.bin.002", slurp(d / "f.bin.002") + slurp(d / "f.bin.002")); },
     .status = 1,
     .says = "ERROR: f.bin.002 is longer than the other pieces."},
    // Empty pieces before one that holds something are short, however
    // few the pieces: the last is not blamed for them.
    {.name = "EmptyFirstPieceOfTwo",
     .size = 2000,
     .split = {"-b", "1000"},
     .setup = [](const temp_dir& d) { truncate((d / "f.bin.aa").c_str(), 0); },
     .status = 1,
     .says = "ERROR: f.bin.aa is short, yet f.bin.ab follows it."},
    {.name = "TwoEmptyPiecesBeforeTheLast",
     .size = 2500,
     .split = {"-b", "1000", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup =
         [](const temp_dir& d) {
           truncate((d / "f.bin.001").c_str(), 0);
           truncate((d / "f.bin.002").c_str(), 0);
         },
     .status = 1,
     .says = "ERROR: f.bin.001 is short, yet f.bin.002 follows it."},
    {.name = "CutByLinesNotBytes",
     .size = 200000,
     .split = {"-l", "40"},
     .status = 1,
     .says = "ERROR: The pieces of f.bin vary in size: it was not cut by bytes."},
    // Sets left to cat: one-letter suffixes would take in x.c, x.h and
    // x.a, unpadded numbers a rotated log's messages.1, messages.2; a
    // suffix after the number is no piece's. Refused before anything is
    // touched, as no set.
    {.name = "OneLetterSuffixesLeftToCat",
     .size = 5000,
     .split = {"-b", "1000", "-a", "1"},
     .status = 1,
     .says = "ERROR: F.001 could not be found.",
     .err = join_cases::looked_in("@", "F.001, f.bin.001 and f.bin.aa")},
    {.name = "OneDigitSuffixesLeftToCat",
     .size = 5000,
     .split = {"-b", "1000", "-d", "-a", "1"},
     .status = 1,
     .says = "ERROR: F.001 could not be found.",
     .err = join_cases::looked_in("@", "F.001, f.bin.001 and f.bin.aa")},
    {.name = "UnpaddedNumbersLeftToCat",
     .size = 12000,
     .split = {"-b", "1000", "--numeric-suffixes=1"},
     .setup =
         [](const temp_dir& d) {
           for (int k = 1; k <= 9; ++k)
             rename_in(d, "f.bin.0" + std::to_string(k), "f.bin." + std::to_string(k));
         },
     .status = 1,
     .says = "ERROR: F.001 could not be found.",
     .err = join_cases::looked_in("@", "F.001, f.bin.001 and f.bin.aa")},
    {.name = "AdditionalSuffixLeftToCat",
     .size = 5000,
     .split = {"-b", "1000", "-d", "--additional-suffix=.dat"},
     .status = 1,
     .says = "ERROR: F.001 could not be found.",
     .err = join_cases::looked_in("@", "F.001, f.bin.001 and f.bin.aa")},
    // What must not be guessed.
    {.name = "StrayBaseNamePieceBesideTheVolumes",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup = [](const temp_dir& d) { spill(d / "F.001", "stray"); },
     .status = 1,
     .says = "ERROR: More than one set answers to f.bin: F.001, f.bin.001."},
    {.name = "StrayBaseNamePieceAndAVolumeNamed",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"},
     .arg = "f.bin.001",
     .setup = [](const temp_dir& d) { spill(d / "F.001", "stray"); }},
    {.name = "TwoWidthsAnswer",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.01", "another set"); },
     .status = 1,
     .says = "ERROR: More than one set answers to f.bin: f.bin.01, f.bin.001."},
    {.name = "PieceOfOneSetAndNameOfAnother",
     .size = 3 << 20,
     .split = {"-b", "1M", "-d", "-a", "3", "--numeric-suffixes=1"},
     .arg = "f.bin.001",
     .setup = [](const temp_dir& d) { spill(d / "f.bin.001.001", "a set of its own"); },
     .status = 1,
     .says = "ERROR: More than one set answers to f.bin.001: f.bin.001, f.bin.001.001."},
    {.name = "TwoNamesForOnePiece",
     .size = 100 * 1024,
     .split = {"-b", "1K", "-d"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.90", "old"); },
     .status = 1,
     .says = "ERROR: f.bin.90 and f.bin.9000 are names of one piece."},
    // Two files that both fold to one piece's name: neither may be taken
    // silently, or a piece of another set is joined in.
    {.name = "OnePieceInTwoCasesOfItsSuffix",
     .size = 3 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { spill(d / "f.bin.AB", pattern("another", 1 << 20)); },
     .status = 1,
     .says = "ERROR: f.bin.AB and f.bin.ab are names of one piece."},
    {.name = "OnePieceInTwoCasesOfItsName",
     .size = 3 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { spill(d / "F.BIN.ab", pattern("another", 1 << 20)); },
     .status = 1,
     .says = "ERROR: F.BIN.ab and f.bin.ab are names of one piece."},
    {.name = "LetteredSetWithoutItsFirstPiece",
     .size = 5 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { std::remove((d / "f.bin.aa").c_str()); },
     .status = 1,
     .says = "ERROR: f.bin.aa could not be found.",
     .err = "talven: missing: aa\n"},
    {.name = "GapInALetteredSet",
     .size = 5 << 20,
     .split = {"-b", "1M"},
     .setup = [](const temp_dir& d) { std::remove((d / "f.bin.ac").c_str()); },
     .status = 1,
     .says = "ERROR: f.bin.ac could not be found."},
};

class Slicers : public ::testing::TestWithParam<slicer_case> {};

TEST_P(Slicers, JoinedWholeOrRefused)
{
  const slicer_case& c = GetParam();
  temp_dir d;
  const std::string original = pattern(c.name, c.size);
  spill(d / "f.bin", original);
  std::vector<std::string> args = c.split;
  args.insert(args.begin(), "split");
  args.push_back("f.bin");
  args.push_back("f.bin.");
  std::string cmd = "cd '" + d.path + "' &&";
  for (const std::string& a : args)
    cmd += " '" + a + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  if (!c.keep_original) {
    ASSERT_EQ(std::remove((d / "f.bin").c_str()), 0);
  }
  if (c.setup)
    c.setup(d);

  const run_result r = run(TALVEN_BIN, {c.arg}, d.path);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.status == 0) {
    EXPECT_TRUE(slurp(d / c.out) == original) << c.out << " is not the original";
    EXPECT_TRUE(r.out.ends_with("Talvenning completed.\n")) << r.out;
    EXPECT_EQ(r.err, "");
    return;
  }
  const std::string& out = r.out;
  EXPECT_TRUE(out.ends_with(c.says + "\n")) << out;
  EXPECT_EQ(out.find("Creating"), std::string::npos) << "refused before the output is touched";
  if (c.keep_original) {
    EXPECT_TRUE(slurp(d / "f.bin") == original) << "f.bin changed";
  } else {
    EXPECT_FALSE(exists(d / "f.bin"));
  }
  if (!c.err.empty()) {
    // "@" stands for the directory the program ran in.
    std::string err = c.err;
    join_cases::replace_all(err, "@", std::filesystem::canonical(d.path).string());
    EXPECT_EQ(r.err, err);
  }
}

INSTANTIATE_TEST_SUITE_P(Split, Slicers, ::testing::ValuesIn(slicer_cases),
                         [](const auto& named) { return named.param.name; });

// Names written decomposed, as macOS writes them, name the set of the
// name written composed.
TEST(Slicers, SetNamedOnMacOs)
{
  temp_dir d;
  const std::string original = pattern("mac", 50000);
  spill(d / "e\xcc\x81te\xcc\x81.mkv", original);
  ASSERT_EQ(std::system(("cd '" + d.path +
                         "' && split -b 20000 -d -a 3 --numeric-suffixes=1 "
                         "'e\xcc\x81te\xcc\x81.mkv' 'e\xcc\x81te\xcc\x81.mkv.' && rm "
                         "'e\xcc\x81te\xcc\x81.mkv'")
                            .c_str()),
            0);
  const run_result r = run(TALVEN_BIN, {"\xc3\xa9t\xc3\xa9.mkv"}, d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "\xc3\xa9t\xc3\xa9.mkv") == original);
}

struct long_name_row {
  const char* what;
  std::string arg;
};

const long_name_row long_name_rows[] = {
    {.what = "by its name", .arg = "my_disk_image"},
    {.what = "by its piece", .arg = "my_disk_image.000"},
};

class LongNameWithoutADotWidthThree : public ::testing::TestWithParam<long_name_row> {};

// A name of more than 12 characters without a dot: its set of width 3 is
// a whole-name set, joined by the name or by a piece of it.
TEST_P(LongNameWithoutADotWidthThree, Row)
{
  const std::string name = "my_disk_image";
  temp_dir d;
  const std::string original = pattern("long", 2500);
  spill(d / name, original);
  ASSERT_EQ(
      std::system(
          ("cd '" + d.path + "' && split -b 1000 -d -a 3 " + name + " " + name + ". && rm " + name).c_str()),
      0);
  const run_result r = run(TALVEN_BIN, {GetParam().arg}, d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / name) == original);
}

INSTANTIATE_TEST_SUITE_P(Slicers, LongNameWithoutADotWidthThree, ::testing::ValuesIn(long_name_rows),
                         by_what());

struct other_set_row {
  const char* what;
  bool hard;  // else a symbolic link
};

const other_set_row other_set_rows[] = {
    {.what = "hard link", .hard = true},
    {.what = "symbolic link", .hard = false},
};

class OutputThatLeadsToAPieceOfAnotherSet : public ::testing::TestWithParam<other_set_row> {};

// The output a link to a piece of another set in the directory: that
// piece is never opened as the output, so never emptied or written.
TEST_P(OutputThatLeadsToAPieceOfAnotherSet, Row)
{
  const bool hard = GetParam().hard;
  temp_dir d;
  const std::string original = pattern("f", 2500), other = pattern("g", 2500);
  spill(d / "f.bin", original);
  spill(d / "g.bin", other);
  ASSERT_EQ(std::system(("cd '" + d.path +
                         "' && split -b 1000 f.bin f.bin. && split -b 700 g.bin g.bin. && rm f.bin g.bin")
                            .c_str()),
            0);
  const std::string piece = slurp(d / "g.bin.ab");
  ASSERT_EQ(hard ? link((d / "g.bin.ab").c_str(), (d / "f.bin").c_str())
                 : symlink("g.bin.ab", (d / "f.bin").c_str()),
            0);
  const run_result r = run(TALVEN_BIN, {"f.bin"}, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "g.bin.ab") == piece) << "g.bin.ab, a piece of g.bin, was written";
}

INSTANTIATE_TEST_SUITE_P(Slicers, OutputThatLeadsToAPieceOfAnotherSet, ::testing::ValuesIn(other_set_rows),
                         by_what());

}  // namespace
