// talven.exe under wine: the rows of the join's table marked for both
// systems (tests/join/cases.h), and the outcomes of Windows' own names
// (backslashes, drive prefixes, letter case ignored), CR LF in
// redirected output, a piece above 4 GiB, the help screen's key wait in a
// console, and the tones on a sound card of the test's own. One process
// runs them all, with one wine server.

#include "join/after_join.h"
#include "join/cases.h"
#include "join/output_rows.h"
#include "support/pcm.h"
#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string exe = TALVEN_WINDOWS_EXE;
const std::string prefix = TALVEN_WINEPREFIX;
const std::string wine = "/usr/lib/wine/wine64";
const std::string wineserver = "/usr/lib/wine/wineserver";

// Quiet, without X, without a debugger to print a crash onto stdout.
const std::vector<std::string> wine_env = {
    "WINEPREFIX=" + prefix, "WINEDEBUG=-all",
    "DISPLAY=", "WINEDLLOVERRIDES=winealsa.drv,winepulse.drv=d;winedbg.exe=d;mscoree,mshtml="};

std::string env_line()
{
  std::string s;
  for (const std::string& e : wine_env)
    s += e.substr(0, e.find('=') + 1) + "'" + e.substr(e.find('=') + 1) + "' ";
  return s;
}

std::string crlf(const std::string& s)
{
  std::string r;
  for (char c : s) {
    if (c == '\n')
      r += '\r';
    r += c;
  }
  return r;
}

