// Runs of several names, and quiet runs: the built program on real sets,
// its transcript with its tones in their places, its status, and what it
// made.

#include "join/cases.h"
#include "support/rows.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace join_cases;

namespace {

const std::string prog = TALVEN_BIN;
// The build that tells its tones on standard output, where a test can read them. The runs in these
// tests use it, so a tone too many or too few is seen as text.
const std::string traced = TALVEN_TRACED_BIN;

// Two sets and a lone file: a.bin in two pieces, b.bin in one.
const std::vector<piece> two_sets = {{"a.bin.001", 10240}, {"a.bin.002", 70}, {"b.bin.001", 90}};
// What one successful join prints, piece by piece, without the banner, the closing whistle or the
// count, which belong to the whole run. That is why rows can chain these strings in the order of
// the names. They are built while the program starts, in the order they are defined, so they must
// stay above the tables that use them.
const std::string a_joined = creating("a.bin") + reading("a.bin.001") + talvenned("a.bin.001") +
                             reading("a.bin.002") + talvenned("a.bin.002") + "Talvenning completed.\n";
const std::string b_joined =
    creating("b.bin") + reading("b.bin.001") + talvenned("b.bin.001") + "Talvenning completed.\n";
// The message names C.001, the base name in capitals, though the argument was c.bin. The tone
// comes before the text.
const std::string c_missing = "<beep>\n\nERROR: C.001 could not be found.\n";
// The @ stands for the test's directory, which is not known until the test runs. The test puts the
// path in, so an expected text cannot hold an @ of its own. The three names are listed in the
// order the program tells them.
const std::string c_looked = "talven: looked in @ for C.001, c.bin.001 and c.bin.aa\n";

// One run and all it may leave behind. An output that is not in made, or a stray file, fails the
// row, because the whole directory is listed afterwards.
struct names_row {
  const char* what;
  std::vector<std::string> args;
  std::string transcript;  // after the banner, standard error with it; tones as <beep>, <whistle>
  // 1 as soon as one name fails, even if the others were joined.
  int status;
  // The pieces stand in joining order, since the expected bytes are put together in that order.
  // Left empty, it says that no output may appear.
  std::map<std::string, std::vector<std::string>> made = {};  // each output and the pieces it holds
  // A row that joins only b.bin still has the pieces of a.bin beside it, and these must not lead
  // to an output.
  std::vector<piece> pieces = two_sets;
  // Compared after the run, so a checksum file that the program touched would fail the row.
  std::map<std::string, std::string> files = {};  // besides the pieces, kept as they are
};

// The .CRC of a set cut with base names, A.001 and A.002, naming A.JPG.
std::string crc_of_a(const std::vector<piece>& pieces)
{
  // Joined here from the same pattern calls that write the pieces to disk, so the checksum fits
  // what the program will read. The order of the pieces matters to it.
  std::string whole;
  for (const piece& p : pieces)
    whole += pattern(p.name, p.size);
  // For A.001 of 10240 bytes and A.002 of 70 the size line reads size=10310.
  return "filename=A.JPG\nsize=" + std::to_string(whole.size()) + "\ncrc32=" + crc_hex(whole) + "\n";
}
// These piece names do not hold the extension .JPG, so it can only come from the .CRC. The same
// pieces serve a row with that file and one without it.
const std::vector<piece> base_named = {{"A.001", 10240}, {"A.002", 70}, {"b.bin.001", 90}};

// The end of the transcript depends on the outcome. With several names a count is printed, and the
// whistle follows only if none failed: 2 files talvenned, then the tone, but 2 files talvenned, 1
// failed, with no tone. The count takes the singular for 1 and the plural for 0. A single name
// gets the whistle without a count.
const names_row names_rows[] = {
    {.what = "two sets, each joined in turn, the sweep once at the end",
     .args = {"a.bin", "b.bin"},
     .transcript = a_joined + b_joined + "\n2 files talvenned.\n<whistle>",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "a piece of each set, as a glob gives them",
     .args = {"a.bin.001", "b.bin.001"},
     .transcript = a_joined + b_joined + "\n2 files talvenned.\n<whistle>",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "in the order given",
     .args = {"b.bin", "a.bin"},
     .transcript = b_joined + a_joined + "\n2 files talvenned.\n<whistle>",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "one that fails stops none of the others, and the status tells",
     .args = {"a.bin", "c.bin", "b.bin"},
     .transcript = a_joined + c_missing + c_looked + b_joined + "\n2 files talvenned, 1 failed.\n",
     .status = 1,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "the last one failing",
     .args = {"a.bin", "c.bin"},
     .transcript = a_joined + c_missing + c_looked + "\n1 file talvenned, 1 failed.\n",
     .status = 1,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}}},
    {.what = "an unquoted name with spaces, a word each",
     .args = {"Holiday", "Photos", "2024.zip"},
     .transcript = "<beep>\n\nERROR: HOLIDAY.001 could not be found.\n"
                   "talven: looked in @ for HOLIDAY.001, Holiday.001 and Holiday.aa\n"
                   "<beep>\n\nERROR: PHOTOS.001 could not be found.\n"
                   "talven: looked in @ for PHOTOS.001, Photos.001 and Photos.aa\n"
                   "<beep>\n\nERROR: 2024.001 could not be found.\n"
                   "talven: looked in @ for 2024.001, 2024.zip.001 and 2024.zip.aa\n"
                   "\n0 files talvenned, 3 failed.\n",
     .status = 1},
    {.what = "a base-name piece names its set by the .CRC beside it",
     .args = {"A.001", "b.bin.001"},
     .transcript = creating("A.JPG") + reading("A.001") + talvenned("A.001") + reading("A.002") +
                   talvenned("A.002") + "A.JPG matches A.CRC.\nTalvenning completed.\n" + b_joined +
                   "\n2 files talvenned.\n<whistle>",
     .status = 0,
     .made = {{"A.JPG", {"A.001", "A.002"}}, {"b.bin", {"b.bin.001"}}},
     .pieces = base_named,
     .files = {{"A.CRC", crc_of_a({{"A.001", 10240}, {"A.002", 70}})}}},
    {.what = "a base-name piece without a .CRC is refused with what to type",
     .args = {"A.001", "b.bin.001"},
     .transcript = "\n\nERROR: INVALID FILE NAME\n<beep>"
                   "talven: A.001: a piece; name the file it was cut from, as in: talven A.EXT\n" +
                   b_joined + "\n1 file talvenned, 1 failed.\n",
     .status = 1,
     .made = {{"b.bin", {"b.bin.001"}}},
     .pieces = base_named},
    {.what = "each set held to its own .CRC, the bytes before it not counted",
     .args = {"A.001", "b.bin"},
     .transcript = creating("A.JPG") + reading("A.001") + talvenned("A.001") + reading("A.002") +
                   talvenned("A.002") + "A.JPG matches A.CRC.\nTalvenning completed.\n" + creating("b.bin") +
                   reading("b.bin.001") + talvenned("b.bin.001") +
                   "b.bin matches b.bin.crc.\nTalvenning completed.\n" + "\n2 files talvenned.\n<whistle>",
     .status = 0,
     .made = {{"A.JPG", {"A.001", "A.002"}}, {"b.bin", {"b.bin.001"}}},
     .pieces = base_named,
     .files = {{"A.CRC", crc_of_a({{"A.001", 10240}, {"A.002", 70}})},
               {"b.bin.crc", "filename=b.bin\nsize=90\ncrc32=" + crc_hex(pattern("b.bin.001", 90)) + "\n"}}},
    {.what = "one name is the run it always was, the sweep after its line",
     .args = {"b.bin"},
     .transcript = b_joined + "<whistle>",
     .status = 0,
     .made = {{"b.bin", {"b.bin.001"}}}},
};

