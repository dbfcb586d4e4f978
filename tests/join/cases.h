#pragma once
// The join's cases, one table for both systems: the rows marked both run
// as well under wine (tests/platform/windows_test.cpp), where the
// transcript is the same but for its CR LF line ends and the tones.

#include "support/run.h"
#include "support/sanitized.h"
#include "support/strace.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace join_cases {

struct piece {
  std::string name;
  std::size_t size;
};

enum class expect_out { bytes, absent, unchanged, not_a_file };

struct join_case {
  std::string name;
  std::vector<piece> pieces;
  std::vector<std::string> args;
  std::string transcript;  // after the banner; tones as <beep> and <whistle>
  int status;
  std::vector<std::string> joined = {};  // pieces whose bytes the output holds
  long keep = -1;                        // ... cut to this many bytes
  std::string out = "MYFILE.EXT";
  expect_out kind = expect_out::bytes;
  std::function<void(const temp_dir&)> setup = {};
  std::vector<std::string> wrap = {};  // "@" stands for the directory
  long fsize = -1;
  std::string err = {};    // what reaches standard error: the cause, if any
  bool ext4 = false;       // counts the system calls of ext4's copy path
  bool windows = false;    // runs under wine as well, to the same outcome
  bool err_first = false;  // err is a warning told before the join, not a cause after it
};

// The transcript's lines, as a run writes them.
inline std::string creating(const std::string& out = "MYFILE.EXT") { return "\nCreating  " + out + "\n\n"; }
inline std::string reading(const std::string& n) { return "Reading " + n + "       "; }
inline std::string talvenned(const std::string& n) { return n + " talvenned. \n"; }
inline const std::string done = "Talvenning completed.\n<whistle>";
inline const std::string bad_name = "\n\nERROR: INVALID FILE NAME\n<beep>";
inline const std::string disk_error = "<beep>\n DISK ERROR UNABLE TO WRITE TO DISK \n";
inline const std::string disk_full = "<beep>\n\nERROR: Disk full error!\n";
inline const std::vector<std::string> ext = {"MYFILE.EXT"};
// The system's word for why, on standard error.
inline std::string why(const std::string& who, const std::string& cause)
{
  return "talven: " + who + ": " + cause + "\n";
}
// A piece of a base-name set named as the file: what to type instead.
inline std::string a_piece(const std::string& arg, const std::string& base)
{
  return why(arg, "a piece; name the file it was cut from, as in: talven " + base + ".EXT");
}
inline const std::string too_large = why("MYFILE.EXT", "File too large");
// Where piece 001 was looked for; "@" stands for the directory the
// program ran in.
inline std::string looked_in(const std::string& dir, const std::string& first)
{
  return "talven: looked in " + dir + " for " + first + "\n";
}
// An option the program does not know: its status, and the two lines that
// are all it prints.
inline constexpr int usage = 2;
inline std::string unknown(const std::string& option)
{
  return "talven: unrecognized option '" + option + "'\nTry 'talven --help'.\n";
}
inline const std::string io_error = "Input/output error";
// The numbers missing from a set, by its suffixes, in ranges.
inline std::string missing(const std::string& suffixes) { return "talven: missing: " + suffixes + "\n"; }
inline void precious(const temp_dir& d) { spill(d / "MYFILE.EXT", "precious"); }
// Another run's output under way beside an existing one: its temporary,
// whose lock the row says is held.
inline void another_runs(const temp_dir& d)
{
  precious(d);
  spill(d / ".MYFILE.EXT.talven", "another run's");
}