// A folder as wine names it: on its drive Z:, with backslashes.
std::string wine_name(const std::string& path)
{
  std::string name = "Z:" + std::filesystem::canonical(path).string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

run_result talven(const std::vector<std::string>& args, const std::string& cwd)
{
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  return run(exe, args, cwd, o);
}

// The wine server, once for the whole run, its descriptors closed so that
// no test waits for its output to end.
class wine_server : public ::testing::Environment {
public:
  void SetUp() override
  {
    // The server wants its prefix to be there; the first program fills it in.
    const std::string start = "mkdir -p '" + prefix + "' && " + env_line() + wineserver +
                              " -p </dev/null >/dev/null 2>&1 && " + env_line() + wine +
                              " cmd /c exit </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(start.c_str()), 0) << "wine would not start";
    // A new prefix may still be settling after its first program: the tests
    // start once the program under test runs through to its end.
    run_result ready;
    for (int tries = 0; tries < 5 && ready.status != 0; ++tries)
      ready = talven({"--version"}, prefix);
    ASSERT_EQ(ready.status, 0) << "talven.exe would not run under wine: " << ready.err;
  }
  void TearDown() override
  {
    [[maybe_unused]] const int r = std::system((env_line() + wineserver + " -k").c_str());
  }
};
const auto* server = ::testing::AddGlobalTestEnvironment(new wine_server);

// The transcript's lines, as the Linux tables have them.
using join_cases::creating;
using join_cases::reading;
using join_cases::talvenned;
const std::string done = "Talvenning completed.\n";

struct piece {
  std::string name;
  std::size_t size;
};

struct win_case {
  const char* name;
  std::vector<piece> pieces;
  std::string arg;
  std::string transcript;  // after the banner, with \n for CR LF
  int status;
  std::string out;                       // the output as it is on disk
  std::vector<std::string> joined = {};  // pieces the output holds
};

const std::string ext = "MYFILE.EXT";

const std::vector<win_case> cases = {
    // Letter case is ignored: a piece is opened and named as it was found.
    {"LowerCasePieces",
     {{"myfile.001", 10240}, {"myfile.002", 700}},
     "MYFILE.EXT",
     creating("MYFILE.EXT") + reading("myfile.001") + talvenned("myfile.001") + reading("myfile.002") +
         talvenned("myfile.002") + done,
     0,
     "MYFILE.EXT",
     {"myfile.001", "myfile.002"}},
    // A letter Windows folds otherwise than the case table: the dotted I.
    {"DottedCapitalIFoundByItsOwnName",
     {{"\xc4\xb0X.001", 10240}, {"\xc4\xb0X.002", 70}},
     "ix.bin",
     creating("ix.bin") + reading("\xc4\xb0X.001") + talvenned("\xc4\xb0X.001") + reading("\xc4\xb0X.002") +
         talvenned("\xc4\xb0X.002") + done,
     0,
     "ix.bin",
     {"\xc4\xb0X.001", "\xc4\xb0X.002"}},
    // Windows drops a trailing dot: the set is the name's as the file is kept.
    {"TrailingDotOfAWholeName",
     {{"movie.mkv.001", 600}},
     "movie.mkv.",
     creating("movie.mkv.") + reading("movie.mkv.001") + talvenned("movie.mkv.001") + done,
     0,
     "movie.mkv",
     {"movie.mkv.001"}},
    // A piece named with a trailing dot or space is that piece, as
    // Windows opens it: its set is joined into the file it was cut from.
    {"NamedPieceWithATrailingDot",
     {{"movie.mkv.001", 10240}, {"movie.mkv.002", 600}},
     "movie.mkv.001.",
     creating("movie.mkv") + reading("movie.mkv.001") + talvenned("movie.mkv.001") +
         reading("movie.mkv.002") + talvenned("movie.mkv.002") + done,
     0,
     "movie.mkv",
     {"movie.mkv.001", "movie.mkv.002"}},
    {"NamedPieceWithATrailingSpace",
     {{"movie.mkv.001", 10240}, {"movie.mkv.002", 600}},
     "movie.mkv.001 ",
     creating("movie.mkv") + reading("movie.mkv.001") + talvenned("movie.mkv.001") +
         reading("movie.mkv.002") + talvenned("movie.mkv.002") + done,
     0,
     "movie.mkv",
     {"movie.mkv.001", "movie.mkv.002"}},
    // f.bin.001. is f.bin.001, a piece of f.bin: never the output of
    // f.bin.001.001 and the pieces after it.
    {"TrailingDotReachesAPieceOfAnotherSet",
     {{"f.bin.001", 10240}, {"f.bin.002", 500}, {"f.bin.001.001", 10240}, {"f.bin.001.002", 300}},
     "f.bin.001.",
     "\n\nERROR: More than one set answers to f.bin.001.: f.bin.001, f.bin.001.001.\n",
     1,
     ""},
    // After \\?\ a trailing dot or space would be kept, and the file made
    // under a name most programs can neither open nor remove ("@" is the
    // test's folder as wine names it).
    {"LongPathEndingInADot",
     {{"new.001", 300}},
     "\\\\?\\@\\new.bin.",
     "\n\nERROR: INVALID FILE NAME\n",
     1,
     ""},
    {"LongPathEndingInASpace",
     {{"new.001", 300}},
     "\\\\?\\@\\new.bin ",
     "\n\nERROR: INVALID FILE NAME\n",
     1,
     ""},
    // A colon after the folder names a file's stream: no file to rebuild.
    {"StreamOfAFile", {{"F.001", 300}}, "F.EXT:data", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    {"BackslashDirectory",
     {{"SUB/F.001", 300}},
     "SUB\\F.EXT",
     creating("SUB\\F.EXT") + reading("SUB\\F.001") + talvenned("SUB\\F.001") + done,
     0,
     "SUB/F.EXT",
     {"SUB/F.001"}},
    {"SlashDirectory",
     {{"SUB/F.001", 300}},
     "SUB/f.ext",
     creating("SUB/f.ext") + reading("SUB/F.001") + talvenned("SUB/F.001") + done,
     0,
     "SUB/f.ext",
     {"SUB/F.001"}},
    {"DrivePrefix",
     {{"F.001", 300}},
     "Z:F.EXT",
     creating("Z:F.EXT") + reading("Z:F.001") + talvenned("Z:F.001") + done,
     0,
     "F.EXT",
     {"F.001"}},
    {"TwelveCharactersInUtf8",
     {{"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
       "AB.001",
       50}},
     "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
     "ab.txt",
     creating("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
              "ab.txt") +
         reading("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                 "AB.001") +
         talvenned("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                   "AB.001") +
         done,
     0,
     "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
     "ab.txt",
     {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
      "AB.001"}},
    {"OutputNamedAsPiece", {{"MYFILE.001", 100}}, "myfile.001", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    // The whole set is looked at before the output is touched.
    {"DirectoryAsPiece",
     {{"MYFILE.001", 10240}, {"MYFILE.002/x", 1}},
     ext,
     "\n\nERROR: MYFILE.002 is not a file.\n",
     1,
     ""},
    {"GapInTheSet",
     {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"myfile.004", 10}},
     ext,
     "\n\nERROR: MYFILE.003 could not be found.\n",
     1,
     ""},
    // The limit is the name's own; a name needs a last component and
    // characters Windows allows.
    {"LongDirectoryInFront",
     {{"A LONG DIRECTORY NAME/ABCDEFGH.001", 300}},
     "A LONG DIRECTORY NAME\\abcdefgh.ext",
     creating("A LONG DIRECTORY NAME\\abcdefgh.ext") + reading("A LONG DIRECTORY NAME\\ABCDEFGH.001") +
         talvenned("A LONG DIRECTORY NAME\\ABCDEFGH.001") + done,
     0,
     "A LONG DIRECTORY NAME/abcdefgh.ext",
     {"A LONG DIRECTORY NAME/ABCDEFGH.001"}},
    {"DirectoryAlone", {{"SUB/SUB.001", 300}}, "SUB\\", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    {"DriveAlone", {{"F.001", 300}}, "Z:", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    {"WildcardInName", {{"F.001", 300}}, "F*.EXT", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    {"PipeInName", {{"F.001", 300}}, "F|G.EXT", "\n\nERROR: INVALID FILE NAME\n", 1, ""},
    {"AccentedLettersInAnyCase",
     {{"\xc3\x89T\xc3\x89.001", 300}},
     "\xc3\xa9t\xc3\xa9.txt",
     creating("\xc3\xa9t\xc3\xa9.txt") + reading("\xc3\x89T\xc3\x89.001") +
         talvenned("\xc3\x89T\xc3\x89.001") + done,
     0,
     "\xc3\xa9t\xc3\xa9.txt",
     {"\xc3\x89T\xc3\x89.001"}},
    // Names composed and folded by the program's own tables, not Windows'.
    {"DecomposedPiecesFoundByTheComposedName",
     {{"e\xcc\x81t\xc3\xa9.001", 300}},
     "\xc3\xa9t\xc3\xa9.txt",
     creating("\xc3\xa9t\xc3\xa9.txt") + reading("e\xcc\x81t\xc3\xa9.001") +
         talvenned("e\xcc\x81t\xc3\xa9.001") + done,
     0,
     "\xc3\xa9t\xc3\xa9.txt",
     {"e\xcc\x81t\xc3\xa9.001"}},
    {"KelvinSignPiecesFoundByK",
     {{"\xe2\x84\xaa"
       "ELVIN.001",
       300}},
     "kelvin.txt",
     creating("kelvin.txt") +
         reading("\xe2\x84\xaa"
                 "ELVIN.001") +
         talvenned("\xe2\x84\xaa"
                   "ELVIN.001") +
         done,
     0,
     "kelvin.txt",
     {"\xe2\x84\xaa"
      "ELVIN.001"}},
    // Windows' own case mapping leaves the final sigma as it is.
    {"FinalSigmaPiecesFoundBySigma",
     {{"\xcf\x82"
       "X.001",
       300}},
     "\xce\xa3"
     "x.txt",
     creating("\xce\xa3"
              "x.txt") +
         reading("\xcf\x82"
                 "X.001") +
         talvenned("\xcf\x82"
                   "X.001") +
         done,
     0,
     "\xce\xa3"
     "x.txt",
     {"\xcf\x82"
      "X.001"}},
    {"DeseretPiecesFoundInTheOtherCase",
     {{"\xf0\x90\x90\x80"
       "D.001",
       300}},
     "\xf0\x90\x90\xa8"
     "d.txt",
     creating("\xf0\x90\x90\xa8"
              "d.txt") +
         reading("\xf0\x90\x90\x80"
                 "D.001") +
         talvenned("\xf0\x90\x90\x80"
                   "D.001") +
         done,
     0,
     "\xf0\x90\x90\xa8"
     "d.txt",
     {"\xf0\x90\x90\x80"
      "D.001"}},
};

void PrintTo(const win_case& c, std::ostream* os) { *os << c.name; }

class Windows : public ::testing::TestWithParam<win_case> {};

TEST_P(Windows, Outcome)
{
  const win_case& c = GetParam();
  temp_dir d;
  for (const piece& p : c.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  std::string arg = c.arg;
  join_cases::replace_all(arg, "@", wine_name(d.path));
  const run_result r = talven({arg}, d.path);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_EQ(after_banner(r.out), crlf(c.transcript));
  EXPECT_EQ(r.out.find("\r\r"), std::string::npos);
  // Nothing was created where the outcome comes before the output.
  if (c.out.empty() && c.status != 0) {
    std::set<std::string> made;
    for (const piece& p : c.pieces)
      made.insert(p.name.substr(0, p.name.find('/')));
    for (const auto& e : std::filesystem::directory_iterator(d.path))
      EXPECT_TRUE(made.count(e.path().filename().string())) << e.path().filename() << " created";
  }
  if (!c.out.empty()) {
    std::string want;
    for (const std::string& n : c.joined)
      for (const piece& p : c.pieces)
        if (p.name == n)
          want += pattern(p.name, p.size);
    EXPECT_TRUE(slurp(d / c.out) == want) << "output bytes differ";
  }
  for (const piece& p : c.pieces)
    EXPECT_TRUE(slurp(d / p.name) == pattern(p.name, p.size)) << p.name << " changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, Windows, ::testing::ValuesIn(cases),
                         [](const auto& named) { return std::string(named.param.name); });

}  // namespace

namespace {

// Several names, quiet runs and command lines that cannot be taken, as
// the Linux tables have them, under wine.
struct win_names_row {
  const char* what;
  std::vector<std::string> args;
  std::vector<piece> pieces;
  std::string transcript;  // after the banner, \n for CR LF; "" with nothing on standard output
  std::string err;         // standard error, \n for CR LF
  int status;
  std::map<std::string, std::vector<std::string>> made = {};
};

const std::vector<piece> win_sets = {{"a.bin.001", 10240}, {"a.bin.002", 70}, {"b.bin.001", 90}};
const std::string win_a = creating("a.bin") + reading("a.bin.001") + talvenned("a.bin.001") +
                          reading("a.bin.002") + talvenned("a.bin.002") + done;
const std::string win_b = creating("b.bin") + reading("b.bin.001") + talvenned("b.bin.001") + done;

const win_names_row win_names_rows[] = {
    {.what = "two sets in turn, as files dropped on it",
     .args = {"a.bin", "b.bin"},
     .pieces = win_sets,
     .transcript = win_a + win_b + "\n2 files talvenned.\n",
     .err = "",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "a piece of each set",
     .args = {"b.bin.001", "a.bin.001"},
     .pieces = win_sets,
     .transcript = win_b + win_a + "\n2 files talvenned.\n",
     .err = "",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "a wildcard cmd hands over as typed, expanded",
     .args = {"*.001"},
     .pieces = win_sets,
     .transcript = win_a + win_b + "\n2 files talvenned.\n",
     .err = "",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "one that fails, the others joined",
     .args = {"a.bin", "-q", "b.bin"},
     .pieces = {{"a.bin.001", 10240}, {"a.bin.002", 10000}, {"a.bin.003", 70}, {"b.bin.001", 90}},
     .transcript = "",
     .err = "talven: a.bin.002 is short, yet a.bin.003 follows it.\n",
     .status = 1,
     .made = {{"b.bin", {"b.bin.001"}}}},
    {.what = "quiet, all joined",
     .args = {"--quiet", "a.bin", "b.bin"},
     .pieces = win_sets,
     .transcript = "",
     .err = "",
     .status = 0,
     .made = {{"a.bin", {"a.bin.001", "a.bin.002"}}, {"b.bin", {"b.bin.001"}}}},
    {.what = "one output file for two names",
     .args = {"-o", "y.bin", "a.bin", "b.bin"},
     .pieces = win_sets,
     .transcript = "",
     .err = "talven: --output y.bin names one file, and 2 names are given; name a directory\n"
            "Try 'talven --help'.\n",
     .status = 2},
};

class WindowsNames : public ::testing::TestWithParam<win_names_row> {};

}  // namespace

TEST_P(WindowsNames, AsOnLinux)
{
  const win_names_row& row = GetParam();
  temp_dir d;
  for (const piece& p : row.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  const run_result r = talven(row.args, d.path);
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  if (row.transcript.empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(after_banner(r.out), crlf(row.transcript));
  }
  EXPECT_EQ(r.err, crlf(row.err));
  std::set<std::string> listed;
  for (const piece& p : row.pieces)
    listed.insert(p.name);
  for (const auto& [out, joined] : row.made) {
    std::string bytes;
    for (const std::string& n : joined)
      for (const piece& p : row.pieces)
        if (p.name == n)
          bytes += pattern(p.name, p.size);
    EXPECT_TRUE(slurp(d / out) == bytes) << out;
    listed.insert(out);
  }
  std::set<std::string> there;
  for (const auto& e : std::filesystem::directory_iterator(d.path))
    there.insert(e.path().filename().string());
  EXPECT_EQ(there, listed);
}

INSTANTIATE_TEST_SUITE_P(WindowsScreens, WindowsNames, ::testing::ValuesIn(win_names_rows), by_what());

namespace {

struct win_help_row {
  const char* what;
  std::vector<std::string> args;
  bool lists_options;  // the forms and options after the box
};

const win_help_row win_help_rows[] = {
    {.what = "no argument", .args = {}, .lists_options = false},
    {.what = "--help", .args = {"--help"}, .lists_options = true},
    {.what = "-h", .args = {"-h"}, .lists_options = true},
    {.what = "/? of DOS", .args = {"/?"}, .lists_options = false},
    {.what = "/HELP in capitals", .args = {"/HELP"}, .lists_options = false},
};

class WindowsHelp : public ::testing::TestWithParam<win_help_row> {};

}  // namespace

TEST_P(WindowsHelp, RedirectedIsTheBoxInUtf8WithCrLf)
{
  temp_dir d;
  const win_help_row& row = GetParam();
  const run_result r = talven(row.args, d.path);
  SCOPED_TRACE("standard error: " + r.err);
  EXPECT_EQ(r.status, 0);
  std::string box;
  for (const std::string& l : help_screen(HELP_SCREEN))
    box += l + "\r\n";
  ASSERT_GT(box.size(), 22u * 75) << "no help screen to compare with";
  const std::size_t at = r.out.find(box);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string after = r.out.substr(at + box.size());
  EXPECT_EQ(after.find("-o, --output=PATH") != std::string::npos, row.lists_options) << after;
  EXPECT_EQ(after.find("--remove-pieces") != std::string::npos, row.lists_options) << after;
  if (row.lists_options) {
    EXPECT_TRUE(after.ends_with("cannot take.\r\n")) << after;
  }
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(WindowsScreens, WindowsHelp, ::testing::ValuesIn(win_help_rows), by_what());

TEST(WindowsScreens, RedirectedVersion)
{
  temp_dir d;
  const run_result v = talven({"--version"}, d.path);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(after_banner(v.out), "");
  EXPECT_EQ(v.out.rfind("\xe2\x96\x84\xe2\x96\x84\xe2\x96\x84 TALVEN (R)", 0), 0u) << v.out;
  // The licence that comes in the zip beside it.
  EXPECT_TRUE(v.out.ends_with(" MIT License: " TALVEN_WINDOWS_LICENSE "\r\n")) << v.out;
}

// A message that cannot be written makes the status 1, with the first
// failed write's cause on standard error; the join itself goes on.
TEST(WindowsScreens, ItsOwnMessagesCount)
{
  temp_dir d;
  const std::string bytes = pattern("w", 25000);
  spill(d / "MYFILE.001", bytes);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"MYFILE.EXT"}}) {
    SCOPED_TRACE(args[0]);
    for (const std::string& to : {d / "log", std::string("/dev/full")}) {
      SCOPED_TRACE(to);
      unlink((d / "MYFILE.EXT").c_str());
      run_opts o;
      o.wrap = {wine};
      o.env = wine_env;
      o.stdout_to = to;
      const run_result r = run(exe, args, d.path, o);
      if (to == "/dev/full") {
        EXPECT_EQ(r.status, 1);
        const std::string head = "talven: write error: ";
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_GT(r.err.size(), head.size() + 2) << "no cause";
        EXPECT_TRUE(r.err.ends_with("\r\n")) << r.err;
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
      }
      if (args[0] == "MYFILE.EXT") {
        EXPECT_TRUE(slurp(d / "MYFILE.EXT") == bytes) << "the joined file is not whole";
      }
    }
  }
}

// In a console, the help screen waits for one key and leaves it queued.
TEST(WindowsScreens, HelpWaitsForAKeyInAConsole)
{
  temp_dir d;
  tmux_session t("cd " + d.path + " && " + env_line() + wine + " " + exe + "; echo ended-$?; sleep 30");
  const std::string screen = t.screen("supplied by the user", 20000);
  ASSERT_NE(screen.find("supplied by the user"), std::string::npos) << screen;
  EXPECT_NE(screen.find("TALVEN Help screen,"), std::string::npos);
  EXPECT_EQ(screen.find("Free software"), std::string::npos) << "the banner was not cleared";
  EXPECT_EQ(t.screen("ended-", 500).find("ended-"), std::string::npos) << "ended without a key";
  t.keys("x");
  const std::string after = t.screen("ended-0", 5000);
  EXPECT_NE(after.find("ended-0"), std::string::npos) << after;
}

namespace {

struct own_console_row {
  const char* what;
  bool from_cmd;  // started from cmd, which shares its console; else a console of its own
  bool waits;
};

const own_console_row own_console_rows[] = {
    {.what = "a console of its own, as a double-click or a drop gives", .from_cmd = false, .waits = true},
    {.what = "started from cmd", .from_cmd = true, .waits = false},
};

class OwnConsole : public ::testing::TestWithParam<own_console_row> {};

}  // namespace

// Files dropped on talven.exe are joined in a window that closes with it:
// the lines stay until a key. From a shell, the run ends as it is done.
TEST_P(OwnConsole, WaitsForAKeyAtTheEndOnlyWhereTheWindowIsItsOwn)
{
  const own_console_row& row = GetParam();
  temp_dir d;
  spill(d / "a.bin.001", pattern("a", 10240));
  spill(d / "a.bin.002", pattern("b", 70));
  spill(d / "b.bin.001", pattern("c", 90));
  const std::string start = row.from_cmd ? wine + " cmd /c '" + wine_name(exe) + "'" : wine + " " + exe;
  tmux_session t("cd " + d.path + " && " + env_line() + start + " a.bin b.bin; echo ended-$?; sleep 30");
  // The state each row ends in: the prompt shown, or the shell's turn.
  const std::string screen = t.screen(row.waits ? "Press any key to close this window." : "ended-0", 20000);
  ASSERT_NE(screen.find("2 files talvenned."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Press any key to close this window.") != std::string::npos, row.waits) << screen;
  if (row.waits) {
    EXPECT_EQ(t.screen("ended-", 500).find("ended-"), std::string::npos) << "ended without a key";
    t.keys("x");
  }
  const std::string after = t.screen("ended-0", 5000);
  EXPECT_NE(after.find("ended-0"), std::string::npos) << after;
  EXPECT_EQ(slurp(d / "a.bin"), pattern("a", 10240) + pattern("b", 70));
  EXPECT_EQ(slurp(d / "b.bin"), pattern("c", 90));
}

INSTANTIATE_TEST_SUITE_P(WindowsScreens, OwnConsole, ::testing::ValuesIn(own_console_rows), by_what());

// In a console, a long piece's figure after "Reading MYFILE.002       "
// (25 columns) is shown only where it ends before the console's edge: a
// backspace does not climb back over a wrapped line there, so a figure
// across the edge would stay on the screen. Where it fits, it is shown
// and gone again once the piece is read.
TEST(WindowsScreens, ProgressNeverCrossesTheConsolesEdge)
{
  struct {
    const char* what;
    int width;
    bool shown;
  } rows[] = {
      {.what = "the figure would begin in the last column", .width = 26, .shown = false},
      {.what = "the figure would cross the edge", .width = 28, .shown = false},
      {.what = "room for it", .width = 40, .shown = true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir d;
    spill(d / "MYFILE.001", pattern("a", 10240));
    ASSERT_EQ(mkfifo((d / "MYFILE.002").c_str(), 0600), 0);
    const int writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
    // From a shell of its own world: a console of its own would wait for
    // a key at the end.
    tmux_session t("cd " + d.path + " && " + env_line() + wine + " cmd /c '" + wine_name(exe) +
                       "' MYFILE.EXT; echo ended-$?; sleep 60",
                   row.width, 20);
    ASSERT_NE(t.screen("Reading MYFILE.002", 20000).find("Reading MYFILE.002"), std::string::npos);
    // A piece of unknown size, fed slowly: its figure is bytes so far.
    const std::string chunk(100000, 'p');
    bool shown = false;
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(write(writer, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
      usleep(100000);
      const std::string screen = t.screen("", 0);
      const std::string reading = "Reading MYFILE.002";
      const std::size_t at = screen.find(reading);
      shown = shown || (at != std::string::npos &&
                        screen.find_first_of("0123456789", at + reading.size()) != std::string::npos);
    }
    EXPECT_EQ(shown, row.shown);
    const std::string end(5000, 'q');
    ASSERT_EQ(write(writer, end.data(), end.size()), 5000);
    close(writer);
    // The lines as the console wrapped them, as without any figure.
    const std::string line = "Reading MYFILE.002       MYFILE.002 talvenned.";
    std::string want;
    for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(row.width))
      want += line.substr(at, static_cast<std::size_t>(row.width)) + "\n";
    const std::string screen = t.screen("ended-0", 20000);
    EXPECT_NE(screen.find(want + "Talvenning completed.\n"), std::string::npos) << screen;
  }
}

TEST(WindowsFiles, PieceAboveFourGibibytes)
{
  temp_dir d;
  struct statvfs v {};
  statvfs(d.path.c_str(), &v);
  const unsigned long long free_bytes = static_cast<unsigned long long>(v.f_bavail) * v.f_frsize;
  // The piece is sparse; the output is not.
  if (free_bytes < 6ULL << 30)
    GTEST_SKIP() << "needs 6 GiB of free disk";
  // A sparse piece of whole blocks just above 4 GiB, and a short one.
  const long long big = 10240LL * 419432;
  ASSERT_GT(big, 4LL << 30);
  spill(d / "BIG.001", "");
  ASSERT_EQ(truncate((d / "BIG.001").c_str(), big), 0);
  spill(d / "BIG.002", "tail");
  const run_result r = talven({"BIG.DAT"}, d.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(after_banner(r.out), crlf(creating("BIG.DAT") + reading("BIG.001") + talvenned("BIG.001") +
                                      reading("BIG.002") + talvenned("BIG.002") + done));
  EXPECT_EQ(std::filesystem::file_size(d / "BIG.DAT"), static_cast<std::uintmax_t>(big + 4));
}

// Where the system refused, standard error says why, in the Windows words.
TEST(WindowsFiles, CauseOnStandardError)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("a", 100));
  std::filesystem::create_directory(d / "MYFILE.EXT");
  const run_result r = talven({"MYFILE.EXT"}, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.out),
            crlf(creating("MYFILE.EXT") + "\n\n ERROR: MYFILE.EXT could not be opened.\n"));
  EXPECT_EQ(r.err.rfind("talven: MYFILE.EXT: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.size() > 22 && r.err.substr(r.err.size() - 2) == "\r\n", true) << r.err;
}

// An output that is a link to a piece, whatever it looks like to the
// system (wine sees a plain file), is refused with every piece whole.
TEST(WindowsFiles, OutputLinkedToALaterPieceIsRefused)
{
  temp_dir d;
  for (const char* n : {"F.001", "F.002", "F.003"})
    spill(d / n, pattern(n, 10240));
  ASSERT_EQ(symlink("F.002", (d / "F.EXT").c_str()), 0);
  const run_result r = talven({"F.EXT"}, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.out), crlf("\n\nERROR: INVALID FILE NAME\n"));
  for (const char* n : {"F.001", "F.002", "F.003"})
    EXPECT_TRUE(slurp(d / n) == pattern(n, 10240)) << n << " changed";
}

// Standard output redirected by the shell into the output or a piece:
// refused, nothing written into that file, the refusal on standard error.
TEST(WindowsFiles, OutputThatIsStandardOutputIsRefused)
{
  struct {
    const char* what;
    std::string into;
    std::string says;
  } rows[] = {{">> K.OUT", "K.OUT", "K.OUT"}, {">> K.001", "K.001", "K.001"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir d;
    spill(d / "K.001", pattern("k", 100));
    spill(d / "K.OUT", "old log\r\n");
    const std::string before = slurp(d / row.into);
    run_opts o;
    o.wrap = {wine};
    o.env = wine_env;
    o.stdout_to = d / row.into;
    o.append = true;
    const run_result r = run(exe, {"K.OUT"}, d.path, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(slurp(d / row.into) == before) << row.into << " changed";
    EXPECT_TRUE(r.err.ends_with(crlf("\n\nERROR: " + row.says + " is standard output.\n"))) << r.err;
  }
}

namespace {

// A sound card for waveOut: wine's ALSA driver, let in for these tests
// alone, reaches ALSA's file plugin, which writes what was played to a
// WAV file. In the quiet room, nothing else can be reached.
struct wine_card {
  temp_dir d;
  std::string out = d / "played.wav";
  wine_card() { spill(d / "asound.conf", file_plugin_conf(out)); }
  run_result run_in(const temp_dir& where, const std::vector<std::string>& args)
  {
    run_opts o;
    o.wrap = {wine};
    for (const std::string& e : wine_env)
      o.env.push_back(e.starts_with("WINEDLLOVERRIDES=")
                          ? "WINEDLLOVERRIDES=winepulse.drv=d;winedbg.exe=d;mscoree,mshtml="
                          : e);
    o.env.push_back("ALSA_CONFIG_PATH=" + (d / "asound.conf"));
    return run(exe, args, where.path, o);
  }
};

// The samples from the first that sounds to the last: wine's mixer pads
// the stream with silence.
std::vector<std::int16_t> sounding(const wav& w)
{
  std::size_t from = 0, to = w.samples.size();
  while (from < to && w.samples[from] == 0)
    ++from;
  while (to > from && w.samples[to - 1] == 0)
    --to;
  return {w.samples.begin() + static_cast<long>(from), w.samples.begin() + static_cast<long>(to)};
}

}  // namespace

TEST(WindowsSound, ErrorSoundsHalfASecondAt440Hz)
{
  wine_card card;
  temp_dir d;
  const auto start = std::chrono::steady_clock::now();
  const run_result r = card.run_in(d, {"ABCDEFGHI.EXT"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.out), crlf("\n\nERROR: INVALID FILE NAME\n"));
  const wav w = read_wav(slurp(card.out));
  ASSERT_EQ(w.bits, 16u) << "nothing reached the card";
  const std::vector<std::int16_t> s = sounding(w);
  const std::size_t ms = w.rate / 1000;
  // Half a second, plus the fade-out and the cone coming to rest.
  EXPECT_GE(s.size(), 499 * ms);
  EXPECT_LE(s.size(), 517 * ms);
  EXPECT_NEAR(frequency(s, w.rate, 5 * ms, 495 * ms), 1193181.0 / (1193181 / 440), 440 * 0.005);
}

TEST(WindowsSound, CompletionSweepsUpAndDown)
{
  wine_card card;
  temp_dir d;
  spill(d / "MYFILE.001", pattern("MYFILE.001", 5000));
  const run_result r = card.run_in(d, {"MYFILE.EXT"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after_banner(r.out),
            crlf(creating(ext) + reading("MYFILE.001") + talvenned("MYFILE.001") + done));
  const wav w = read_wav(slurp(card.out));
  ASSERT_EQ(w.bits, 16u) << "nothing reached the card";
  const std::vector<std::int16_t> s = sounding(w);
  const std::size_t ms = w.rate / 1000;
  // 230 steps of 1 ms from 27 Hz: the first, 1 Hz, sounds nothing.
  EXPECT_GE(s.size(), 229 * ms);
  EXPECT_LE(s.size(), 247 * ms);
  EXPECT_LT(frequency(s, w.rate, 10 * ms, 40 * ms), 1000);
  EXPECT_GT(frequency(s, w.rate, 100 * ms, 130 * ms), 2000);
  EXPECT_LT(frequency(s, w.rate, 190 * ms, 220 * ms), 1000);
}

// Ctrl-C ends talven as an interrupted console program, with
// STATUS_CONTROL_C_EXIT (58 as bash sees it), whether or not anything was
// set aside or a tone sounded: during the help screen's wait, and in the
// middle of a join, which leaves no output, nor what it was joined under.
TEST(WindowsSignals, CtrlCEndsWithTheInterruptedStatus)
{
  struct {
    const char* what;
    const char* arg;  // nothing: the help screen
    const char* shows;
  } rows[] = {{.what = "the help screen's wait", .arg = "", .shows = "supplied by the user"},
              {.what = "a join", .arg = "BIG.DAT", .shows = "Reading BIG.001"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir d;
    // A sparse piece long enough to be in the middle of when the key comes.
    const long long big = 10240LL * 400000;
    spill(d / "BIG.001", "");
    ASSERT_EQ(truncate((d / "BIG.001").c_str(), big), 0);
    // The shell outlives the key that interrupts the program.
    tmux_session t("trap : INT; cd " + d.path + " && " + env_line() + wine + " " + exe + " " + row.arg +
                   "; echo ended-$?; sleep 30");
    const std::string screen = t.screen(row.shows, 20000);
    ASSERT_NE(screen.find(row.shows), std::string::npos) << screen;
    t.keys("C-c");
    const std::string after = t.screen("ended-", 10000);
    EXPECT_NE(after.find("ended-58"), std::string::npos) << after;
    if (*row.arg) {
      EXPECT_FALSE(exists(d / "BIG.DAT")) << "the join was over before the key, or left its output";
      EXPECT_FALSE(exists(d / ".BIG.DAT.talven")) << "the temporary was left";
    }
  }
}

// What Explorer's Properties show, from the project's one version, and a
// manifest that says which Windows it knows and that long paths are fine.
// What ships carries no debug sections: the section table of the PE
// file, long names read from its string table.
TEST(WindowsFiles, ShipsWithoutDebugSections)
{
  const std::string bin = slurp(exe);
  ASSERT_GT(bin.size(), 0x40u);
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bin[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bin[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t pe = u32(0x3C);
  ASSERT_EQ(bin.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  const std::size_t coff = pe + 4, sections = u16(coff + 2);
  const std::size_t strings = u32(coff + 8) + u32(coff + 12) * 18;
  std::size_t at = coff + 20 + u16(coff + 16);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sections; ++i, at += 40) {
    std::string name = bin.substr(at, 8);
    name = name.substr(0, name.find('\0'));
    if (name.starts_with("/") && strings > 0 && strings < bin.size()) {
      const std::size_t off = strings + std::stoul(name.substr(1));
      name = bin.substr(off, bin.find('\0', off) - off);
    }
    names.push_back(name);
  }
  ASSERT_TRUE(std::find(names.begin(), names.end(), ".text") != names.end()) << "no section table read";
  for (const std::string& n : names)
    EXPECT_FALSE(n.starts_with(".debug")) << n;
}

TEST(WindowsFiles, VersionResourceAndManifest)
{
  const std::string bin = slurp(exe);
  ASSERT_GT(bin.size(), 100000u) << "no talven.exe to look into";
  auto utf16 = [](const std::string& s) {
    std::string w;
    for (char c : s)
      w += std::string{c, '\0'};
    return w;
  };
  for (const char* field :
       {"FileVersion", "ProductVersion", "ProductName", "FileDescription", "LegalCopyright"})
    EXPECT_NE(bin.find(utf16(field)), std::string::npos) << field << " missing";
  // Each value follows its name and the padding to a 32-bit boundary.
  auto value_of = [&](const char* name) {
    std::size_t at = bin.find(utf16(name));
    if (at == std::string::npos)
      return std::string();
    at += 2 * std::strlen(name);
    while (at < bin.size() && bin[at] == '\0')
      ++at;
    std::string v;
    for (; at + 1 < bin.size() && bin[at] != '\0'; at += 2)
      v += bin[at];
    return v;
  };
  EXPECT_EQ(value_of("FileVersion"), TALVEN_VERSION);
  EXPECT_EQ(value_of("ProductVersion"), TALVEN_VERSION);
  EXPECT_NE(bin.find("<longPathAware"), std::string::npos);
  // Windows 10 and 11's identity in a manifest.
  EXPECT_NE(bin.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

// The zip speaks Windows: README.txt is the README's part written for a
// Windows user, and LICENSE.txt the licence, both with CR LF line ends.
TEST(WindowsZip, ReadmeAndLicenceForWindows)
{
  const std::string dir = std::filesystem::path(exe).parent_path();
  const std::string zip = dir + "/talven-" + TALVEN_VERSION + "-win64.zip";
  ASSERT_TRUE(exists(zip)) << zip << " is missing: cpack in " << dir << " makes it";
  temp_dir d;
  const std::string unpack = "unzip -q -o '" + zip + "' -d '" + d.path + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0);
  for (const char* n : {"talven.exe", "README.txt", "LICENSE.txt"})
    EXPECT_TRUE(exists(d / n)) << n << " not in the zip";
  auto only_crlf = [](const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
        return false;
    return !s.empty();
  };
  const std::string readme = slurp(d / "README.txt"), licence = slurp(d / "LICENSE.txt");
  EXPECT_TRUE(only_crlf(readme)) << "README.txt has a line end without CR";
  EXPECT_TRUE(only_crlf(licence)) << "LICENSE.txt has a line end without CR";
  // From the one source: the README's marked part, and the licence itself.
  const std::string md = slurp(std::string(TALVEN_SOURCE_DIR) + "/README.md");
  const std::string begins = "<!-- README.txt begins -->\n";
  const std::size_t from = md.find(begins), to = md.find("<!-- README.txt ends -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(readme, crlf(md.substr(from + begins.size(), to - from - begins.size())));
  EXPECT_EQ(licence, crlf(slurp(std::string(TALVEN_SOURCE_DIR) + "/LICENSE")));
  for (const char* windows : {"%ERRORLEVEL%", "$LASTEXITCODE", "-1073741510", "C:\\Downloads>"})
    EXPECT_NE(readme.find(windows), std::string::npos) << windows;
  for (const char* linux_only : {"apt-get", "dpkg", "build.sh", "man talven"})
    EXPECT_EQ(readme.find(linux_only), std::string::npos) << linux_only;
}

namespace {

// The rows of the join's table that hold on both systems, under wine:
// the same outcome, transcript (with CR LF, and no tones to see), bytes
// and status; where a call failed, standard error names the file.
std::vector<join_cases::join_case> shared_rows()
{
  std::vector<join_cases::join_case> v;
  for (const auto* table :
       {&join_cases::cases, &join_cases::odd_inputs, &join_cases::options, &join_cases::checksum_files})
    for (const auto& c : *table)
      if (c.windows)
        v.push_back(c);
  return v;
}

class JoinTable : public ::testing::TestWithParam<join_cases::join_case> {};

TEST_P(JoinTable, SameOutcomeUnderWine)
{
  const join_cases::join_case& c = GetParam();
  temp_dir d;
  for (const auto& p : c.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (c.setup)
    c.setup(d);
  const std::string before = c.kind == join_cases::expect_out::unchanged ? slurp(d / c.out) : "";
  const run_result r = talven(c.args, d.path);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.status == join_cases::usage) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(after_banner(r.out), crlf(join_cases::untoned(c.transcript)));
  }
  // A system's cause in Windows' own words, after the same "talven: NAME: ";
  // the program's own lines as they are, the directory as wine names it.
  const std::size_t cause = c.err.find(": ", 8);
  if (!c.err.empty() && cause != std::string::npos) {
    EXPECT_EQ(r.err.rfind(c.err.substr(0, cause + 2), 0), 0u) << r.err;
  } else if (!c.err.empty()) {
    std::string err = c.err;
    join_cases::replace_all(err, "@", wine_name(d.path));
    EXPECT_EQ(r.err, crlf(err));
  }
  join_cases::expect_output(c, d, before);
}

INSTANTIATE_TEST_SUITE_P(Shared, JoinTable, ::testing::ValuesIn(shared_rows()),
                         [](const auto& named) { return named.param.name; });

}  // namespace

// A disk that fills, as wine sees one: a small tmpfs of the test's own.
TEST(WindowsFiles, FullDiskIsTheDiskFullOutcome)
{
  if (geteuid() != 0 || package_build())
    GTEST_SKIP() << "needs root to mount a small file system";
  temp_dir d;
  const std::string full = d / "full";
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=512k talven-full '" + full + "'").c_str()), 0);
  struct unmount {
    std::string at;
    ~unmount() { [[maybe_unused]] const int r = std::system(("umount '" + at + "'").c_str()); }
  } guard{full};
  spill(full + "/MYFILE.001", pattern("a", 204800));
  spill(full + "/MYFILE.002", pattern("b", 204800));
  const run_result r = talven({"full\\MYFILE.EXT"}, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(crlf("\n\nERROR: Disk full error!\n"))) << r.out;
  EXPECT_EQ(r.err.rfind("talven: full\\MYFILE.EXT: ", 0), 0u) << r.err;
  const std::string got = slurp(full + "/MYFILE.EXT");
  EXPECT_LT(got.size(), 409600u);
  EXPECT_TRUE((pattern("a", 204800) + pattern("b", 204800)).starts_with(got)) << "not a prefix";
}

// A piece that is gone when its turn comes, though it was there when the
// set was looked at: not all of the set was joined.
TEST(WindowsFiles, PieceGoneBetweenTheLookAndItsOpen)
{
  temp_dir d;
  // A sparse first piece long enough to be in the middle of.
  spill(d / "BIG.001", "");
  ASSERT_EQ(truncate((d / "BIG.001").c_str(), 10240LL * 100000), 0);
  spill(d / "BIG.002", "tail");
  bool seen = false;
  std::thread gone([&] {
    // Once the output's temporary is there, the set has been looked at.
    for (int i = 0; i < 4000 && !seen; ++i, usleep(5000))
      seen = exists(d / ".BIG.DAT.talven");
    unlink((d / "BIG.002").c_str());
  });
  const run_result r = talven({"BIG.DAT"}, d.path);
  gone.join();
  ASSERT_TRUE(seen) << "the output never came";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(crlf("\n\nERROR: BIG.002 could not be found.\n"))) << r.out;
  EXPECT_EQ(r.err.rfind("talven: BIG.002: ", 0), 0u) << r.err;
  EXPECT_FALSE(exists(d / "BIG.DAT"));
  EXPECT_FALSE(exists(d / ".BIG.DAT.talven"));
}

namespace {

// A join that waits in piece 1, a FIFO the test writes; fed is what it
// has joined of it once the output's temporary holds that much.
struct waiting_in_a_fifo {
  temp_dir d;
  std::string fed = pattern("F.001", 10240);
  int writer = -1;
  run_result r;
  std::thread thread;
  waiting_in_a_fifo()
  {
    mkfifo((d / "F.001").c_str(), 0600);
    // Read and write end in one, kept from the children: the pipe ends when we close it.
    writer = open((d / "F.001").c_str(), O_RDWR | O_CLOEXEC);
    spill(d / "F.002", pattern("F.002", 20480));
    spill(d / "F.003", "tail");
  }
  ~waiting_in_a_fifo()
  {
    end_piece();
    if (thread.joinable())
      thread.join();
  }
  // The join started, and waiting for more of piece 1.
  bool start()
  {
    if (write(writer, fed.data(), fed.size()) != static_cast<ssize_t>(fed.size()))
      return false;
    thread = std::thread([this] { r = talven({"F.EXT"}, d.path); });
    bool there = false;
    for (int i = 0; i < 4000 && !there; ++i, usleep(5000))
      there = exists(d / ".F.EXT.talven") && std::filesystem::file_size(d / ".F.EXT.talven") == fed.size();
    return there;
  }
  void end_piece()
  {
    if (writer >= 0)
      close(writer);
    writer = -1;
  }
  const run_result& result()
  {
    end_piece();
    thread.join();
    return r;
  }
};

}  // namespace

// A piece is what its look saw: another file put in its place, or the
// same one grown or cut while the join waits in the piece before it, is
// found as it is opened, and no output is left.
TEST(WindowsFiles, APieceChangedBeforeItsOpenIsAnError)
{
  enum class change { replaced, grown, cut };
  struct {
    const char* what;
    change how;
  } rows[] = {{"another file in its place", change::replaced},
              {"grown", change::grown},
              {"cut to a whole number of blocks", change::cut}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    waiting_in_a_fifo j;
    ASSERT_TRUE(j.start()) << "the join never waited in piece 1";
    const std::string piece = j.d / "F.002";
    if (row.how == change::replaced) {
      spill(j.d / "other", pattern("other", 20480));
      ASSERT_EQ(rename((j.d / "other").c_str(), piece.c_str()), 0);
    } else if (row.how == change::grown) {
      const int fd = open(piece.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      EXPECT_EQ(write(fd, "more", 4), 4);
      close(fd);
    } else {
      ASSERT_EQ(truncate(piece.c_str(), 10240), 0);
    }
    const run_result& r = j.result();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(crlf("F.001 talvenned. \n\n\nERROR: F.002 changed while it was read.\n")))
        << r.out;
    EXPECT_FALSE(exists(j.d / "F.EXT"));
    EXPECT_FALSE(exists(j.d / ".F.EXT.talven"));
  }
}

// A piece cut while its blocks are copied: its reads come short of the
// size its look saw, and nothing of it stays in the output.
TEST(WindowsFiles, APieceCutWhileItIsCopiedIsAnError)
{
  temp_dir d;
  // A sparse piece long enough to be in the middle of.
  spill(d / "BIG.001", "");
  ASSERT_EQ(truncate((d / "BIG.001").c_str(), 10240LL * 100000), 0);
  spill(d / "BIG.002", "tail");
  bool seen = false;
  std::thread cut([&] {
    for (int i = 0; i < 4000 && !seen; ++i, usleep(5000))
      seen = exists(d / ".BIG.DAT.talven");
    truncate((d / "BIG.001").c_str(), 10240 * 10);
  });
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  // Should the cut come late, no more than this is written meanwhile.
  o.fsize_limit = 256L << 20;
  const run_result r = run(exe, {"BIG.DAT"}, d.path, o);
  cut.join();
  ASSERT_TRUE(seen) << "the output never came";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(crlf("Reading BIG.001       \n\nERROR: BIG.001 changed while it was read.\n")))
      << r.out;
  EXPECT_FALSE(exists(d / "BIG.DAT")) << "the changed piece's join was left";
  EXPECT_FALSE(exists(d / ".BIG.DAT.talven"));
}

// Two runs into one output: the second is refused as it opens it, before
// it cuts or writes anything, and the first goes on, its output whole.
TEST(WindowsFiles, ASecondRunIntoTheSameOutputIsRefused)
{
  waiting_in_a_fifo j;
  ASSERT_TRUE(j.start()) << "the join never waited in piece 1";
  // Its open and its claim are made before it reads.
  usleep(300000);
  const run_result second = talven({"F.EXT"}, j.d.path);
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_EQ(after_banner(second.out),
            crlf(creating("F.EXT") + "\n\nERROR: F.EXT is being joined by another run.\n"));
  EXPECT_TRUE(slurp(j.d / ".F.EXT.talven") == j.fed) << "the second run touched the output";
  const run_result& first = j.result();
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(slurp(j.d / "F.EXT") == j.fed + pattern("F.002", 20480) + "tail") << "not the set joined";
}

// An existing output is replaced whole, under its name, with nothing left
// beside it.
TEST(WindowsFiles, AnExistingOutputIsReplacedWhole)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("MYFILE.001", 10240));
  spill(d / "MYFILE.002", pattern("MYFILE.002", 500));
  spill(d / "MYFILE.EXT", "the file as it was, longer than nothing");
  const run_result r = talven({"MYFILE.EXT"}, d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == pattern("MYFILE.001", 10240) + pattern("MYFILE.002", 500));
  EXPECT_FALSE(exists(d / ".MYFILE.EXT.talven"));
}

namespace {

// What stands under the temporary's name, leading to another file.
struct leftover_row {
  const char* what;
  std::function<void(const temp_dir&)> make;
};

const leftover_row leftover_rows[] = {
    {.what = "a hard link to another file",
     .make =
         [](const temp_dir& d) {
           ASSERT_EQ(link((d / "keep/victim").c_str(), (d / ".MYFILE.EXT.talven").c_str()), 0);
         }},
    {.what = "a symbolic link to another file",
     .make =
         [](const temp_dir& d) { ASSERT_EQ(symlink("keep/victim", (d / ".MYFILE.EXT.talven").c_str()), 0); }},
};

class WindowsLeftover : public ::testing::TestWithParam<leftover_row> {};

}  // namespace

// A temporary's name that leads to another file is never written
// through: that file would be cut, filled and moved under the output's name.
TEST_P(WindowsLeftover, LeadingElsewhereIsNotTakenOver)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("MYFILE.001", 10240));
  spill(d / "MYFILE.002", pattern("MYFILE.002", 500));
  std::filesystem::create_directory(d / "keep");
  spill(d / "keep/victim", "precious");
  GetParam().make(d);
  const run_result r = talven({"MYFILE.EXT"}, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(slurp(d / "keep/victim"), "precious");
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

INSTANTIATE_TEST_SUITE_P(WindowsFiles, WindowsLeftover, ::testing::ValuesIn(leftover_rows), by_what());

namespace {

// A .CRC's filename= that Windows keeps under another spelling (its
// trailing dots and spaces dropped) names no file beside it: refused,
// never the kept name joined with the .CRC unchecked.
struct spelling_row {
  const char* name;
  std::string filename;
};

const spelling_row spelling_rows[] = {
    {"TrailingDot", "OUT.BIN."},
    {"SpaceAndDot", "OUT.BIN ."},
};

void PrintTo(const spelling_row& row, std::ostream* os) { *os << row.name; }

class WindowsCrcFilename : public ::testing::TestWithParam<spelling_row> {};

TEST_P(WindowsCrcFilename, KeptUnderAnotherSpellingIsRefused)
{
  const spelling_row& row = GetParam();
  temp_dir d;
  spill(d / "OUT.BIN.001", pattern("OUT.BIN.001", 10240));
  spill(d / "OUT.BIN.002", pattern("OUT.BIN.002", 500));
  spill(d / "OUT.CRC", "filename=" + row.filename + "\r\nsize=10740\r\ncrc32=00000000\r\n");
  const run_result r = talven({"OUT.CRC"}, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(after_banner(r.out), crlf("\n\nERROR: INVALID FILE NAME\n"));
  EXPECT_EQ(r.err, crlf("talven: OUT.CRC: a checksum file; its filename=" + row.filename +
                        " would be kept as OUT.BIN\n"));
  EXPECT_FALSE(exists(d / "OUT.BIN"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, WindowsCrcFilename, ::testing::ValuesIn(spelling_rows),
                         [](const auto& named) { return std::string(named.param.name); });

const std::string holder = TALVEN_WINDOWS_HOLDER;

struct held_row {
  const char* what;
  std::string held;  // the piece another program has open for writing
};

const held_row held_rows[] = {
    {.what = "the last piece, a download under way", .held = "MYFILE.002"},
    {.what = "the first piece", .held = "MYFILE.001"},
};

class WindowsPieceHeld : public ::testing::TestWithParam<held_row> {};

}  // namespace

// A piece another program has open for writing is refused before
// anything is touched, as copy /b refuses it: the program opens a piece
// as no writer may share it. Here the other program is the holder.
TEST_P(WindowsPieceHeld, OpenForWritingInAnotherProgramIsRefused)
{
  const held_row& row = GetParam();
  temp_dir d;
  spill(d / "MYFILE.001", pattern("MYFILE.001", 10240));
  spill(d / "MYFILE.002", pattern("MYFILE.002", 5000));
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  run_behind other(holder, {row.held}, d.path, o);
  bool held = false;
  for (int i = 0; i < 4000 && !held; ++i, usleep(5000))
    held = exists(d / "held");
  const run_result r = held ? talven({"MYFILE.EXT"}, d.path) : run_result{};
  spill(d / "let go", "");
  EXPECT_EQ(other.result().status, 0) << "the holder failed";
  ASSERT_TRUE(held) << "the holder never held " << row.held;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(after_banner(r.out), crlf("\n\nERROR: Another program has " + row.held + " open for writing.\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(d / "MYFILE.EXT")) << "the output was made";
}

INSTANTIATE_TEST_SUITE_P(WindowsFiles, WindowsPieceHeld, ::testing::ValuesIn(held_rows), by_what());

// A file's 8.3 name, as Windows gives it; empty where the file system
// keeps none (the name itself comes back).
std::string short_name(const temp_dir& d, const std::string& name)
{
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  const run_result r = run(TALVEN_WINDOWS_DRIVER, {"report:1", "short:" + name}, d.path, o);
  const std::string got = r.out.substr(0, r.out.find_first_of("\r\n"));
  auto folded = [](std::string s) {
    for (char& c : s)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return r.status == 0 && !got.empty() && folded(got) != folded(name) ? got : "";
}

// The output named by the short name of a piece of another set: that piece
// is what the name opens, and it is refused as the piece it is.
TEST(WindowsFiles, AShortNameOfAPieceOfAnotherSetIsRefused)
{
  temp_dir d;
  const std::string piece = "longpiecename.bin.aa", bytes = pattern(piece, 1500);
  spill(d / piece, bytes);
  spill(d / "longpiecename.bin.ab", pattern("ab", 700));
  const std::string output = short_name(d, piece);
  if (output.empty())
    GTEST_SKIP() << "wine keeps no 8.3 names on this drive: GetShortPathNameW gives " << piece << " back";
  // A set of its own for the short name: its base name and .001.
  spill(d / (output.substr(0, output.find('.')) + ".001"), pattern("own", 3000));
  const run_result r = talven({output}, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(after_banner(r.out), crlf("\n\nERROR: INVALID FILE NAME\n"));
  EXPECT_EQ(r.err, crlf("talven: " + output + ": a name of " + piece + ", a piece\n"));
  EXPECT_TRUE(slurp(d / piece) == bytes) << piece << ", a piece of longpiecename.bin, was written";
}

// Standard output a shell made of the FIFO piece itself: known by wine's
// number of it, though its volume is not told, and refused before the
// join could wait on its own writes.
TEST(WindowsFiles, StandardOutputIntoTheFifoPieceIsRefused)
{
  temp_dir d;
  ASSERT_EQ(mkfifo((d / "F.001").c_str(), 0600), 0);
  // Reader and writer in one, kept from the child: its open never waits.
  const int held = open((d / "F.001").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  ASSERT_GE(held, 0);
  run_opts o;
  o.wrap = {"timeout", "60", wine};
  o.env = wine_env;
  o.stdout_to = d / "F.001";
  const run_result r = run(exe, {"F.EXT"}, d.path, o);
  close(held);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.err.ends_with(crlf("\n\nERROR: F.001 is standard output.\n"))) << r.err;
}

namespace {

// Both standard streams one pipe, as "talven NAME 2>&1 | more" makes them.
struct pipe_row {
  const char* what;
  std::string arg;
  bool fifo_piece;  // F.001 a FIFO, fed by the test
  int status;
  std::string says;  // what the pipe's text holds, with \n for CR LF
};

void PrintTo(const pipe_row& row, std::ostream* os) { *os << row.what; }

const pipe_row pipe_rows[] = {
    // AUX is a device whatever follows its dot: it is no pipe.
    {.what = "a device output is not the pipe",
     .arg = "aux.mkv.001",
     .fifo_piece = false,
     .status = 1,
     .says = "\n\nERROR: AUX.001 could not be found.\n"},
    {.what = "a FIFO piece is not the pipe",
     .arg = "F.EXT",
     .fifo_piece = true,
     .status = 0,
     .says = reading("F.001") + talvenned("F.001") + done},
};

class WindowsPipes : public ::testing::TestWithParam<pipe_row> {};

}  // namespace

TEST_P(WindowsPipes, BothStreamsInOnePipe)
{
  const pipe_row& row = GetParam();
  temp_dir d;
  // A whole block, which the join writes before the piece ends, and then some.
  const std::string fed = pattern("F.001", 10240 + 100);
  int writer = -1;
  if (row.fifo_piece) {
    ASSERT_EQ(mkfifo((d / "F.001").c_str(), 0600), 0);
    writer = open((d / "F.001").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  }
  std::thread ending([&] {
    // The piece ends once the join has written its whole block, or after
    // 20 s at most.
    for (int i = 0; i < 4000 && row.fifo_piece; ++i, usleep(5000))
      if (exists(d / "F.EXT") && std::filesystem::file_size(d / "F.EXT") >= 10240)
        break;
    if (writer >= 0)
      close(writer);
  });
  run_opts o;
  o.wrap = {"bash", "-c", "set -o pipefail; \"$0\" \"$@\" 2>&1 | cat", wine};
  o.env = wine_env;
  const run_result r = run(exe, {row.arg}, d.path, o);
  ending.join();
  EXPECT_EQ(r.status, row.status) << r.out;
  EXPECT_NE(r.out.find(crlf(row.says)), std::string::npos) << r.out;
  if (row.fifo_piece) {
    EXPECT_TRUE(slurp(d / "F.EXT") == fed) << "not the piece joined";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, WindowsPipes, ::testing::ValuesIn(pipe_rows), by_what());

namespace {

// Windows' switches: a slash, in any case.
enum class asked { help, version, usage, name };
struct switch_row {
  const char* what;
  std::string arg;
  asked is;
};

void PrintTo(const switch_row& row, std::ostream* os) { *os << row.what; }

const switch_row switch_rows[] = {
    {.what = "slash h", .arg = "/h", .is = asked::help},
    {.what = "slash H", .arg = "/H", .is = asked::help},
    {.what = "slash help", .arg = "/help", .is = asked::help},
    {.what = "slash HELP", .arg = "/HELP", .is = asked::help},
    {.what = "slash v", .arg = "/v", .is = asked::version},
    {.what = "slash V", .arg = "/V", .is = asked::version},
    {.what = "slash x", .arg = "/x", .is = asked::usage},
    {.what = "slash HELP2", .arg = "/HELP2", .is = asked::usage},
    // The folder tmp at the drive's root is there: a name, as ever.
    {.what = "slash tmp, a folder there", .arg = "/tmp", .is = asked::name},
};

class WindowsSwitches : public ::testing::TestWithParam<switch_row> {};

}  // namespace

TEST_P(WindowsSwitches, AsOnWindows)
{
  const switch_row& row = GetParam();
  if (row.is == asked::name && !std::filesystem::is_directory("/tmp"))
    GTEST_SKIP() << "no /tmp here to be Z:\\tmp";
  temp_dir d;
  const run_result r = talven({row.arg}, d.path);
  std::string box;
  for (const std::string& l : help_screen(HELP_SCREEN))
    box += l + "\r\n";
  switch (row.is) {
  case asked::help:
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with(box)) << r.out;
    break;
  case asked::version:
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(after_banner(r.out), "");
    EXPECT_TRUE(r.out.ends_with(" MIT License: " TALVEN_WINDOWS_LICENSE "\r\n")) << r.out;
    break;
  case asked::usage:
    EXPECT_EQ(r.status, join_cases::usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, crlf(join_cases::unknown(row.arg)));
    break;
  case asked::name:
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(crlf("\n\nERROR: /TMP.001 could not be found.\n"))) << r.out;
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, WindowsSwitches, ::testing::ValuesIn(switch_rows), by_what());

// ---- the platform alone, as one process of several joins drives it ----

namespace {

const std::string driver = TALVEN_WINDOWS_DRIVER;

}  // namespace

// A file another program holds open without delete sharing could not be
// renamed over at the end: that is seen before the join, and refused with
// the system's words, the file as it was and nothing beside it.
TEST(WindowsFiles, AnOutputHeldWithoutDeleteSharingIsRefusedBeforeTheJoin)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("MYFILE.001", 10240));
  const std::string held = "held by another program";
  spill(d / "MYFILE.EXT", held);
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  std::thread holder([&] { run(driver, {"report:report", "hold:MYFILE.EXT", "until:done"}, d.path, o); });
  bool holding = false;
  for (int i = 0; i < 4000 && !holding; ++i, usleep(5000))
    holding = slurp(d / "report") == "held\n";
  const run_result r = holding ? talven({"MYFILE.EXT"}, d.path) : run_result{};
  spill(d / "done", "");
  holder.join();
  ASSERT_TRUE(holding) << "the holder never held the file";
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(crlf(" ERROR: MYFILE.EXT could not be opened.\n"))) << r.out;
  EXPECT_EQ(r.err.rfind("talven: MYFILE.EXT: ", 0), 0u) << r.err;
  EXPECT_EQ(slurp(d / "MYFILE.EXT"), held);
  EXPECT_FALSE(exists(d / ".MYFILE.EXT.talven"));
}

// ---- the platform alone, as one process of several joins drives it ----

namespace {

struct unroute_row {
  const char* name;
  std::string route;
  std::string out, err;  // with \n for CR LF
};

void PrintTo(const unroute_row& row, std::ostream* os) { *os << row.name; }

class WindowsConsole : public ::testing::TestWithParam<unroute_row> {};

}  // namespace

// Routed, put back, routed the same way again, with text held for standard
// output when the handles are put back: it goes where it was routed.
TEST_P(WindowsConsole, TheStandardHandlesGoBack)
{
  const unroute_row& row = GetParam();
  temp_dir d;
  run_opts o;
  o.wrap = {wine};
  o.env = wine_env;
  o.stdout_to = d / "out";
  o.stderr_to = d / "err";
  const run_result r = run(driver,
                           {"report:report", "console", row.route, "say:one", "unroute", "say:two", "flush",
                            row.route, "say:three", "err:four", "unroute", "say:five", "err:six", "done"},
                           d.path, o);
  EXPECT_EQ(r.status, 0) << slurp(d / "err");
  EXPECT_EQ(slurp(d / "out"), crlf(row.out));
  // Wine's own first words, where a prefix is new, come before the driver's.
  EXPECT_TRUE(slurp(d / "err").ends_with(crlf(row.err))) << slurp(d / "err");
  EXPECT_EQ(slurp(d / "report"), "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Sequence, WindowsConsole,
                         ::testing::Values(unroute_row{"StandardOutputRouted", "route:0:1", "two\nfive\n",
                                                       "one\nthree\nfour\nsix\n"},
                                           unroute_row{"StandardErrorRouted", "route:1:0",
                                                       "one\ntwo\nthree\nfour\nfive\n", "six\n"},
                                           unroute_row{"BothRouted", "route:0:0", "two\nfive\n", "six\n"},
                                           unroute_row{"NeitherRouted", "route:1:1",
                                                       "one\ntwo\nthree\nfive\n", "four\nsix\n"}),
                         [](const auto& named) { return std::string(named.param.name); });

namespace {

// -o's rows under wine: the same outcome, transcript (CR LF) and files;
// the directory as wine names it where a row spells it.
class OutputElsewhere : public ::testing::TestWithParam<output_rows::output_row> {};

TEST_P(OutputElsewhere, SameOutcomeUnderWine)
{
  const output_rows::output_row& c = GetParam();
  temp_dir d(c.drive_c ? prefix + "/drive_c" : "");
  const std::string named =
      c.drive_c ? "C:\\" + std::filesystem::path(d.path).filename().string() : wine_name(d.path);
  for (const std::string& dir : c.dirs)
    std::filesystem::create_directories(d / dir);
  for (const auto& p : c.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (c.setup)
    c.setup(d.path);
  std::vector<std::string> args = c.args;
  for (std::string& a : args)
    join_cases::replace_all(a, "@", named);
  std::string transcript = c.transcript;
  join_cases::replace_all(transcript, "@", named);
  const auto before = output_rows::files_under(d.path);
  const run_result r = talven(args, d.path);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.status == join_cases::usage) {
    EXPECT_EQ(r.out, "");
  } else {
    EXPECT_EQ(after_banner(r.out), crlf(transcript));
  }
  // The program's own words: no row here fails on a system's call.
  EXPECT_EQ(r.err, crlf(c.err));
  output_rows::expect_files(c, d.path, before);
}

INSTANTIATE_TEST_SUITE_P(Output, OutputElsewhere, ::testing::ValuesIn(output_rows::rows_for(true)),
                         by_what());

}  // namespace

namespace {

// The rows of -t and --remove-pieces that hold on both systems, and one
// of Windows' own: a piece another program holds open, which cannot be
// removed while it does.
struct wine_row {
  after_join::row r;
  bool test = false;           // a -t row: nothing in the directory may change
  std::string held = {};       // the piece the holder keeps open for reading
  std::string err_start = {};  // standard error begins so; the cause is Windows' own
};

void PrintTo(const wine_row& w, std::ostream* os) { *os << w.r.name; }

std::vector<wine_row> after_join_rows()
{
  std::vector<wine_row> v;
  for (const after_join::row& r : after_join::test_rows)
    if (r.windows)
      v.push_back({.r = r, .test = true});
  for (const after_join::row& r : after_join::removal_rows)
    if (r.windows)
      v.push_back({.r = r});
  after_join::row held = {.name = "PieceHeldOpenElsewhereWarns",
                          .pieces = after_join::three,
                          .args = {"--remove-pieces", "MYFILE.EXT"},
                          .transcript = after_join::joining(after_join::three_names) + "2 pieces removed.\n" +
                                        join_cases::done,
                          .status = 0,
                          .gone = {"MYFILE.001", "MYFILE.003"},
                          .joined = after_join::three_names};
  v.push_back({.r = held, .held = "MYFILE.002", .err_start = "talven: MYFILE.002: cannot be removed: "});
  // Wine opens a Unix link as the file it leads to, and would remove that
  // in its place: the link stays, and so does the file.
  after_join::row linked = {
      .name = "UnixLinkPieceKeptWithTheFileItLeadsTo",
      .pieces = {{"MYFILE.001", 10240}},
      .args = {"--remove-pieces", "MYFILE.EXT"},
      .transcript =
          after_join::joining({"MYFILE.001", "MYFILE.002"}) + "1 piece removed.\n" + join_cases::done,
      .status = 0,
      .err = "talven: MYFILE.002: not removed: a link the system takes for the file it leads to\n",
      .setup = after_join::linked_piece,
      .gone = {"MYFILE.001"},
      .joined = {"MYFILE.001", "elsewhere/two"}};
  v.push_back({.r = linked});
  return v;
}

class WindowsAfterJoin : public ::testing::TestWithParam<wine_row> {};

}  // namespace

TEST_P(WindowsAfterJoin, SaysAndLeaves)
{
  const wine_row& w = GetParam();
  const after_join::row& r = w.r;
  temp_dir d;
  for (const auto& p : r.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (r.setup)
    r.setup(d);
  const std::map<std::string, std::string> before = after_join::holdings(d.path);
  std::unique_ptr<run_behind> other;
  bool held = w.held.empty();
  if (!w.held.empty()) {
    run_opts o;
    o.wrap = {wine};
    o.env = wine_env;
    other = std::make_unique<run_behind>(holder, std::vector<std::string>{w.held, "read"}, d.path, o);
    for (int i = 0; i < 4000 && !held; ++i, usleep(5000))
      held = exists(d / "held");
  }
  const run_result got = held ? talven(r.args, d.path) : run_result{};
  if (other) {
    spill(d / "let go", "");
    EXPECT_EQ(other->result().status, 0) << "the holder failed";
    std::filesystem::remove(d / "held");
    std::filesystem::remove(d / "let go");
  }
  ASSERT_TRUE(held) << "the holder never held " << w.held;
  EXPECT_EQ(got.status, r.status) << got.out << got.err;
  EXPECT_EQ(after_banner(got.out), crlf(join_cases::untoned(r.transcript)));
  if (!w.err_start.empty()) {
    EXPECT_EQ(got.err.rfind(w.err_start, 0), 0u) << got.err;
    EXPECT_EQ(count(got.err, "\n"), 1u) << got.err;
  } else {
    EXPECT_EQ(got.err, crlf(r.err));
  }
  if (w.test) {
    EXPECT_TRUE(after_join::holdings(d.path) == before) << "the directory changed";
  } else {
    after_join::expect_left(r, d.path, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, WindowsAfterJoin, ::testing::ValuesIn(after_join_rows()),
                         [](const auto& named) { return named.param.r.name; });

namespace {

// The joined bytes on standard output (-c): as they are, no CR put before
// a line feed, the transcript on standard error.
struct stdout_row {
  const char* what;
  std::string shell;        // run by bash in the set's directory, $W wine, $T talven.exe; out and err left
  std::string before = {};  // out held this first
};

void PrintTo(const stdout_row& row, std::ostream* os) { *os << row.what; }

const stdout_row stdout_rows[] = {
    {.what = "into a file", .shell = "\"$W\" \"$T\" -c MYFILE.EXT >out 2>err"},
    {.what = "appended after what the file held",
     .shell = "\"$W\" \"$T\" --stdout MYFILE.EXT >>out 2>err",
     .before = "old log\r\n"},
    {.what = "into a pipe", .shell = "set -o pipefail; \"$W\" \"$T\" -o - MYFILE.EXT 2>err | cat >out"},
};

class WindowsStdout : public ::testing::TestWithParam<stdout_row> {};

}  // namespace

TEST_P(WindowsStdout, BytesUntranslatedTranscriptOnStandardError)
{
  const stdout_row& row = GetParam();
  temp_dir d;
  // Line feeds, CR LFs and a DOS end of file among the bytes.
  std::string first;
  while (first.size() < 10240)
    first += "a line\nand\r\none\x1a\n";
  first.resize(10240);
  const std::string second = pattern("MYFILE.002", 700) + "\n";
  spill(d / "MYFILE.001", first);
  spill(d / "MYFILE.002", second);
  if (!row.before.empty())
    spill(d / "out", row.before);
  run_opts o;
  o.env = wine_env;
  o.env.push_back("W=" + wine);
  o.env.push_back("T=" + exe);
  const run_result r = run("/bin/bash", {"-c", row.shell}, d.path, o);
  EXPECT_EQ(r.status, 0) << slurp(d / "err");
  const std::string out = slurp(d / "out"), want = row.before + first + second;
  EXPECT_EQ(out.size(), want.size());
  EXPECT_TRUE(out == want) << "not the pieces' bytes as they are";
  EXPECT_EQ(after_banner(slurp(d / "err")),
            crlf(creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                 talvenned("MYFILE.002") + done));
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

INSTANTIATE_TEST_SUITE_P(Stdout, WindowsStdout, ::testing::ValuesIn(stdout_rows), by_what());