// Holds no state: each row runs in a temporary directory of its own.
class SeveralNames : public ::testing::TestWithParam<names_row> {};

// The transcript as a run into a log shows it, with the tones the traced
// program tells in their places and standard error among the lines.
std::string transcript_of(const std::vector<std::string>& args, const temp_dir& d, int& status)
{
  run_opts o;
  // With both streams in one text, the place of an error among the lines of the joins is checked
  // too.
  o.merge_stderr = true;
  const run_result r = run(traced, args, d.path, o);
  // Handed back through the reference because the return value is the text. The caller must make
  // this call before it looks at status.
  status = r.status;
  return after_banner(condense(r.out));
}

}  // namespace

// Lays out the pieces and files, runs the program once, then checks the transcript, the status,
// the bytes of each output and finally the directory's full list.
TEST_P(SeveralNames, EachJoinedInTurn)
{
  const names_row& row = GetParam();
  temp_dir d;
  for (const piece& p : row.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  for (const auto& [name, text] : row.files)
    spill(d / name, text);
  int status = -1;
  std::string want = row.transcript;
  // The canonical path, with links resolved, is what the program is expected to print. A temporary
  // directory may be reached through a link, and its plain path would then not match.
  replace_all(want, "@", std::filesystem::canonical(d.path).string());
  EXPECT_EQ(transcript_of(row.args, d, status), want);
  EXPECT_EQ(status, row.status);
  // Gathers all the names that may be in the directory: pieces, extra files, then outputs. A name
  // in two of these groups would be listed twice and fail the last check.
  std::vector<std::string> listed;
  for (const piece& p : row.pieces)
    listed.push_back(p.name);
  for (const auto& [name, text] : row.files) {
    listed.push_back(name);
    EXPECT_EQ(slurp(d / name), text) << name << " changed";
  }
  for (const auto& [out, joined] : row.made) {
    std::string bytes;
    // The outer loop keeps the order given in made, and the inner one only finds the size of each
    // piece. For a.bin that gives 10240 + 70 = 10310 bytes.
    for (const std::string& name : joined)
      for (const piece& p : row.pieces)
        if (p.name == name)
          bytes += pattern(p.name, p.size);
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so that a mismatch does not print thousands of
    // bytes.
    EXPECT_TRUE(slurp(d / out) == bytes) << out << " is not its pieces";
    listed.push_back(out);
  }
  // Nothing else made: no output of a name that failed, no temporary left.
  std::sort(listed.begin(), listed.end());
  // Holds only while entries gives the names in the same byte order as the sort above.
  EXPECT_EQ(entries(d.path), listed);
}

INSTANTIATE_TEST_SUITE_P(Names, SeveralNames, ::testing::ValuesIn(names_rows), by_what());

namespace {

// Like names_row, but with standard error alone as the expected text, since standard output must
// be empty in every row.
struct quiet_row {
  const char* what;
  std::vector<std::string> args;
  std::string err;  // all that reaches standard error
  int status;
  std::vector<piece> pieces = two_sets;
  // Names only: the test asks whether they exist, not what they hold. In the row with an existing
  // output, b.bin was there before the run, so finding it does not mean that it was built.
  std::vector<std::string> made = {};
  std::map<std::string, std::string> files = {};
};

// A failure gives its message after talven: in place of the tone and the word ERROR, and lines
// with the cause may follow. With several names no count is printed, and the names that did not
// fail are still joined. In the row with a short piece, 10000 bytes come after 10240 while a third
// piece follows.
const quiet_row quiet_rows[] = {
    {.what = "a join that completes says nothing",
     .args = {"-q", "a.bin"},
     .err = "",
     .status = 0,
     .made = {"a.bin"}},
    {.what = "long, after the name", .args = {"b.bin", "--quiet"}, .err = "", .status = 0, .made = {"b.bin"}},
    {.what = "a set not found is one line with its cause",
     .args = {"-q", "c.bin"},
     .err = "talven: C.001 could not be found.\n" + c_looked,
     .status = 1},
    {.what = "a short piece with one after it",
     .args = {"-q", "a.bin"},
     .err = "talven: a.bin.002 is short, yet a.bin.003 follows it.\n",
     .status = 1,
     .pieces = {{"a.bin.001", 10240}, {"a.bin.002", 10000}, {"a.bin.003", 70}}},
    {.what = "an existing output, with what to type",
     .args = {"-q", "b.bin.001"},
     .err = "talven: b.bin already exists.\n"
            "talven: b.bin: not rebuilt over; to rebuild it, name it: talven b.bin\n",
     .status = 1,
     .pieces = {{"b.bin.001", 90}, {"b.bin", 5}},
     .made = {"b.bin"}},
    {.what = "a bad name, in the words of its message",
     .args = {"-q", "x/"},
     .err = "talven: INVALID FILE NAME\n",
     .status = 1},
    {.what = "a piece that does not match its checksum file",
     .args = {"-q", "b.bin"},
     .err = "talven: b.bin.001 does not match b.bin.sfv.\n",
     .status = 1,
     .files = {{"b.bin.sfv", "b.bin.001 00000000\n"}}},
    {.what = "several names, a line for the one that failed and no count",
     .args = {"-q", "a.bin", "c.bin", "b.bin"},
     .err = "talven: C.001 could not be found.\n" + c_looked,
     .status = 1,
     .made = {"a.bin", "b.bin"}},
};

class Quiet : public ::testing::TestWithParam<quiet_row> {};

}  // namespace

// Nothing on standard output, no tone: a failure is one line on standard
// error, with the causes a plain run puts there too.
TEST_P(Quiet, FailuresAloneOnStandardError)
{
  const quiet_row& row = GetParam();
  temp_dir d;
  for (const piece& p : row.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  for (const auto& [name, text] : row.files)
    spill(d / name, text);
  // Run without merging, so that each stream can be checked by itself.
  const run_result r = run(traced, row.args, d.path);
  // This covers the tones too, because the traced program writes them to this stream.
  EXPECT_EQ(r.out, "") << "the traced speaker tells every tone on standard output";
  std::string want = row.err;
  replace_all(want, "@", std::filesystem::canonical(d.path).string());
  EXPECT_EQ(r.err, want);
  EXPECT_EQ(r.status, row.status);
  for (const std::string& out : row.made)
    EXPECT_TRUE(exists(d / out)) << out;
}

INSTANTIATE_TEST_SUITE_P(Options, Quiet, ::testing::ValuesIn(quiet_rows), by_what());

namespace {

// A standard stream that is a piece of one set of the run, whichever name
// is joined while it is open; runs that must put nothing on standard output.
struct stream_row {
  const char* what;
  std::vector<std::string> args;
  std::string out_to;  // standard output appended to this file of the directory; "" a pipe
  std::string err_to;  // standard error ...
  int status;
  // False only leaves the check out. The help rows print their screen there, and the test does not
  // ask for it.
  bool out_empty;  // the pipe of standard output got nothing
};

// Where a stream is a piece, the run must fail whether that piece belongs to the first or the last
// name. With b.bin a.bin and output going to a.bin.002, the lines of b.bin would already have
// spoilt the piece before a.bin had its turn.
const stream_row stream_rows[] = {
    {.what = "standard output a piece of the first set: no later set's lines go into it",
     .args = {"a.bin", "b.bin"},
     .out_to = "a.bin.001",
     .err_to = "",
     .status = 1,
     .out_empty = true},
    {.what = "standard output a piece of the last set: no earlier set's lines go into it",
     .args = {"b.bin", "a.bin"},
     .out_to = "a.bin.002",
     .err_to = "",
     .status = 1,
     .out_empty = true},
    {.what = "quiet, standard error a piece: standard output stays empty",
     .args = {"-q", "a.bin"},
     .out_to = "",
     .err_to = "a.bin.002",
     .status = 1,
     .out_empty = true},
    {.what = "quiet help sounds no tone",
     .args = {"-q", "--help"},
     .out_to = "",
     .err_to = "",
     .status = 0,
     .out_empty = false},
    {.what = "quiet after help sounds no tone",
     .args = {"--help", "-q"},
     .out_to = "",
     .err_to = "",
     .status = 0,
     .out_empty = false},
};

class StreamsOfTheRun : public ::testing::TestWithParam<stream_row> {};

}  // namespace

// Sends the row's streams into pieces, runs the program, and then compares the pieces of both sets
// with the bytes written before. A single line that reached a piece would make it longer and fail
// the test.
TEST_P(StreamsOfTheRun, NeverAPieceNorATone)
{
  const stream_row& row = GetParam();
  temp_dir d;
  for (const piece& p : two_sets)
    spill(d / p.name, pattern(p.name, p.size));
  run_opts o;
  // Appending keeps the bytes already in the piece, so a difference found afterwards comes from
  // what was written during the run.
  o.append = true;
  // An empty name leaves the option unset, so the stream stays a pipe whose text comes back in the
  // result.
  if (!row.out_to.empty())
    o.stdout_to = d / row.out_to;
  if (!row.err_to.empty())
    o.stderr_to = d / row.err_to;
  const run_result r = run(traced, row.args, d.path, o);
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  for (const piece& p : two_sets)
    EXPECT_TRUE(slurp(d / p.name) == pattern(p.name, p.size)) << p.name << " changed";
  if (row.out_empty) {
    EXPECT_EQ(r.out, "");
  }
  // Looks for the raw mark of a tone, since the text is not condensed here. It is searched in all
  // rows, so the help screen is held to it as well.
  EXPECT_EQ(r.out.find("[sound"), std::string::npos) << "a tone: " << r.out;
}

INSTANTIATE_TEST_SUITE_P(Names, StreamsOfTheRun, ::testing::ValuesIn(stream_rows), by_what());