inline void replace_all(std::string& s, const std::string& from, const std::string& to)
{
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

// The traced program's speaker calls, folded into the two tones by their
// shape: a warning is one tone held, the sweep a run of one-millisecond
// steps. Their numbers are the tones' own test's business.
inline std::string condense(std::string s)
{
  static const std::regex beep(R"(\[sound \d+\]\[delay \d{3,}\]\[nosound\])");
  static const std::regex whistle(R"((\[sound \d+\]\[delay 1\]){100,}\[nosound\])");
  s = std::regex_replace(without_strace(s), beep, "<beep>");
  return std::regex_replace(s, whistle, "<whistle>");
}

inline std::string untoned(std::string s)
{
  replace_all(s, "<beep>", "");
  replace_all(s, "<whistle>", "");
  return s;
}

inline std::vector<piece> full_blocks(int count)
{
  std::vector<piece> v;
  for (int k = 1; k <= count; ++k)
    v.push_back({piece_name(k), 10240});
  return v;
}

inline std::vector<std::string> names(const std::vector<piece>& v, std::size_t count)
{
  std::vector<std::string> n;
  for (std::size_t i = 0; i < count && i < v.size(); ++i)
    n.push_back(v[i].name);
  return n;
}

inline std::string reading_names(const std::vector<std::string>& names)
{
  std::string s;
  for (const std::string& n : names)
    s += reading(n) + talvenned(n);
  return s;
}

inline std::string reading_all(int count)
{
  std::string s = creating();
  for (int k = 1; k <= count; ++k)
    s += reading(piece_name(k)) + talvenned(piece_name(k));
  return s;
}

// what: one fault, or several apart by spaces, each for its own call.
// The name an output is joined under, beside it, until it is whole.
inline std::string temporary(const std::string& out) { return "." + out + ".talven"; }

inline std::vector<std::string> inject(const std::string& path, const std::string& what)
{
  // Both spellings: strace matches a path argument as written, a descriptor
  // by the absolute path it resolves to. An output is written under its
  // temporary name until it is whole.
  std::vector<std::string> w = {"strace", "-f",        "-o", "/dev/null",     "-P", path,
                                "-P",     "@/" + path, "-P", temporary(path), "-P", "@/" + temporary(path)};
  std::istringstream faults(what);
  for (std::string f; faults >> f;)
    w.insert(w.end(), {"-e", "inject=" + f});
  w.push_back("--");
  return w;
}

inline std::vector<std::string> inject_all(const std::string& what)
{
  return {"strace", "-f", "-o", "/dev/null", "-e", "inject=" + what, "--"};
}

// Pieces big enough for the kernel to copy their whole blocks.
inline const std::vector<piece> big = {{"MYFILE.001", 204800}, {"MYFILE.002", 100000}};
inline const std::string big_joined = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                                      reading("MYFILE.002") + talvenned("MYFILE.002") + done;

// Fault 1 needs someone the permission bits apply to: root reads anything.
inline std::vector<std::string> unprivileged()
{
  if (geteuid() != 0)
    return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

inline const std::vector<join_case> cases = {
    // The main paths and the piece-length contract.
    {.name = "OnePieceThreeReads",
     .pieces = {{"MYFILE.001", 25000}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .windows = true},
    {.name = "WholeBlocksEndByAbsentSuccessor",
     .pieces = {{"MYFILE.001", 20480}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + "<beep>" +
                   talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .windows = true},
    {.name = "TwoPieces",
     .pieces = {{"MYFILE.001", 20480}, {"MYFILE.002", 5000}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .windows = true},
    // A set cut at one size that is no whole number of blocks is joined
    // through all its pieces.
    {.name = "PiecesCutAtAnOddSize",
     .pieces = {{"MYFILE.001", 15000}, {"MYFILE.002", 5000}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .windows = true},
    {.name = "PiecesOf25000Bytes",
     .pieces = {{"MYFILE.001", 25000}, {"MYFILE.002", 25000}, {"MYFILE.003", 25000}, {"MYFILE.004", 7}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + reading("MYFILE.003") + talvenned("MYFILE.003") +
                   reading("MYFILE.004") + talvenned("MYFILE.004") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002", "MYFILE.003", "MYFILE.004"},
     .windows = true},
    // Its last piece may be whole blocks: the set then ends by absence.
    {.name = "OddSizeSetWithAWholeBlockLastPiece",
     .pieces = {{"MYFILE.001", 15000}, {"MYFILE.002", 10240}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + "<beep>" + talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .windows = true},
    {.name = "OddSizeSetWithAPieceOfAnotherSize",
     .pieces = {{"MYFILE.001", 15000}, {"MYFILE.002", 14999}, {"MYFILE.003", 15000}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .windows = true},
    // Pieces of whole blocks keep the rule that the first short one is the last.
    {.name = "WholeBlockPiecesOfVaryingSizes",
     .pieces = {{"MYFILE.001", 20480}, {"MYFILE.002", 10240}, {"MYFILE.003", 51200}, {"MYFILE.004", 5}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + reading("MYFILE.003") + talvenned("MYFILE.003") +
                   reading("MYFILE.004") + talvenned("MYFILE.004") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002", "MYFILE.003", "MYFILE.004"},
     .windows = true},
    // An empty piece with one after it is a download that never began.
    {.name = "EmptyPieceWithOneAfterItIsShort",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 0}, {"MYFILE.003", 3000}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .windows = true},
    {.name = "EmptyFirstPieceIsShort",
     .pieces = {{"MYFILE.001", 0}, {"MYFILE.002", 700}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 is short, yet MYFILE.002 follows it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .windows = true},
    {.name = "EmptyLastPiecePassedOver",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 0}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + "<beep>" + talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .windows = true},
    // Cut at one odd size, a set's empty pieces at the end are passed over
    // however many there are, as a set of whole blocks' are.
    {.name = "EmptyPiecesAtTheEndOfAnOddSizedSet",
     .pieces = {{"MYFILE.001", 15000}, {"MYFILE.002", 15000}, {"MYFILE.003", 0}, {"MYFILE.004", 0}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + reading("MYFILE.003") + talvenned("MYFILE.003") +
                   reading("MYFILE.004") + talvenned("MYFILE.004") + "<beep>" + talvenned("MYFILE.EXT") +
                   done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .windows = true},
    {.name = "ExistingOutputEmptied",
     .pieces = {{"MYFILE.001", 100}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .setup = [](const temp_dir& d) { spill(d / "MYFILE.EXT", std::string(50000, 'x')); },
     .windows = true},
    {.name = "NineHundredNinetyEightPieces",
     .pieces = full_blocks(998),
     .args = ext,
     .transcript = reading_all(998) + "<beep>" + talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = names(full_blocks(998), 998)},
    // Where one size is the rule, the piece off it is blamed.
    {.name = "OddFirstPieceBlamed",
     .pieces = {{"MYFILE.001", 15000}, {"MYFILE.002", 20480}, {"MYFILE.003", 9040}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 is short, yet MYFILE.002 follows it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .windows = true},
    // Piece 999 is refused before anything is touched.
    {.name = "PieceLimit",
     .pieces = full_blocks(999),
     .args = ext,
     .transcript = "\n\nERROR: TOO MANY FILES TO INPUT\n<beep>",
     .status = 1,
     .kind = expect_out::absent},
    {.name = "PieceLimitKeepsAnExistingOutput",
     .pieces = full_blocks(999),
     .args = ext,
     .transcript = "\n\nERROR: TOO MANY FILES TO INPUT\n<beep>",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious},

    // Names.
    {.name = "LetterCaseOfOutputKept",
     .pieces = {{"MYFILE.001", 500}},
     .args = {"MyFile.Ext"},
     .transcript = creating("MyFile.Ext") + reading("MYFILE.001") + talvenned("MYFILE.001") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .out = "MyFile.Ext"},
    {.name = "NoDot",
     .pieces = {{"DATA.001", 700}},
     .args = {"DATA"},
     .transcript = creating("DATA") + reading("DATA.001") + talvenned("DATA.001") + done,
     .status = 0,
     .joined = {"DATA.001"},
     .out = "DATA",
     .windows = true},
    {.name = "SeveralDots",
     .pieces = {{"A.001", 700}},
     .args = {"a.b.c"},
     .transcript = creating("a.b.c") + reading("A.001") + talvenned("A.001") + done,
     .status = 0,
     .joined = {"A.001"},
     .out = "a.b.c",
     .windows = true},
    {.name = "LeadingDotsSkipped",
     .pieces = {{"X.001", 700}},
     .args = {".x.y"},
     .transcript = creating(".x.y") + reading("X.001") + talvenned("X.001") + done,
     .status = 0,
     .joined = {"X.001"},
     .out = ".x.y",
     .windows = true},
    {.name = "DirectoryPartKeptAsTyped",
     .pieces = {{"d.x/F.001", 300}},
     .args = {"d.x/f.ext"},
     .transcript = creating("d.x/f.ext") + reading("d.x/F.001") + talvenned("d.x/F.001") + done,
     .status = 0,
     .joined = {"d.x/F.001"},
     .out = "d.x/f.ext"},
    {.name = "TwelveCharactersAccepted",
     .pieces = {{"ABCDEFGH.001", 10}},
     .args = {"ABCDEFGH.EXT"},
     .transcript = creating("ABCDEFGH.EXT") + reading("ABCDEFGH.001") + talvenned("ABCDEFGH.001") + done,
     .status = 0,
     .joined = {"ABCDEFGH.001"},
     .out = "ABCDEFGH.EXT",
     .windows = true},
    {.name = "ThirteenCharactersRefused",
     .pieces = {{"ABCDEFGHI.001", 10}},
     .args = {"ABCDEFGHI.EXT"},
     .transcript = bad_name,
     .status = 1,
     .out = "ABCDEFGHI.EXT",
     .kind = expect_out::absent,
     .windows = true},
    {.name = "LongBaseNameServed",
     .pieces = {{"LONGBASENAME.001", 10}},
     .args = {"LONGBASENAME"},
     .transcript =
         creating("LONGBASENAME") + reading("LONGBASENAME.001") + talvenned("LONGBASENAME.001") + done,
     .status = 0,
     .joined = {"LONGBASENAME.001"},
     .out = "LONGBASENAME"},
    {.name = "NamesAreBytes",
     .pieces = {{"CAF\xe9.001", 100}},
     .args = {"caf\xe9.txt"},
     .transcript = creating("caf\xe9.txt") + reading("CAF\xe9.001") + talvenned("CAF\xe9.001") + done,
     .status = 0,
     .joined = {"CAF\xe9.001"},
     .out = "caf\xe9.txt"},
    {.name = "PiecesInAnyLetterCase",
     .pieces = {{"myfile.001", 10240}, {"MyFile.002", 100}},
     .args = ext,
     .transcript = creating() + reading("myfile.001") + talvenned("myfile.001") + reading("MyFile.002") +
                   talvenned("MyFile.002") + done,
     .status = 0,
     .joined = {"myfile.001", "MyFile.002"}},
    {.name = "BaseNameAsTypedSecond",
     .pieces = {{"data.001", 100}},
     .args = {"data.bin"},
     .transcript = creating("data.bin") + reading("data.001") + talvenned("data.001") + done,
     .status = 0,
     .joined = {"data.001"},
     .out = "data.bin"},
    // One piece in two letter cases may be two sets: nothing is guessed.
    {.name = "OnePieceInTwoLetterCasesIsRefused",
     .pieces = {{"MYFILE.001", 10240}, {"myfile.001", 10240}},
     .args = {"myfile.ext"},
     .transcript = "<beep>\n\nERROR: MYFILE.001 and myfile.001 are names of one piece.\n",
     .status = 1,
     .out = "myfile.ext",
     .kind = expect_out::absent},

    // Two names of one file, a hard link or a symbolic link, would join
    // its bytes twice.
    {.name = "HardLinkedPiecesAreRefused",
     .pieces = {{"f.bin.001", 1000}, {"f.bin.002", 1000}, {"f.bin.003", 1000}},
     .args = {"f.bin"},
     .transcript = "<beep>\n\nERROR: f.bin.003 and f.bin.004 are names of one piece.\n",
     .status = 1,
     .out = "f.bin",
     .kind = expect_out::absent,
     .setup =
         [](const temp_dir& d) { ASSERT_EQ(link((d / "f.bin.003").c_str(), (d / "f.bin.004").c_str()), 0); },
     .windows = true},
    {.name = "PieceLinkedToAnotherIsRefused",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"MYFILE.004", 300}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 and MYFILE.003 are names of one piece.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           ASSERT_EQ(symlink("MYFILE.001", (d / "MYFILE.003").c_str()), 0);
         },
     .windows = true},

    // The outcomes that end a run early.
    {.name = "OutputCannotBeOpened",
     .pieces = {{"MYFILE.001", 100}},
     .args = ext,
     .transcript = creating() + "<beep>\n\n ERROR: MYFILE.EXT could not be opened.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { mkdir((d / "MYFILE.EXT").c_str(), 0755); },
     .err = why("MYFILE.EXT", "Is a directory"),
     .windows = true},
    {.name = "ShortBlockNotWrittenInFull",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}},
     .args = ext,
     .transcript =
         creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") + disk_error,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 12000,
     .err = too_large},
    {.name = "FullBlockPartlyWritten",
     .pieces = {{"MYFILE.001", 20480}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + disk_full,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 15000,
     .err = too_large},
    {.name = "FullBlockNotWrittenAtAll",
     .pieces = {{"MYFILE.001", 20480}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + disk_full,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 10240,
     .err = too_large},

    // Whole blocks through the pipe, after a refused share of them.
    {.name = "WholeBlocksCopied",
     .pieces = big,
     .args = ext,
     .transcript = big_joined,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"}},
    {.name = "SharingRefused",
     .pieces = big,
     .args = ext,
     .transcript = big_joined,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .wrap = inject_all("ioctl:error=EXDEV")},
    {.name = "ReservationFails",
     .pieces = big,
     .args = ext,
     .transcript = big_joined,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .wrap = inject_all("fallocate:error=ENOSPC")},
    {.name = "CopyDiskFullInsideFullBlock",
     .pieces = {{"MYFILE.001", 204800}, {"MYFILE.002", 50000}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + disk_full,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 150000,
     .err = too_large},
    {.name = "CopyDiskFullAtBlockEdge",
     .pieces = {{"MYFILE.001", 204800}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + disk_full,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 102400,
     .err = too_large},
    {.name = "CopyDiskFullInsideShortBlock",
     .pieces = {{"MYFILE.001", 204800}, {"MYFILE.002", 70000}},
     .args = ext,
     .transcript =
         creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") + disk_error,
     .status = 1,
     .kind = expect_out::absent,
     .fsize = 270240,
     .err = too_large},

    {.name = "OutputIsACharacterDevice",
     .pieces = big,
     .args = ext,
     .transcript = big_joined,
     .status = 0,
     .kind = expect_out::not_a_file,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("/dev/null", (d / "MYFILE.EXT").c_str()), 0); }},
    // A FIFO output is only written: with no reader, there is nobody to join for.
    {.name = "OutputIsAFifoWithoutReader",
     .pieces = {{"MYFILE.001", 100}},
     .args = ext,
     .transcript = creating() + "<beep>\n\n ERROR: MYFILE.EXT could not be opened.\n",
     .status = 1,
     .kind = expect_out::not_a_file,
     .setup = [](const temp_dir& d) { mkfifo((d / "MYFILE.EXT").c_str(), 0600); },
     .err = why("MYFILE.EXT", "No such device or address")},

    // Fault 1: a piece is opened for reading only.
    {.name = "ReadOnlyPieceJoined",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 99}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .setup =
         [](const temp_dir& d) {
           chmod(d.path.c_str(), 0777);
           chmod((d / "MYFILE.001").c_str(), 0444);
           chmod((d / "MYFILE.002").c_str(), 0444);
         },
     .wrap = unprivileged()},
    // Fault 2: a piece that exists but cannot be opened is an error.
    {.name = "PieceWithoutPermission",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 99}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                   "<beep>\n\nERROR: MYFILE.002 could not be opened.\n",
     .status = 1,
     .kind = expect_out::absent,
     .wrap = inject("MYFILE.002", "openat:error=EACCES"),
     .err = why("MYFILE.002", "Permission denied")},
    // ... and one the user may not read is found before the output is touched.
    {.name = "UnreadableLaterPieceKeepsOutput",
     .pieces = full_blocks(3),
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 could not be opened.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           chmod(d.path.c_str(), 0777);
           precious(d);
           chmod((d / "MYFILE.002").c_str(), 0);
         },
     .wrap = unprivileged(),
     .err = why("MYFILE.002", "Permission denied")},
    {.name = "FirstPieceIoErrorOnOpen",
     .pieces = {{"MYFILE.001", 99}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 could not be opened.\n",
     .status = 1,
     .kind = expect_out::absent,
     .wrap = inject("MYFILE.001", "openat:error=EIO"),
     .err = why("MYFILE.001", io_error)},
    // Fault 3: a read that fails is an error, not the end of the piece.
    {.name = "ReadFails",
     .pieces = {{"MYFILE.001", 30000}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + "<beep>\n\nERROR: MYFILE.001 could not be read.\n",
     .status = 1,
     .kind = expect_out::absent,
     .wrap = inject("MYFILE.001", "pread64:error=EIO:when=2"),
     .err = why("MYFILE.001", io_error)},
    // A directory is no piece, first or later: found before the output is touched.
    {.name = "DirectoryAsPiece",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is not a file.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { mkdir((d / "MYFILE.002").c_str(), 0755); }},
    {.name = "DirectoryAsLaterPieceKeepsOutput",
     .pieces = full_blocks(4),
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.006 is not a file.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           spill(d / "MYFILE.005", pattern("MYFILE.005", 10240));
           mkdir((d / "MYFILE.006").c_str(), 0755);
           spill(d / "MYFILE.007", "x");
         },
     .windows = true},
    // A gap leaves out what comes after it, whichever case the names are in.
    {.name = "GapInTheSetKeepsOutput",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"MYFILE.004", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.003 could not be found.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .err = missing("003"),
     .windows = true},
    {.name = "GapBeforeAShortLastPiece",
     .pieces = {{"myfile.001", 10240}, {"myfile.002", 10240}, {"myfile.010", 7}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.003 could not be found.\n",
     .status = 1,
     .kind = expect_out::absent,
     .err = missing("003-009")},
    // Every number missing is named on standard error, not the first alone.
    {.name = "EveryMissingPieceNamed",
     .pieces = {{"MYFILE.001", 10240},
                {"MYFILE.002", 10240},
                {"MYFILE.004", 10240},
                {"MYFILE.005", 10240},
                {"MYFILE.009", 10240},
                {"MYFILE.011", 7}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.003 could not be found.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .err = missing("003, 006-008, 010"),
     .windows = true},
    // A set named after the whole without its first piece is told by that
    // piece's name, the name typed being the whole's or one of its pieces'.
    {.name = "WholeNameSetWithoutItsFirstPiece",
     .pieces = {{"doc.tar.002", 10240}, {"doc.tar.003", 10240}, {"doc.tar.004", 70}},
     .args = {"doc.tar"},
     .transcript = "<beep>\n\nERROR: doc.tar.001 could not be found.\n",
     .status = 1,
     .out = "doc.tar",
     .kind = expect_out::absent,
     .err = missing("001"),
     .windows = true},
    {.name = "LaterPieceOfAWholeNameSetWithoutItsFirstPiece",
     .pieces = {{"doc.tar.002", 10240}, {"doc.tar.003", 10240}, {"doc.tar.004", 70}},
     .args = {"doc.tar.002"},
     .transcript = "<beep>\n\nERROR: doc.tar.001 could not be found.\n",
     .status = 1,
     .out = "doc.tar",
     .kind = expect_out::absent,
     .err = missing("001"),
     .windows = true},
    // A piece cut short with pieces after it is a download cut off.
    {.name = "ShortPieceWithPiecesAfterIt",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}, {"MYFILE.003", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .windows = true},
    {.name = "ShortPieceWithAnEmptyOneAfterIt",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}, {"MYFILE.003", 0}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .windows = true},
    {.name = "DirectoryAsFirstPieceKeepsOutput",
     .pieces = {},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 is not a file.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           spill(d / "MYFILE.EXT", "precious");
           mkdir((d / "MYFILE.001").c_str(), 0755);
         }},
    // Fault 4: no piece 001 leaves the output alone, and says where it
    // was looked for, under the names of both conventions.
    {.name = "FirstPieceMissingKeepsOutput",
     .pieces = {},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 could not be found.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { spill(d / "MYFILE.EXT", "precious"); },
     .err = looked_in("@", "MYFILE.001, MYFILE.EXT.001 and MYFILE.EXT.aa"),
     .windows = true},
    {.name = "FirstPieceMissingCreatesNothing",
     .pieces = {},
     .args = {"myfile.ext"},
     .transcript = "<beep>\n\nERROR: MYFILE.001 could not be found.\n",
     .status = 1,
     .out = "myfile.ext",
     .kind = expect_out::absent,
     .err = looked_in("@", "MYFILE.001, myfile.ext.001 and myfile.ext.aa"),
     .windows = true},
    // Fault 5: the output is never one of its own pieces.
    {.name = "OutputNamedAsFirstPiece",
     .pieces = {{"MYFILE.001", 20480}},
     .args = {"MYFILE.001"},
     .transcript = bad_name,
     .status = 1,
     .out = "MYFILE.001",
     .kind = expect_out::unchanged,
     .err = a_piece("MYFILE.001", "MYFILE"),
     .windows = true},
    {.name = "OutputNamedAsLaterPiece",
     .pieces = {{"MYFILE.001", 20480}},
     .args = {"MYFILE.002"},
     .transcript = bad_name,
     .status = 1,
     .out = "MYFILE.002",
     .kind = expect_out::absent,
     .err = a_piece("MYFILE.002", "MYFILE"),
     .windows = true},
    {.name = "OutputNamedAsPieceInOtherCase",
     .pieces = {{"MYFILE.001", 20480}},
     .args = {"myfile.001"},
     .transcript = bad_name,
     .status = 1,
     .out = "myfile.001",
     .kind = expect_out::absent,
     .err = a_piece("myfile.001", "myfile")},
    // Piece 0 is a piece too.
    {.name = "OutputNumberZeroIsAPiece",
     .pieces = {{"MYFILE.001", 100}},
     .args = {"MYFILE.000"},
     .transcript = bad_name,
     .status = 1,
     .out = "MYFILE.000",
     .kind = expect_out::absent,
     .err = a_piece("MYFILE.000", "MYFILE")},
    {.name = "OutputLinksToFirstPiece",
     .pieces = {{"MYFILE.001", 20480}},
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("MYFILE.001", (d / "MYFILE.EXT").c_str()), 0); },
     .windows = true},
    {.name = "OutputLinksToLaterPiece",
     .pieces = full_blocks(3),
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("MYFILE.003", (d / "MYFILE.EXT").c_str()), 0); },
     .windows = true},
    {.name = "OutputLinksToPieceInOtherCase",
     .pieces = {{"myfile.001", 10240}, {"MyFile.002", 10240}, {"myFILE.003", 10}},
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("myFILE.003", (d / "MYFILE.EXT").c_str()), 0); }},
    {.name = "OutputHardLinkOfPiece",
     .pieces = full_blocks(3),
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           ASSERT_EQ(link((d / "MYFILE.002").c_str(), (d / "MYFILE.EXT").c_str()), 0);
         }},
    {.name = "PieceLinksToTheOutput",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           ASSERT_EQ(symlink("MYFILE.EXT", (d / "MYFILE.002").c_str()), 0);
         }},
    // An existing output is never a piece of another set beside it, nor a
    // checksum file, by whatever name it leads there or is led to.
    {.name = "OutputLinksToAPieceOfAnotherSet",
     .pieces = {{"OUT.001", 3000}, {"x.bin.aa", 1500}, {"x.bin.ab", 700}},
     .args = {"OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "OUT.BIN",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("x.bin.ab", (d / "OUT.BIN").c_str()), 0); },
     .err = why("OUT.BIN", "a name of x.bin.ab, a piece"),
     .windows = true},
    {.name = "OutputInAFolderLinksToAPieceOfAnotherSet",
     .pieces = {{"sub/OUT.001", 3000}, {"sub/x.bin.aa", 1500}, {"sub/x.bin.ab", 700}},
     .args = {"sub/OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "sub/OUT.BIN",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("x.bin.ab", (d / "sub/OUT.BIN").c_str()), 0); },
     .err = why("sub/OUT.BIN", "a name of sub/x.bin.ab, a piece"),
     .windows = true},
    // A link may lead out of the set's directory, to a piece of a set there.
    {.name = "OutputLinksToAPieceInAnotherDirectory",
     .pieces = {{"OUT.001", 3000}, {"sub/y.bin.aa", 1500}, {"sub/y.bin.ab", 700}},
     .args = {"OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "OUT.BIN",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("sub/y.bin.aa", (d / "OUT.BIN").c_str()), 0); },
     .err = why("OUT.BIN", "a name of sub/y.bin.aa, a piece")},
    {.name = "OutputLinksToAChecksumFileInAnotherDirectory",
     .pieces = {{"OUT.001", 3000}, {"sub/y.bin.aa", 1500}},
     .args = {"OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "OUT.BIN",
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           spill(d / "sub/y.bin.md5", std::string(32, '0') + "  y.bin.aa\n");
           ASSERT_EQ(symlink("sub/y.bin.md5", (d / "OUT.BIN").c_str()), 0);
         },
     .err = why("OUT.BIN", "a name of sub/y.bin.md5, a checksum file")},
    {.name = "OutputLinksToABaseNamePieceInAnotherDirectory",
     .pieces = {{"OUT.001", 3000}, {"sub/DATA.001", 10240}, {"sub/DATA.002", 700}},
     .args = {"OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "OUT.BIN",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("sub/DATA.002", (d / "OUT.BIN").c_str()), 0); },
     .err = why("OUT.BIN", "a name of sub/DATA.002, a piece")},
    {.name = "PieceOfAnotherSetLinksToTheOutput",
     .pieces = {{"MYFILE.001", 3000}, {"g.bin.ab", 700}},
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           ASSERT_EQ(symlink("MYFILE.EXT", (d / "g.bin.aa").c_str()), 0);
         },
     .err = why("MYFILE.EXT", "a name of g.bin.aa, a piece"),
     .windows = true},
    {.name = "OutputLinksToAnotherSetsChecksumFile",
     .pieces = {{"OUT.001", 3000}, {"x.bin.sha256", 90}},
     .args = {"OUT.BIN"},
     .transcript = bad_name,
     .status = 1,
     .out = "OUT.BIN",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("x.bin.sha256", (d / "OUT.BIN").c_str()), 0); },
     .err = why("OUT.BIN", "a name of x.bin.sha256, a checksum file"),
     .windows = true},
    // Fault 8: a failure that shows only when the output is closed.
    {.name = "CloseFails",
     .pieces = {{"MYFILE.001", 500}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + disk_error,
     .status = 1,
     .joined = {"MYFILE.001"},
     .wrap = inject("MYFILE.EXT", "close:error=EIO"),
     .err = why("MYFILE.EXT", io_error)},
    // Nothing reads the output: one the user may only write is written.
    {.name = "OutputTheUserMayOnlyWrite",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 99}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .setup =
         [](const temp_dir& d) {
           chmod(d.path.c_str(), 0777);
           precious(d);
           if (geteuid() == 0) {
             ASSERT_EQ(chown((d / "MYFILE.EXT").c_str(), 65534, 65534), 0);
           }
           chmod((d / "MYFILE.EXT").c_str(), 0200);
         },
     .wrap = unprivileged()},
};

// Every system call the join makes on a piece or on the output, failing
// once, on the first or a later call: the outcome the program defines.
inline const std::vector<piece> two = {{"MYFILE.001", 204800}, {"MYFILE.002", 30000}};
inline const std::vector<std::string> both = {"MYFILE.001", "MYFILE.002"};
inline const std::string all_done = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                                    reading("MYFILE.002") + talvenned("MYFILE.002") + done;
inline const std::string in_two =
    creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002");

// The cause on standard error names the file and the error injected.
inline join_case fault(const std::string& name, const std::string& path, const std::string& what,
                       const std::string& transcript, long keep, expect_out kind = expect_out::bytes,
                       const std::string& cause = "")
{
  const int status = transcript == all_done ? 0 : 1;
  return {name,
          two,
          ext,
          transcript,
          status,
          both,
          keep,
          "MYFILE.EXT",
          kind,
          {},
          inject(path, what),
          -1,
          cause.empty() ? "" : why(path, cause),
          true};
}

inline const std::string opened_1 = "<beep>\n\nERROR: MYFILE.001 could not be opened.\n";
inline const std::string read_1 = "<beep>\n\nERROR: MYFILE.001 could not be read.\n";
inline const std::string output_open = "<beep>\n\n ERROR: MYFILE.EXT could not be opened.\n";
inline const std::string busy_out = "<beep>\n\nERROR: MYFILE.EXT is being joined by another run.\n";

inline const std::vector<join_case> faults = {
    // The first piece: each is looked at, then opened.
    fault("Piece1LookEio", "MYFILE.001", "newfstatat:error=EIO:when=1", opened_1, 0, expect_out::absent,
          io_error),
    fault("Piece1OpenEio", "MYFILE.001", "openat:error=EIO", opened_1, 0, expect_out::absent, io_error),
    fault("Piece1OpenEacces", "MYFILE.001", "openat:error=EACCES", opened_1, 0, expect_out::absent,
          "Permission denied"),
    fault("Piece1OpenEintr", "MYFILE.001", "openat:error=EINTR:when=1", all_done, -1),
    fault("Piece1FstatEio", "MYFILE.001", "newfstatat:error=EIO:when=2", opened_1, 0, expect_out::absent,
          io_error),
    // The whole blocks go through a pipe, and where that fails through the
    // buffer, whose own read tells the fault; the loop reads the rest.
    fault("Piece1ReadEio", "MYFILE.001", "splice:error=EIO:when=1 pread64:error=EIO:when=1",
          creating() + reading("MYFILE.001") + read_1, 0, expect_out::absent, io_error),
    fault("Piece1PipeEioTheBufferReadsAgain", "MYFILE.001", "splice:error=EIO:when=1", all_done, -1),
    // Its looks: in the set, at its open, after the pipe's pass, and once
    // its last byte is read.
    fault("Piece1LookEioAtItsEnd", "MYFILE.001", "newfstatat:error=EIO:when=4",
          creating() + reading("MYFILE.001") + read_1, 0, expect_out::absent, io_error),
    fault("Piece1PipeEintr", "MYFILE.001", "splice:error=EINTR:when=1", all_done, -1),
    fault("Piece1ReadEintr", "MYFILE.001", "pread64:error=EINTR:when=1", all_done, -1),
    fault("Piece1CloseEio", "MYFILE.001", "close:error=EIO:when=1", all_done, -1),
    // A later piece: looked at before the output is touched too.
    fault("Piece2LookEio", "MYFILE.002", "newfstatat:error=EIO:when=1",
          "<beep>\n\nERROR: MYFILE.002 could not be opened.\n", 0, expect_out::absent, io_error),
    // Its first open asks whether another program writes it; the second is the join's.
    fault("Piece2OpenEio", "MYFILE.002", "openat:error=EIO:when=2",
          creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
              "<beep>\n\nERROR: MYFILE.002 could not be opened.\n",
          0, expect_out::absent, io_error),
    // Gone between the look and the open: not all of the set is joined.
    {.name = "Piece2VanishesBeforeItsOpen",
     .pieces = two,
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                   "<beep>\n\nERROR: MYFILE.002 could not be found.\n",
     .status = 1,
     .joined = both,
     .kind = expect_out::absent,
     // The join's open (after the one that asks whether another program
     // writes it), then the look for a link that leads nowhere, find nothing.
     .wrap = {"strace", "-f", "-o", "/dev/null", "-P", "MYFILE.002", "-P", "@/MYFILE.002", "-e",
              "inject=openat:error=ENOENT:when=2", "-e", "inject=newfstatat:error=ENOENT:when=2", "--"},
     .err = why("MYFILE.002", "No such file or directory")},
    // Only a FIFO's descriptor is set back to waiting reads.
    {.name = "FifoPieceFcntlEinval",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                   "<beep>\n\nERROR: MYFILE.002 could not be opened.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { mkfifo((d / "MYFILE.002").c_str(), 0600); },
     .wrap = inject("MYFILE.002", "fcntl:error=EINVAL:when=1"),
     .err = why("MYFILE.002", "Invalid argument")},
    fault("Piece2OpenEintr", "MYFILE.002", "openat:error=EINTR:when=1", all_done, -1),
    fault("Piece2ReadEioFirst", "MYFILE.002", "splice:error=EIO:when=1 pread64:error=EIO:when=1",
          in_two + "<beep>\n\nERROR: MYFILE.002 could not be read.\n", 0, expect_out::absent, io_error),
    fault("Piece2ReadEioInTheLastBlock", "MYFILE.002", "pread64:error=EIO:when=2",
          in_two + "<beep>\n\nERROR: MYFILE.002 could not be read.\n", 0, expect_out::absent, io_error),
    fault("Piece2ReadEintr", "MYFILE.002", "pread64:error=EINTR:when=2", all_done, -1),
    // The output.
    fault("OutputOpenEacces", "MYFILE.EXT", "openat:error=EACCES", creating() + output_open, 0,
          expect_out::absent, "Permission denied"),
    fault("OutputOpenEnospc", "MYFILE.EXT", "openat:error=ENOSPC", creating() + output_open, 0,
          expect_out::absent, "No space left on device"),
    fault("OutputOpenEintr", "MYFILE.EXT", "openat:error=EINTR:when=1", all_done, -1),
    // The output's lock: held by another run (either answer), the output
    // is left as it is; refused by the file system, the join goes on.
    {.name = "OutputLockedByAnotherRun",
     .pieces = two,
     .args = ext,
     .transcript = creating() + busy_out,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = another_runs,
     .wrap = inject("MYFILE.EXT", "fcntl:error=EAGAIN")},
    {.name = "OutputLockedByAnotherRunEacces",
     .pieces = two,
     .args = ext,
     .transcript = creating() + busy_out,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = another_runs,
     .wrap = inject("MYFILE.EXT", "fcntl:error=EACCES")},
    fault("OutputLockEnolck", "MYFILE.EXT", "fcntl:error=ENOLCK", all_done, -1),
    fault("OutputLockEopnotsupp", "MYFILE.EXT", "fcntl:error=EOPNOTSUPP", all_done, -1),
    fault("OutputLockEintr", "MYFILE.EXT", "fcntl:error=EINTR:when=1", all_done, -1),
    fault("OutputLookEio", "MYFILE.EXT", "newfstatat:error=EIO:when=1", all_done, -1),
    // The look for a FIFO just before the open, then the open's own fstat.
    fault("OutputKindLookEio", "MYFILE.EXT", "newfstatat:error=EIO:when=3", creating() + output_open, 0,
          expect_out::absent, io_error),
    fault("OutputFstatEio", "MYFILE.EXT", "newfstatat:error=EIO:when=4", creating() + output_open, 0,
          expect_out::absent, io_error),
    fault("OutputReserveEnospc", "MYFILE.EXT", "fallocate:error=ENOSPC", all_done, -1),
    fault("OutputReserveEio", "MYFILE.EXT", "fallocate:error=EIO", all_done, -1),
    fault("OutputReserveEintr", "MYFILE.EXT", "fallocate:error=EINTR:when=1", all_done, -1),
    // Into the pipe's output, then the buffer's write where that fails.
    fault("OutputWriteEnospcFirst", "MYFILE.EXT", "splice:error=ENOSPC:when=1 write:error=ENOSPC:when=1",
          creating() + reading("MYFILE.001") + disk_full, 0, expect_out::absent, "No space left on device"),
    fault("OutputPipeEnospcTheBufferWritesAgain", "MYFILE.EXT", "splice:error=ENOSPC:when=1", all_done, -1),
    // A disk's own error at a whole block is no full disk.
    fault("OutputWriteEioLater", "MYFILE.EXT", "splice:error=EIO:when=2 write:error=EIO:when=1",
          in_two + disk_error, 0, expect_out::absent, io_error),
    fault("OutputWriteEioFirst", "MYFILE.EXT", "splice:error=EIO:when=1 write:error=EIO:when=1",
          creating() + reading("MYFILE.001") + disk_error, 0, expect_out::absent, io_error),
    fault("OutputWriteEdquotFirst", "MYFILE.EXT", "splice:error=EDQUOT:when=1 write:error=EDQUOT:when=1",
          creating() + reading("MYFILE.001") + disk_full, 0, expect_out::absent, "Disk quota exceeded"),
    fault("OutputWriteEdquotShortBlock", "MYFILE.EXT", "write:error=EDQUOT:when=2", in_two + disk_error, 0,
          expect_out::absent, "Disk quota exceeded"),
    fault("OutputWriteEfbigShortBlock", "MYFILE.EXT", "write:error=EFBIG:when=2", in_two + disk_error, 0,
          expect_out::absent, "File too large"),
    fault("OutputPipeEintr", "MYFILE.EXT", "splice:error=EINTR:when=2", all_done, -1),
    fault("OutputWriteEintr", "MYFILE.EXT", "write:error=EINTR:when=1", all_done, -1),
    // Space still set aside past the end is no finished file.
    // Cut only once it is known to be no piece: a cut that fails is an open that did.
    fault("OutputCutEio", "MYFILE.EXT", "ftruncate:error=EIO:when=1", creating() + output_open, 0,
          expect_out::absent, io_error),
    fault("OutputReleaseEio", "MYFILE.EXT", "ftruncate:error=EIO:when=2",
          creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
              talvenned("MYFILE.002") + disk_error,
          0, expect_out::absent, io_error),
    fault("OutputCutEintr", "MYFILE.EXT", "ftruncate:error=EINTR:when=1", all_done, -1),
    fault("OutputReleaseEintr", "MYFILE.EXT", "ftruncate:error=EINTR:when=2", all_done, -1),
    fault("OutputCloseEio", "MYFILE.EXT", "close:error=EIO:when=1",
          creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
              talvenned("MYFILE.002") + disk_error,
          -1, expect_out::bytes, io_error),
    fault("OutputCloseEintr", "MYFILE.EXT", "close:error=EINTR:when=1", all_done, -1),
};

// Odd names and odd files: a join or an ERROR outcome, never a hang.
inline const std::string not_found_001 = "<beep>\n\nERROR: .001 could not be found.\n";
inline const std::vector<join_case> odd_inputs = {
    {.name = "NameWithSpaces",
     .pieces = {{"MY FILE.001", 500}},
     .args = {"my file.ext"},
     .transcript = creating("my file.ext") + reading("MY FILE.001") + talvenned("MY FILE.001") + done,
     .status = 0,
     .joined = {"MY FILE.001"},
     .out = "my file.ext",
     .windows = true},
    {.name = "NameInUtf8",
     .pieces = {{"\xc4\x8d"
                 "AJ.001",
                 500}},
     .args = {"\xc4\x8d"
              "aj.txt"},
     .transcript = creating("\xc4\x8d"
                            "aj.txt") +
                   reading("\xc4\x8d"
                           "AJ.001") +
                   talvenned("\xc4\x8d"
                             "AJ.001") +
                   done,
     .status = 0,
     .joined = {"\xc4\x8d"
                "AJ.001"},
     .out = "\xc4\x8d"
            "aj.txt"},
    // The length limit counts characters: 12 of them in 18 bytes pass.
    {.name = "TwelveCharactersInUtf8",
     .pieces = {{"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                 "AB.001",
                 500}},
     .args = {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
              "ab.txt"},
     .transcript = creating("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                            "ab.txt") +
                   reading("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                           "AB.001") +
                   talvenned("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                             "AB.001") +
                   done,
     .status = 0,
     .joined = {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
                "AB.001"},
     .out = "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
            "ab.txt"},
    {.name = "ThirteenCharactersInUtf8",
     .pieces = {},
     .args = {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
              "abc.txt"},
     .transcript = bad_name,
     .status = 1,
     .out = "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc"
            "abc.txt",
     .kind = expect_out::absent},
    // Bytes that are no UTF-8 (a lone lead byte, a follower without one,
    // an overlong form) count one each.
    {.name = "TwelveBytesNotUtf8",
     .pieces = {{"\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.001", 500}},
     .args = {"\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.txt"},
     .transcript = creating("\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.txt") +
                   reading("\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.001") +
                   talvenned("\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.001") + done,
     .status = 0,
     .joined = {"\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.001"},
     .out = "\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9.txt"},
    {.name = "ThirteenBytesNotUtf8",
     .pieces = {},
     .args = {"\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9\xe9.txt"},
     .transcript = bad_name,
     .status = 1,
     .out = "\xe9\xc3\x80\xc0\xaf\xe9\xe9\xe9\xe9\xe9.txt",
     .kind = expect_out::absent},
    {.name = "NameNotUtf8",
     .pieces = {{"\xff\xfe.001", 500}},
     .args = {"\xff\xfe.bin"},
     .transcript = creating("\xff\xfe.bin") + reading("\xff\xfe.001") + talvenned("\xff\xfe.001") + done,
     .status = 0,
     .joined = {"\xff\xfe.001"},
     .out = "\xff\xfe.bin"},
    // A name that starts with a dash is written with a directory, or after
    // the "--" that ends the options.
    {.name = "LeadingDash",
     .pieces = {{"-X.001", 500}},
     .args = {"./-x.ext"},
     .transcript = creating("./-x.ext") + reading("./-X.001") + talvenned("./-X.001") + done,
     .status = 0,
     .joined = {"-X.001"},
     .out = "-x.ext",
     .windows = true},
    {.name = "LeadingDashAfterTheEndOfOptions",
     .pieces = {{"-X.001", 500}},
     .args = {"--", "-x.ext"},
     .transcript = creating("-x.ext") + reading("-X.001") + talvenned("-X.001") + done,
     .status = 0,
     .joined = {"-X.001"},
     .out = "-x.ext",
     .windows = true},
    {.name = "OptionNameAfterTheEndOfOptions",
     .pieces = {{"--HELP.001", 500}},
     .args = {"--", "--help"},
     .transcript = creating("--help") + reading("--HELP.001") + talvenned("--HELP.001") + done,
     .status = 0,
     .joined = {"--HELP.001"},
     .out = "--help"},
    // --help asks for the help screen; written with a directory, it is a file.
    {.name = "OptionNameWithADirectory",
     .pieces = {{"--HELP.001", 500}},
     .args = {"./--help"},
     .transcript = creating("./--help") + reading("./--HELP.001") + talvenned("./--HELP.001") + done,
     .status = 0,
     .joined = {"--HELP.001"},
     .out = "--help"},
    {.name = "EmptyName",
     .pieces = {},
     .args = {""},
     .transcript = bad_name,
     .status = 1,
     .out = "",
     .kind = expect_out::not_a_file},
    {.name = "DotsOnly",
     .pieces = {},
     .args = {"..."},
     .transcript = not_found_001,
     .status = 1,
     .out = "...",
     .kind = expect_out::absent,
     .err = looked_in("@", ".001, ....001 and ....aa")},
    {.name = "DotsOnlyWithAPiece",
     .pieces = {{".001", 500}},
     .args = {"..."},
     .transcript = creating("...") + reading(".001") + talvenned(".001") + done,
     .status = 0,
     .joined = {".001"},
     .out = "..."},
    // No name after the directory: nothing to create, nothing to look for.
    {.name = "TrailingSlash",
     .pieces = {{"sub/SUB.001", 500}},
     .args = {"sub/"},
     .transcript = bad_name,
     .status = 1,
     .out = "sub/",
     .kind = expect_out::not_a_file,
     .windows = true},
    {.name = "DotIsADirectory",
     .pieces = {{".001", 500}},
     .args = {"."},
     .transcript = bad_name,
     .status = 1,
     .out = ".",
     .kind = expect_out::not_a_file,
     .windows = true},
    {.name = "DotDotInADirectory",
     .pieces = {{"sub/.001", 500}},
     .args = {"sub/.."},
     .transcript = bad_name,
     .status = 1,
     .out = "sub/..",
     .kind = expect_out::not_a_file},
    // A directory that cannot be read still has its next piece looked for.
    {.name = "UnreadDirectoryShortPieceWithOneAfterIt",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}, {"MYFILE.003", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .wrap = inject_all("getdents64:error=EACCES")},
    {.name = "UnreadDirectoryEndsAtTheLastNumberThere",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + "<beep>" + talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = {"MYFILE.001", "MYFILE.002"},
     .wrap = inject_all("getdents64:error=EACCES")},
    {.name = "UnreadDirectoryStillSeesAGap",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"MYFILE.004", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.003 could not be found.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup = precious,
     .wrap = inject_all("getdents64:error=EACCES"),
     .err = missing("003")},
    // Unread, a compressed copy of the whole is still no piece of the set.
    {.name = "UnreadDirectoryCompressedCopyBesideALetteredSet",
     .pieces = {{"f.bin.aa", 10240}, {"f.bin.ab", 10240}, {"f.bin.ac", 77}, {"f.bin.gz", 30}},
     .args = {"f.bin"},
     .transcript = creating("f.bin") + reading("f.bin.aa") + talvenned("f.bin.aa") + reading("f.bin.ab") +
                   talvenned("f.bin.ab") + reading("f.bin.ac") + talvenned("f.bin.ac") + done,
     .status = 0,
     .joined = {"f.bin.aa", "f.bin.ab", "f.bin.ac"},
     .out = "f.bin",
     .wrap = inject_all("getdents64:error=EACCES")},
    // A directory typed is named as typed.
    {.name = "MissingDirectory",
     .pieces = {},
     .args = {"no/f.ext"},
     .transcript = "<beep>\n\nERROR: no/F.001 could not be found.\n",
     .status = 1,
     .out = "no/f.ext",
     .kind = expect_out::absent,
     .err = looked_in("no/", "F.001, f.ext.001 and f.ext.aa")},
    // A FIFO without a writer brings nothing: with a piece after it, that
    // is a piece missing, as an empty file there is.
    {.name = "FifoPieceWithoutWriter",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.003", 500}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { mkfifo((d / "MYFILE.002").c_str(), 0600); }},
    // The last piece may be empty, a FIFO as a file.
    {.name = "LastPieceAFifoWithoutWriter",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") +
                   talvenned("MYFILE.002") + "<beep>" + talvenned("MYFILE.EXT") + done,
     .status = 0,
     .joined = {"MYFILE.001"},
     .setup = [](const temp_dir& d) { mkfifo((d / "MYFILE.002").c_str(), 0600); }},
    // Found before the output is touched, at any number.
    {.name = "DeviceAsPiece",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 is not a file.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           ASSERT_EQ(symlink("/dev/zero", (d / "MYFILE.002").c_str()), 0);
         }},
    {.name = "DanglingLinkAsPiece",
     .pieces = full_blocks(2),
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.003 could not be opened.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           ASSERT_EQ(symlink("nowhere", (d / "MYFILE.003").c_str()), 0);
         },
     .err = why("MYFILE.003", "No such file or directory")},
    {.name = "DanglingLinkAsFirstPiece",
     .pieces = {},
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.001 could not be opened.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { ASSERT_EQ(symlink("nowhere", (d / "MYFILE.001").c_str()), 0); },
     .err = why("MYFILE.001", "No such file or directory")},
    // Sets named after the whole file, of any piece size and name length.
    {.name = "WholeNameSetOfMebibytePieces",
     .pieces = {{"movie.mkv.001", 1048576}, {"movie.mkv.002", 1048576}, {"movie.mkv.003", 300000}},
     .args = {"movie.mkv"},
     .transcript = creating("movie.mkv") + reading("movie.mkv.001") + talvenned("movie.mkv.001") +
                   reading("movie.mkv.002") + talvenned("movie.mkv.002") + reading("movie.mkv.003") +
                   talvenned("movie.mkv.003") + done,
     .status = 0,
     .joined = {"movie.mkv.001", "movie.mkv.002", "movie.mkv.003"},
     .out = "movie.mkv",
     .windows = true},
    {.name = "WholeNameSetInAnyCase",
     .pieces = {{"MOVIE.MKV.001", 10240}, {"Movie.mkv.002", 10}},
     .args = {"movie.mkv"},
     .transcript = creating("movie.mkv") + reading("MOVIE.MKV.001") + talvenned("MOVIE.MKV.001") +
                   reading("Movie.mkv.002") + talvenned("Movie.mkv.002") + done,
     .status = 0,
     .joined = {"MOVIE.MKV.001", "Movie.mkv.002"},
     .out = "movie.mkv"},
    {.name = "LongNameWithSpaces",
     .pieces = {{"Holiday Photos 2024.zip.001", 30000},
                {"Holiday Photos 2024.zip.002", 30000},
                {"Holiday Photos 2024.zip.003", 100}},
     .args = {"Holiday Photos 2024.zip"},
     .transcript = creating("Holiday Photos 2024.zip") + reading("Holiday Photos 2024.zip.001") +
                   talvenned("Holiday Photos 2024.zip.001") + reading("Holiday Photos 2024.zip.002") +
                   talvenned("Holiday Photos 2024.zip.002") + reading("Holiday Photos 2024.zip.003") +
                   talvenned("Holiday Photos 2024.zip.003") + done,
     .status = 0,
     .joined = {"Holiday Photos 2024.zip.001", "Holiday Photos 2024.zip.002", "Holiday Photos 2024.zip.003"},
     .out = "Holiday Photos 2024.zip",
     .windows = true},
    {.name = "LongNameInADirectoryWithLettersBeyondAscii",
     .pieces = {{"sub/\xc3\x89t\xc3\xa9 \xc3\xa0 Paris 2024.mp4.001", 500}},
     .args = {"sub/\xc3\xa9t\xc3\xa9 \xc3\xa0 paris 2024.mp4"},
     .transcript = creating("sub/\xc3\xa9t\xc3\xa9 \xc3\xa0 paris 2024.mp4") +
                   reading("sub/\xc3\x89t\xc3\xa9 \xc3\xa0 Paris 2024.mp4.001") +
                   talvenned("sub/\xc3\x89t\xc3\xa9 \xc3\xa0 Paris 2024.mp4.001") + done,
     .status = 0,
     .joined = {"sub/\xc3\x89t\xc3\xa9 \xc3\xa0 Paris 2024.mp4.001"},
     .out = "sub/\xc3\xa9t\xc3\xa9 \xc3\xa0 paris 2024.mp4"},
    // Where two sets answer, neither is guessed.
    {.name = "BothSetsThereNeitherIsJoined",
     .pieces = {{"MOVIE.001", 700}, {"movie.mkv.001", 900}},
     .args = {"movie.mkv"},
     .transcript = "<beep>\n\nERROR: More than one set answers to movie.mkv: MOVIE.001, movie.mkv.001.\n",
     .status = 1,
     .out = "movie.mkv",
     .kind = expect_out::absent,
     .windows = true},
    {.name = "WholeNameSetWithAPieceCutShort",
     .pieces = {{"movie.mkv.001", 1048576},
                {"movie.mkv.002", 1000000},
                {"movie.mkv.003", 1048576},
                {"movie.mkv.004", 500}},
     .args = {"movie.mkv"},
     .transcript = "<beep>\n\nERROR: movie.mkv.002 is short, yet movie.mkv.003 follows it.\n",
     .status = 1,
     .out = "movie.mkv",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { spill(d / "movie.mkv", "precious"); },
     .windows = true},
    {.name = "WholeNameSetWithAGap",
     .pieces = {{"Holiday Photos 2024.zip.001", 30000}, {"Holiday Photos 2024.zip.003", 100}},
     .args = {"Holiday Photos 2024.zip"},
     .transcript = "<beep>\n\nERROR: Holiday Photos 2024.zip.002 could not be found.\n",
     .status = 1,
     .out = "Holiday Photos 2024.zip",
     .kind = expect_out::absent,
     .err = missing("002"),
     .windows = true},
    // A download not yet done beside the set: of its next piece, of one
    // of its pieces (in any letter case), or a client's record of one
    // written in place. The set is still arriving.
    {.name = "NextPieceStillDownloading",
     .pieces = {{"m.mkv.001", 1000}, {"m.mkv.002", 1000}, {"m.mkv.003", 1000}, {"m.mkv.004", 1000}},
     .args = {"m.mkv"},
     .transcript =
         "<beep>\n\nERROR: The pieces of m.mkv are still arriving: m.mkv.005.part is a download not "
         "yet done; if it was given up, remove it.\n",
     .status = 1,
     .out = "m.mkv",
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "m.mkv.005.part", std::string(300, 'x')); },
     .windows = true},
    // A later piece's download past a gap: the pieces between are to come too.
    {.name = "LaterPieceStillDownloadingPastAGap",
     .pieces = {{"m.mkv.001", 10240}, {"m.mkv.002", 10240}, {"m.mkv.003", 10240}, {"m.mkv.004", 10240}},
     .args = {"m.mkv"},
     .transcript =
         "<beep>\n\nERROR: The pieces of m.mkv are still arriving: m.mkv.007.part is a download not "
         "yet done; if it was given up, remove it.\n",
     .status = 1,
     .out = "m.mkv",
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "m.mkv.007.part", std::string(300, 'x')); },
     .windows = true},
    {.name = "PieceWrittenInPlaceBesideItsDownloadRecord",
     .pieces = {{"m.mkv.001", 1000}, {"m.mkv.002", 1000}, {"m.mkv.003", 1000}},
     .args = {"m.mkv"},
     .transcript = "<beep>\n\nERROR: The pieces of m.mkv are still arriving: m.mkv.003.aria2 is a download "
                   "not yet done; if it was given up, remove it.\n",
     .status = 1,
     .out = "m.mkv",
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           spill(d / "m.mkv", "precious");
           spill(d / "m.mkv.003.aria2", std::string(60, 'a'));
         },
     .windows = true},
    {.name = "DownloadInPlaceOfAMissingPieceIsNoGap",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.003", 300}},
     .args = ext,
     .transcript = "<beep>\n\nERROR: The pieces of MYFILE.EXT are still arriving: MYFILE.002.crdownload is a "
                   "download not yet done; if it was given up, remove it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "MYFILE.002.crdownload", "x"); },
     .windows = true},
    {.name = "TorrentPieceInAnotherLetterCase",
     .pieces = full_blocks(3),
     .args = ext,
     .transcript =
         "<beep>\n\nERROR: The pieces of MYFILE.EXT are still arriving: myfile.004.!qB is a download "
         "not yet done; if it was given up, remove it.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "myfile.004.!qB", ""); },
     .windows = true},
    // Sets of today's slicers: letters, numbers from 0 in any width, hex,
    // piece 0 of a base-name set, and a piece named as the argument.
    {.name = "LetteredSet",
     .pieces = {{"f.bin.aa", 10240}, {"f.bin.ab", 10240}, {"f.bin.ac", 77}},
     .args = {"f.bin"},
     .transcript = creating("f.bin") + reading("f.bin.aa") + talvenned("f.bin.aa") + reading("f.bin.ab") +
                   talvenned("f.bin.ab") + reading("f.bin.ac") + talvenned("f.bin.ac") + done,
     .status = 0,
     .joined = {"f.bin.aa", "f.bin.ab", "f.bin.ac"},
     .out = "f.bin",
     .windows = true},
    {.name = "NumberedFromZeroWidthTwo",
     .pieces = {{"f.bin.00", 3000}, {"f.bin.01", 3000}, {"f.bin.02", 12}},
     .args = {"f.bin"},
     .transcript = creating("f.bin") + reading("f.bin.00") + talvenned("f.bin.00") + reading("f.bin.01") +
                   talvenned("f.bin.01") + reading("f.bin.02") + talvenned("f.bin.02") + done,
     .status = 0,
     .joined = {"f.bin.00", "f.bin.01", "f.bin.02"},
     .out = "f.bin",
     .windows = true},
    {.name = "HexadecimalSetInItsOrder",
     .pieces = {{"f.bin.08", 100},
                {"f.bin.09", 100},
                {"f.bin.0a", 100},
                {"f.bin.0b", 100},
                {"f.bin.10", 100},
                {"f.bin.00", 100},
                {"f.bin.01", 100},
                {"f.bin.02", 100},
                {"f.bin.03", 100},
                {"f.bin.04", 100},
                {"f.bin.05", 100},
                {"f.bin.06", 100},
                {"f.bin.07", 100},
                {"f.bin.0c", 100},
                {"f.bin.0d", 100},
                {"f.bin.0e", 100},
                {"f.bin.0f", 100},
                {"f.bin.11", 9}},
     .args = {"f.bin"},
     .transcript = creating("f.bin") +
                   reading_names({"f.bin.00", "f.bin.01", "f.bin.02", "f.bin.03", "f.bin.04", "f.bin.05",
                                  "f.bin.06", "f.bin.07", "f.bin.08", "f.bin.09", "f.bin.0a", "f.bin.0b",
                                  "f.bin.0c", "f.bin.0d", "f.bin.0e", "f.bin.0f", "f.bin.10", "f.bin.11"}) +
                   done,
     .status = 0,
     .joined = {"f.bin.00", "f.bin.01", "f.bin.02", "f.bin.03", "f.bin.04", "f.bin.05", "f.bin.06",
                "f.bin.07", "f.bin.08", "f.bin.09", "f.bin.0a", "f.bin.0b", "f.bin.0c", "f.bin.0d",
                "f.bin.0e", "f.bin.0f", "f.bin.10", "f.bin.11"},
     .out = "f.bin",
     .windows = true},
    {.name = "BaseNameSetFromPieceZero",
     .pieces = {{"MYFILE.000", 10240}, {"MYFILE.001", 10240}, {"MYFILE.002", 30}},
     .args = ext,
     .transcript = creating() + reading("MYFILE.000") + talvenned("MYFILE.000") + reading("MYFILE.001") +
                   talvenned("MYFILE.001") + reading("MYFILE.002") + talvenned("MYFILE.002") + done,
     .status = 0,
     .joined = {"MYFILE.000", "MYFILE.001", "MYFILE.002"},
     .windows = true},
    {.name = "PieceNamedJoinsItsSet",
     .pieces = {{"f.bin.001", 1000}, {"f.bin.002", 1000}, {"f.bin.003", 5}},
     .args = {"f.bin.002"},
     .transcript = creating("f.bin") + reading("f.bin.001") + talvenned("f.bin.001") + reading("f.bin.002") +
                   talvenned("f.bin.002") + reading("f.bin.003") + talvenned("f.bin.003") + done,
     .status = 0,
     .joined = {"f.bin.001", "f.bin.002", "f.bin.003"},
     .out = "f.bin",
     .windows = true},
    {.name = "TwoWidthsAnswerNeitherIsJoined",
     .pieces = {{"f.bin.01", 1000}, {"f.bin.001", 1000}},
     .args = {"f.bin"},
     .transcript = "<beep>\n\nERROR: More than one set answers to f.bin: f.bin.01, f.bin.001.\n",
     .status = 1,
     .out = "f.bin",
     .kind = expect_out::absent,
     .windows = true},
    // Without a set named after it, a long name is still no name.
    {.name = "LongNameWithoutItsSet",
     .pieces = {{"HOLIDAY PHOTOS 2024.001", 100}},
     .args = {"Holiday Photos 2024.zip"},
     .transcript = bad_name,
     .status = 1,
     .out = "Holiday Photos 2024.zip",
     .kind = expect_out::absent,
     .windows = true},
    // The limit is the name's: the directory in front may be long.
    {.name = "LongDirectoryInFront",
     .pieces = {{"a-directory-with-a-long-name/ABCDEFGH.001", 700}},
     .args = {"a-directory-with-a-long-name/abcdefgh.ext"},
     .transcript = creating("a-directory-with-a-long-name/abcdefgh.ext") +
                   reading("a-directory-with-a-long-name/ABCDEFGH.001") +
                   talvenned("a-directory-with-a-long-name/ABCDEFGH.001") + done,
     .status = 0,
     .joined = {"a-directory-with-a-long-name/ABCDEFGH.001"},
     .out = "a-directory-with-a-long-name/abcdefgh.ext",
     .windows = true},
    {.name = "LongNameInADirectoryRefused",
     .pieces = {{"sub/ABCDEFGHI.001", 700}},
     .args = {"sub/abcdefghi.ext"},
     .transcript = bad_name,
     .status = 1,
     .out = "sub/abcdefghi.ext",
     .kind = expect_out::absent},
    // Letters beyond ASCII have cases too.
    {.name = "AccentedLettersInAnyCase",
     .pieces = {{"\xc3\x89T\xc3\x89.001", 10240}, {"\xc3\xa9t\xc3\xa9.002", 30}},
     .args = {"\xc3\xa9t\xc3\xa9.txt"},
     .transcript = creating("\xc3\xa9t\xc3\xa9.txt") + reading("\xc3\x89T\xc3\x89.001") +
                   talvenned("\xc3\x89T\xc3\x89.001") + reading("\xc3\xa9t\xc3\xa9.002") +
                   talvenned("\xc3\xa9t\xc3\xa9.002") + done,
     .status = 0,
     .joined = {"\xc3\x89T\xc3\x89.001", "\xc3\xa9t\xc3\xa9.002"},
     .out = "\xc3\xa9t\xc3\xa9.txt"},
    {.name = "CyrillicInAnyCase",
     .pieces = {{"\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\x95.001", 60}},
     .args = {"\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.bin"},
     .transcript = creating("\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.bin") +
                   reading("\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\x95.001") +
                   talvenned("\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\x95.001") + done,
     .status = 0,
     .joined = {"\xd0\x94\xd0\x90\xd0\x9d\xd0\x9d\xd0\xab\xd0\x95.001"},
     .out = "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5.bin"},
    // The Kelvin sign is a capital K; the long s a small s.
    {.name = "LettersWithMoreThanTwoCases",
     .pieces = {{"\xe2\x84\xaaI\xc5\xbf.001", 60}},
     .args = {"kis.bin"},
     .transcript = creating("kis.bin") + reading("\xe2\x84\xaaI\xc5\xbf.001") +
                   talvenned("\xe2\x84\xaaI\xc5\xbf.001") + done,
     .status = 0,
     .joined = {"\xe2\x84\xaaI\xc5\xbf.001"},
     .out = "kis.bin"},
};

// Arguments that start with a dash and are no option the program knows:
// its two lines on standard error and nothing else, whatever set is there
// to be joined, with the status of a usage error.
inline join_case unknown_option(const std::string& name, const std::vector<std::string>& args,
                                const std::string& option, const std::string& piece)
{
  return {.name = name,
          .pieces = {{piece, 500}},
          .args = args,
          .transcript = "",
          .status = usage,
          .out = args[0],
          .kind = expect_out::absent,
          .err = unknown(option),
          .windows = true};
}
inline const std::vector<join_case> options = {
    unknown_option("MisspeltLongOption", {"--verison"}, "--verison", "--VERISON.001"),
    unknown_option("CapitalShortVersionOption", {"-V"}, "-V", "-V.001"),
    unknown_option("LoneDash", {"-"}, "-", "-.001"),
    unknown_option("NameWithALeadingDash", {"-x.ext"}, "-x.ext", "-X.001"),
    unknown_option("OptionAfterTheName", {"MYFILE.EXT", "--verbose"}, "--verbose", "MYFILE.001"),
    unknown_option("OptionBeforeTheEndOfOptions", {"-z", "--", "MYFILE.EXT"}, "-z", "MYFILE.001"),
    // Nothing is written to standard output, so its being closed is no
    // write error: the status stays the option's.
    [] {
      join_case c = unknown_option("OptionWithStandardOutputClosed", {"-x"}, "-x", "-X.001");
      c.wrap = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
      c.windows = false;
      return c;
    }(),
};

// ---- checksum files beside the set ----

// A shell command in the case's directory: the coreutils tools make the
// checksum files as a user would.
inline void sh(const temp_dir& d, const std::string& cmd)
{
  EXPECT_EQ(std::system(("cd '" + d.path + "' && " + cmd).c_str()), 0) << cmd;
}

inline std::string crc_hex(const std::string& bytes)
{
  char s[9];
  std::snprintf(s, sizeof s, "%08lX",
                crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return s;
}

// Three pieces of a base-name set, the last one short.
inline const std::vector<piece> three = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"MYFILE.003", 5000}};
inline const std::vector<std::string> three_names = {"MYFILE.001", "MYFILE.002", "MYFILE.003"};
// What the checksum files would say of the set with byte 5 of piece 2
// flipped: made in a directory of their own by the tools, then moved in.
inline const std::string flipped =
    "mkdir x && cp MYFILE.00? x && printf Z | dd of=x/MYFILE.002 bs=1 seek=5 conv=notrunc 2>/dev/null";

// The names split -a 3 gives a whole-name set f.bin, the first count.
inline std::vector<std::string> lettered_names(int count)
{
  std::vector<std::string> v;
  for (int k = 0; k < count; ++k)
    v.push_back(std::string("f.bin.") + char('a' + k / 676) + char('a' + k / 26 % 26) + char('a' + k % 26));
  return v;
}
// Its pieces up to f.bin.crc, the last, which the case writes itself.
inline std::vector<piece> lettered_up_to_crc()
{
  std::vector<piece> v;
  for (const std::string& n : lettered_names(1796))
    v.push_back({n, 16});
  return v;
}

// The run with its address space limited to kib KiB, as ulimit -v does;
// no limit for a program built with a sanitizer, whose shadow memory
// alone is larger.
inline std::vector<std::string> address_space_limit([[maybe_unused]] long kib)
{
#ifdef SANITIZED
  return {};
#else
  return {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
#endif
}

// A pipe that turns UTF-8 into UTF-16 with its byte order mark first:
// order "LE" as PowerShell's > writes it, or "BE".
inline std::string to_utf16(const std::string& order)
{
  return "(printf '" + std::string(order == "LE" ? "\\377\\376" : "\\376\\377") +
         "'; iconv -f UTF-8 -t UTF-16" + order + ")";
}

inline const std::vector<join_case> checksum_files = {
    // sha256sum --tag's BSD line for the whole: told just before the end.
    {.name = "WholeMatchesItsSha256",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "MYFILE.EXT matches MYFILE.EXT.sha256.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           sh(d, "cat MYFILE.00? > MYFILE.EXT && sha256sum --tag MYFILE.EXT > MYFILE.EXT.sha256 && rm "
                 "MYFILE.EXT");
         },
     .windows = true},
    // The set's own list, a second hard link of the output: never emptied.
    {.name = "OutputAHardLinkOfTheSetsChecksumList",
     .pieces = three,
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           sh(d, "md5sum MYFILE.00? > MD5SUMS");
           ASSERT_EQ(link((d / "MD5SUMS").c_str(), (d / "MYFILE.EXT").c_str()), 0);
         },
     .err = why("MYFILE.EXT", "a name of MD5SUMS, a checksum file"),
     .windows = true},
    // md5sum's list of the pieces, among entries that name something else,
    // a name in another directory, a "./" name, and a line that is none.
    {.name = "PiecesMatchMD5SUMS",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "Every piece matches MD5SUMS.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           sh(d, "md5sum MYFILE.001 ./MYFILE.002 MYFILE.003 > MD5SUMS && " + flipped +
                     " && (cd x && md5sum MYFILE.002 | sed 's|  |  ../|') >> MD5SUMS && rm -r x &&"
                     " echo '0123456789abcdef0123456789abcdef  MYFILE.ZIP' >> MD5SUMS &&"
                     " echo 'no sum on this line' >> MD5SUMS");
         },
     .windows = true},
    // A piece that is not what its list says is refused before the output
    // is touched.
    {.name = "FlippedByteInAPieceRefusedFirst",
     .pieces = three,
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 does not match MD5SUMS.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           sh(d, flipped + " && (cd x && md5sum MYFILE.00?) > MD5SUMS && rm -r x");
         },
     .windows = true},
    // A whole that is not what its sum says: the error in the completion's
    // place, and no output under the name.
    {.name = "WholeThatDiffersIsNotPutInPlace",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "<beep>\n\nERROR: MYFILE.EXT does not match MYFILE.EXT.sha256sum.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup =
         [](const temp_dir& d) {
           sh(d, flipped + " && cat x/MYFILE.00? | sha256sum | sed 's/ -$/ MYFILE.EXT/' > "
                           "MYFILE.EXT.sha256sum && rm -r x");
         },
     .windows = true},
    // A splitter's .CRC and an .sfv, written from their forms: comments,
    // an entry for another file and a line that is none passed over.
    {.name = "SfvAndCrcBesideTheSet",
     .pieces = three,
     .args = ext,
     .transcript =
         reading_all(3) + "Every piece matches MYFILE.sfv.\nMYFILE.EXT matches MYFILE.CRC.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           std::string sfv = "; made by hand\r\n", whole;
           for (const piece& p : three) {
             sfv += p.name + " " + crc_hex(pattern(p.name, p.size)) + "\r\n";
             whole += pattern(p.name, p.size);
           }
           spill(d / "MYFILE.sfv", sfv + "OTHER.BIN 0BADF00D\r\nMYFILE.001\r\n");
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\r\nsize=25480\r\ncrc32=" + crc_hex(whole) + "\r\n");
         },
     // A line that names a piece and has no CRC is told, not passed over.
     .err = why("MYFILE.sfv", "line 6 names MYFILE.001 but cannot be read; not used"),
     .windows = true,
     .err_first = true},
    // A list saved as UTF-16 (PowerShell's >, Notepad's "Unicode"), with
    // its byte order mark and CR LF: read as the list it is.
    {.name = "PiecesMatchAUtf16List",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "Every piece matches MD5SUMS.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           sh(d, "md5sum MYFILE.00? | sed 's/$/\\r/' | " + to_utf16("LE") + " > MD5SUMS");
         },
     .windows = true},
    {.name = "PieceThatDiffersFromAUtf16ListRefusedFirst",
     .pieces = three,
     .args = ext,
     .transcript = "<beep>\n\nERROR: MYFILE.002 does not match MD5SUMS.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           sh(d, flipped + " && (cd x && md5sum MYFILE.00?) | " + to_utf16("LE") + " > MD5SUMS && rm -r x");
         },
     .windows = true},
    // Big-endian, a whole-name set's name beyond ASCII compared as UTF-8.
    {.name = "WholeMatchesAUtf16BigEndianSum",
     .pieces = {{"\xc3\xa9t\xc3\xa9.bin.001", 10240}, {"\xc3\xa9t\xc3\xa9.bin.002", 300}},
     .args = {"\xc3\xa9t\xc3\xa9.bin"},
     .transcript = creating("\xc3\xa9t\xc3\xa9.bin") +
                   reading_names({"\xc3\xa9t\xc3\xa9.bin.001", "\xc3\xa9t\xc3\xa9.bin.002"}) +
                   "\xc3\xa9t\xc3\xa9.bin matches \xc3\xa9t\xc3\xa9.bin.sha256.\n" + done,
     .status = 0,
     .joined = {"\xc3\xa9t\xc3\xa9.bin.001", "\xc3\xa9t\xc3\xa9.bin.002"},
     .out = "\xc3\xa9t\xc3\xa9.bin",
     .setup =
         [](const temp_dir& d) {
           sh(d, "cat \xc3\xa9t\xc3\xa9.bin.00? | sha256sum | sed 's/ -$/ \xc3\xa9t\xc3\xa9.bin/' | " +
                     to_utf16("BE") + " > \xc3\xa9t\xc3\xa9.bin.sha256");
         },
     .windows = true},
    // UTF-16 that is no text is told, and the file passed over.
    {.name = "Utf16ListWithAByteLeftOverIsTold",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) { sh(d, "(md5sum MYFILE.00? | " + to_utf16("LE") + "; printf x) > MD5SUMS"); },
     .err = why("MD5SUMS", "UTF-16 with a byte left over, no text; not used"),
     .windows = true,
     .err_first = true},
    {.name = "Utf16ListWithHalfASurrogatePairIsTold",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           sh(d, "(md5sum MYFILE.00? | " + to_utf16("LE") + "; printf '\\075\\330') > MD5SUMS");
         },
     .err = why("MD5SUMS", "UTF-16 with half a surrogate pair, no text; not used"),
     .windows = true,
     .err_first = true},
    // A line that names a piece and does not parse is told, each one;
    // a line that names no piece is another file's business.
    {.name = "LinesNamingAPieceThatAreNoneAreTold",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "2 pieces match MD5SUMS.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           sh(d, "md5sum MYFILE.002 MYFILE.003 > MD5SUMS && printf 'ab12  MYFILE.001\\nMD5 (MYFILE.003) = \\n"
                 "ab12  OTHER.BIN\\n' >> MD5SUMS");
         },
     .err = why("MD5SUMS", "line 3 names MYFILE.001 but cannot be read; not used") +
            why("MD5SUMS", "line 4 names MYFILE.003 but cannot be read; not used"),
     .windows = true,
     .err_first = true},
    // A .CRC of another file: the user may have guessed the extension.
    {.name = "CrcOfAnotherFileNotUsed",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) { spill(d / "MYFILE.CRC", "filename=MYFILE.ZIP\nsize=1\ncrc32=00000000\n"); },
     .err = why("MYFILE.CRC", "for MYFILE.ZIP, not MYFILE.EXT; not used"),
     .windows = true,
     .err_first = true},
    // A size that is none is told, and the rest of the .CRC still counts.
    {.name = "CrcSizeThatIsNoNumberIsTold",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + "MYFILE.EXT matches MYFILE.CRC.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           std::string whole;
           for (const char* n : {"MYFILE.001", "MYFILE.002", "MYFILE.003"})
             whole += slurp(d / n);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25 KB\ncrc32=" + crc_hex(whole) + "\n");
         },
     .err = why("MYFILE.CRC", "size=25 KB is no size; its size is not checked"),
     .windows = true,
     .err_first = true},
    // So is a CRC that is none: the whole goes unchecked, and is said to.
    {.name = "CrcThatIsNoCrc32IsTold",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25480\ncrc32=0x7CE8D54D\n");
         },
     .err = why("MYFILE.CRC", "crc32=0x7CE8D54D is no CRC-32; its CRC is not checked"),
     .windows = true,
     .err_first = true},
    {.name = "CrcSizeRefusedFirst",
     .pieces = three,
     .args = ext,
     .transcript = "<beep>\n\nERROR: The pieces of MYFILE.EXT do not hold the size MYFILE.CRC gives.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25481\ncrc32=00000000\n");
         },
     .windows = true},
    // Outside input of a size no list has is passed over, and said so.
    {.name = "AbsurdLineMakesTheFilePassedOver",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           spill(d / "MYFILE.EXT.md5", "00000000000000000000000000000000  " + std::string(10000, 'M') + "\n");
         },
     .err = why("MYFILE.EXT.md5", "a line too long for a checksum file; not used"),
     .err_first = true},
    {.name = "AbsurdSizeMakesTheFilePassedOver",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           spill(d / "SHA256SUMS", "");
           EXPECT_EQ(truncate((d / "SHA256SUMS").c_str(), 17 << 20), 0);
         },
     .err = why("SHA256SUMS", "too large for a checksum file; not used"),
     .err_first = true},
    // Line ends alone, just under the size a list may have: no entry, so
    // passed over as any line that is none, in the memory of any run (a
    // join needs a small part of this limit), not a gigabyte of lines.
    {.name = "ListOfEmptyLinesPassedOverInLittleMemory",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup = [](const temp_dir& d) { spill(d / "MD5SUMS", std::string((16 << 20) - 1, '\n')); },
     .wrap = address_space_limit(512000)},
    // A whole-name set, its list by the list's own name, in a directory.
    {.name = "WholeNameSetInADirectory",
     .pieces = {{"sub/f.bin.001", 7000}, {"sub/f.bin.002", 7000}, {"sub/f.bin.003", 10}},
     .args = {"sub/f.bin"},
     .transcript = creating("sub/f.bin") +
                   reading_names({"sub/f.bin.001", "sub/f.bin.002", "sub/f.bin.003"}) +
                   "sub/f.bin matches sub/SHA1SUMS.\n" + done,
     .status = 0,
     .joined = {"sub/f.bin.001", "sub/f.bin.002", "sub/f.bin.003"},
     .out = "sub/f.bin",
     .setup =
         [](const temp_dir& d) {
           sh(d, "cd sub && cat f.bin.00? | sha1sum | sed 's/ -$/ f.bin/' > SHA1SUMS");
         },
     .windows = true},
    // A lettered set of three letters reaches f.bin.crc at its 1797th
    // piece: where the set's list of sums names it, that piece is joined,
    // and is no checksum file of the set, whatever its bytes hold.
    {.name = "LetteredPieceNamedLikeACrcIsAPiece",
     .pieces = lettered_up_to_crc(),
     .args = {"f.bin"},
     .transcript =
         creating("f.bin") + reading_names(lettered_names(1797)) + "Every piece matches f.bin.sfv.\n" + done,
     .status = 0,
     .out = "f.bin",
     .kind = expect_out::not_a_file,
     .setup =
         [](const temp_dir& d) {
           spill(d / "f.bin.crc", "size=1\n");
           std::string sfv;
           for (const std::string& n : lettered_names(1797)) {
             const std::string bytes = slurp(d / n);
             char crc[9];
             std::snprintf(
                 crc, sizeof crc, "%08lx",
                 crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
             sfv += n + " " + crc + "\n";
           }
           spill(d / "f.bin.sfv", sfv);
         }},
    // A FIFO's length shows only once it is read: a .CRC's size is
    // checked then, in the completion's place, as the whole's sums are.
    {.name = "CrcSizeCheckedOnceAFifoIsRead",
     .pieces = {{"MYFILE.001", 10240}},
     .args = ext,
     .transcript = reading_all(2) + "<beep>" + talvenned("MYFILE.EXT") +
                   "<beep>\n\nERROR: The pieces of MYFILE.EXT do not hold the size MYFILE.CRC gives.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup =
         [](const temp_dir& d) {
           mkfifo((d / "MYFILE.002").c_str(), 0600);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25480\n");
         }},
    // A long list of other files, their names not in ASCII, beside a set
    // of 998 pieces: passed over in moments, not in minutes. The timeout
    // only ends a run that hangs there; it measures nothing.
    {.name = "LongListOfOtherNamesPassedOverQuickly",
     .pieces =
         [] {
           std::vector<piece> v;
           for (int k = 1; k <= 998; ++k)
             v.push_back({piece_name(k), k < 998 ? 512u : 100u});
           return v;
         }(),
     .args = ext,
     .transcript = reading_all(998) + done,
     .status = 0,
     .joined =
         [] {
           std::vector<std::string> v;
           for (int k = 1; k <= 998; ++k)
             v.push_back(piece_name(k));
           return v;
         }(),
     .setup =
         [](const temp_dir& d) {
           std::string list;
           char line[64];
           for (int k = 0; k < 20000; ++k) {
             std::snprintf(line, sizeof line, "%032x  \xc3\xb6%07d.dat\n", k, k);
             list += line;
           }
           spill(d / "MD5SUMS", list);
         },
     .wrap = {"timeout", "60"}},
    // Names of one letter and combining marks in the reverse of their
    // order, as long as a line may be, filling a list: other files, passed
    // over in moments however their marks are put in order. The timeout
    // only ends a run that hangs there.
    {.name = "MarksOutOfOrderPassedOverQuickly",
     .pieces = three,
     .args = ext,
     .transcript = reading_all(3) + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           // One mark of each class, the highest first; two bytes each in UTF-8.
           const unsigned marks[] = {0x35D, 0x35C, 0x315, 0x300, 0x5AE, 0x59A, 0x316, 0x31B, 0x321,
                                     0x711, 0x670, 0x652, 0x651, 0x61A, 0x619, 0x618, 0x64D, 0x64C,
                                     0x64B, 0x5C2, 0x5C1, 0x5BF, 0x5BD, 0x5BC, 0x5BB, 0x5B9, 0x5B8,
                                     0x5B7, 0x5B6, 0x5B5, 0x5B4, 0x5B3, 0x5B2, 0x5B1, 0x5B0, 0x334};
           std::string line = std::string(32, '0') + "  a";
           for (const unsigned m : marks)
             for (int k = 0; k < 113; ++k)
               line += {static_cast<char>(0xC0 | m >> 6), static_cast<char>(0x80 | (m & 0x3F))};
           line += '\n';
           std::string list;
           while (list.size() + line.size() < (16u << 20))
             list += line;
           spill(d / "MD5SUMS", list);
         },
     .wrap = {"timeout", "60"}},
    // Pieces that are the same bytes, hard-linked by a deduplicating tool:
    // joined where a checksum file lists both and both match, refused
    // where none vouches for both.
    {.name = "OneFileTwiceListedBothTimesIsJoined",
     .pieces = {{"f.bin.001", 4096}, {"f.bin.002", 4096}, {"f.bin.004", 100}},
     .args = {"f.bin"},
     .transcript = creating("f.bin") + reading_names({"f.bin.001", "f.bin.002", "f.bin.003", "f.bin.004"}) +
                   "Every piece matches MD5SUMS.\n" + done,
     .status = 0,
     .joined = {"f.bin.001", "f.bin.002", "f.bin.002", "f.bin.004"},
     .out = "f.bin",
     .setup = [](const temp_dir& d) { sh(d, "ln f.bin.002 f.bin.003 && md5sum f.bin.00? > MD5SUMS"); },
     .windows = true},
    {.name = "OneFileTwiceListedOnceIsRefused",
     .pieces = {{"f.bin.001", 4096}, {"f.bin.002", 4096}, {"f.bin.004", 100}},
     .args = {"f.bin"},
     .transcript = "<beep>\n\nERROR: f.bin.002 and f.bin.003 are names of one piece.\n",
     .status = 1,
     .out = "f.bin",
     .kind = expect_out::absent,
     .setup =
         [](const temp_dir& d) {
           sh(d, "ln f.bin.002 f.bin.003 && md5sum f.bin.001 f.bin.002 f.bin.004 > MD5SUMS");
         },
     .windows = true},
    // A checksum file named, as dropping it on the program names it, is
    // never the output: a .CRC stands for the file its filename= names
    // beside it, never rebuilt over, since that name was not typed.
    {.name = "CrcNamedJoinsTheFileItNames",
     .pieces = three,
     .args = {"MYFILE.CRC"},
     .transcript = reading_all(3) + "MYFILE.EXT matches MYFILE.CRC.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           std::string whole;
           for (const piece& p : three)
             whole += pattern(p.name, p.size);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\r\nsize=25480\r\ncrc32=" + crc_hex(whole) + "\r\n");
         },
     .windows = true},
    {.name = "CrcNamedKeepsTheFileItNames",
     .pieces = three,
     .args = {"MYFILE.CRC"},
     .transcript = "<beep>\n\nERROR: MYFILE.EXT already exists.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25480\n");
         },
     .err = why("MYFILE.EXT", "not rebuilt over; to rebuild it, name it: talven MYFILE.EXT"),
     .windows = true},
    {.name = "CrcNamingAFileElsewhereIsRefused",
     .pieces = three,
     .args = {"MYFILE.CRC"},
     .transcript = bad_name,
     .status = 1,
     .out = "MYFILE.CRC",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { spill(d / "MYFILE.CRC", "filename=..\\MYFILE.EXT\nsize=25480\n"); },
     .err = why("MYFILE.CRC", "a checksum file; its filename=..\\MYFILE.EXT is no name beside it"),
     .windows = true},
    // The .CRC named is one of the set's whatever its own name: its size
    // and its CRC count as a .CRC's found beside the set do.
    {.name = "CrcNamedUnderAnotherNameChecksTheSize",
     .pieces = three,
     .args = {"OUT.CRC"},
     .transcript = "<beep>\n\nERROR: The pieces of MYFILE.EXT do not hold the size OUT.CRC gives.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "OUT.CRC", "filename=MYFILE.EXT\nsize=25481\n"); },
     .windows = true},
    {.name = "CrcNamedUnderAnotherNameChecksTheWhole",
     .pieces = three,
     .args = {"OUT.CRC"},
     .transcript = reading_all(3) + "<beep>\n\nERROR: MYFILE.EXT does not match OUT.CRC.\n",
     .status = 1,
     .kind = expect_out::absent,
     .setup =
         [](const temp_dir& d) { spill(d / "OUT.CRC", "filename=MYFILE.EXT\nsize=25480\ncrc32=00000000\n"); },
     .windows = true},
    {.name = "CrcNamedUnderAnotherNameTellsItsMatch",
     .pieces = three,
     .args = {"OUT.CRC"},
     .transcript = reading_all(3) + "MYFILE.EXT matches OUT.CRC.\n" + done,
     .status = 0,
     .joined = three_names,
     .setup =
         [](const temp_dir& d) {
           std::string whole;
           for (const piece& p : three)
             whole += pattern(p.name, p.size);
           spill(d / "OUT.CRC", "filename=MYFILE.EXT\nsize=25480\ncrc32=" + crc_hex(whole) + "\n");
         },
     .windows = true},
    // A filename= that is a piece names no file to make: the set it is a
    // piece of is the user's to name.
    {.name = "CrcNamingAPieceIsRefused",
     .pieces = {{"x.bin.aa", 10240}, {"x.bin.ab", 500}},
     .args = {"OUT.CRC"},
     .transcript = bad_name,
     .status = 1,
     .out = "x.bin",
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "OUT.CRC", "filename=x.bin.aa\nsize=10740\n"); },
     .err = why("OUT.CRC",
                "a checksum file; its filename=x.bin.aa is a piece; to join its set, type: talven x.bin"),
     .windows = true},
    {.name = "CrcNamingALaterPieceIsRefused",
     .pieces = {{"f.bin.001", 10240}, {"f.bin.002", 10240}, {"f.bin.003", 7}},
     .args = {"f.CRC"},
     .transcript = bad_name,
     .status = 1,
     .out = "f.bin",
     .kind = expect_out::absent,
     .setup = [](const temp_dir& d) { spill(d / "f.CRC", "filename=f.bin.002\n"); },
     .err = why("f.CRC",
                "a checksum file; its filename=f.bin.002 is a piece; to join its set, type: talven f.bin"),
     .windows = true},
    // Any other checksum file named says what to type.
    {.name = "SfvNamedSaysWhatToType",
     .pieces = {{"f.bin.001", 1000}, {"f.bin.002", 1000}, {"f.bin.003", 10}},
     .args = {"f.bin.sfv"},
     .transcript = bad_name,
     .status = 1,
     .out = "f.bin.sfv",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { spill(d / "f.bin.sfv", "f.bin.001 00000000\n"); },
     .err = why("f.bin.sfv", "a checksum file; to join its set, type: talven f.bin"),
     .windows = true},
    {.name = "BaseNameSetsListNamedSaysWhatToType",
     .pieces = three,
     .args = {"MYFILE.md5"},
     .transcript = bad_name,
     .status = 1,
     .out = "MYFILE.md5",
     .kind = expect_out::unchanged,
     .setup = [](const temp_dir& d) { sh(d, "md5sum MYFILE.00? > MYFILE.md5"); },
     .err =
         why("MYFILE.md5", "a checksum file; name the file its set was cut from, as in: talven MYFILE.EXT"),
     .windows = true},
    // The output's name leads to none of the checksum files found beside
    // the set.
    {.name = "OutputLinkedToAChecksumFileIsRefused",
     .pieces = three,
     .args = ext,
     .transcript = bad_name,
     .status = 1,
     .out = "MD5SUMS",
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           sh(d, "md5sum MYFILE.00? > MD5SUMS");
           ASSERT_EQ(symlink("MD5SUMS", (d / "MYFILE.EXT").c_str()), 0);
         },
     .err = why("MYFILE.EXT", "a name of MD5SUMS, a checksum file"),
     .windows = true},
    // Two .CRC files beside the set: each one's size counts, not only the
    // first one's.
    {.name = "SecondCrcSizeCheckedToo",
     .pieces = three,
     .args = ext,
     .transcript = "<beep>\n\nERROR: The pieces of MYFILE.EXT do not hold the size MYFILE.EXT.CRC gives.\n",
     .status = 1,
     .kind = expect_out::unchanged,
     .setup =
         [](const temp_dir& d) {
           precious(d);
           spill(d / "MYFILE.CRC", "filename=MYFILE.EXT\nsize=25480\n");
           spill(d / "MYFILE.EXT.CRC", "filename=MYFILE.EXT\nsize=25481\n");
         }},
};

// The bytes the output of case c must hold.
inline std::string joined_bytes(const join_case& c)
{
  std::string s;
  for (const std::string& name : c.joined)
    for (const piece& p : c.pieces)
      if (p.name == name)
        s += pattern(p.name, p.size);
  if (c.keep >= 0)
    s.resize(static_cast<std::size_t>(c.keep));
  return s;
}

// The output after case c ran in d, which held before, and the pieces
// as they were.
inline void expect_output(const join_case& c, const temp_dir& d, const std::string& before)
{
  switch (c.kind) {
  case expect_out::bytes: {
    const std::string got = slurp(d / c.out), want = joined_bytes(c);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "output bytes differ";
    break;
  }
  case expect_out::absent:
    EXPECT_FALSE(exists(d / c.out));
    break;
  case expect_out::unchanged:
    EXPECT_TRUE(slurp(d / c.out) == before) << "output changed";
    break;
  case expect_out::not_a_file:
    break;
  }
  for (const piece& p : c.pieces)
    EXPECT_TRUE(slurp(d / p.name) == pattern(p.name, p.size)) << p.name << " changed";
}

// Rows print by name.
inline void PrintTo(const join_case& c, std::ostream* os) { *os << c.name; }

}  // namespace join_cases
