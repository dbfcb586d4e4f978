#pragma once
// The rows of -t (a test: everything read and checked, nothing written)
// and of --remove-pieces (the pieces removed once the whole is joined),
// one table each for both systems: the rows marked windows run as well
// under wine (tests/platform/windows_test.cpp).

#include "join/cases.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace after_join {

using join_cases::piece;

struct row {
  std::string name;
  std::vector<piece> pieces;  // made as pattern(name, size) before setup
  std::vector<std::string> args;
  std::string transcript;  // after the banner; tones as <beep> and <whistle>
  int status;
  std::string err = {};  // standard error, exactly; "@" stands for the directory
  std::function<void(const temp_dir&)> setup = {};
  std::vector<std::string> wrap = {};  // "@" stands for the directory
  // --remove-pieces: the names that must be gone after the run, and the
  // output's bytes (these files' bytes as they were, in order); every
  // other name stays as it was.
  std::vector<std::string> gone = {};
  std::vector<std::string> joined = {};
  std::string then = {};  // ... and these bytes after them (a FIFO's)
  std::string out = "MYFILE.EXT";
  bool windows = false;
  std::string mounted = {};  // a folder bind-mounted by setup, to unmount: root alone may
};

inline void PrintTo(const row& r, std::ostream* os) { *os << r.name; }

// What a directory holds, every name below it: a file's bytes, where a
// link leads, a FIFO or a directory as that. A FIFO is not opened.
inline std::map<std::string, std::string> holdings(const std::string& dir)
{
  namespace fs = std::filesystem;
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st))
      m[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_fifo(st))
      m[name] = "fifo";
    else if (fs::is_directory(st))
      m[name] = "directory";
    else
      m[name] = "file " + slurp(e.path().string());
  }
  return m;
}

inline const std::vector<std::string> three_names = {"MYFILE.001", "MYFILE.002", "MYFILE.003"};
inline const std::vector<piece> three = {{"MYFILE.001", 10240}, {"MYFILE.002", 10240}, {"MYFILE.003", 5000}};

// SHA256SUMS of the pieces and of the whole, as sha256sum writes it.
inline void sums_of_all(const temp_dir& d)
{
  join_cases::sh(d, "cat MYFILE.00? > whole && sha256sum MYFILE.00? > SHA256SUMS && "
                    "sha256sum whole | sed 's/ whole$/ MYFILE.EXT/' >> SHA256SUMS && rm whole");
}
// ... where the whole is not what they say.
inline void wrong_whole(const temp_dir& d)
{
  join_cases::sh(d, "sha256sum MYFILE.00? > SHA256SUMS && printf '%064d  MYFILE.EXT\\n' 0 >> SHA256SUMS");
}
// ... where piece 2 is not: its bytes are others since.
inline void wrong_piece(const temp_dir& d)
{
  sums_of_all(d);
  spill(d / "MYFILE.002", pattern("another", 10240));
}

// The last piece a FIFO, whose writer brings 3 bytes once the program
// reads it; a list of sums vouches for both pieces.
inline void fifo_last(const temp_dir& d)
{
  mkfifo((d / "MYFILE.002").c_str(), 0600);
  join_cases::sh(d, "sha256sum MYFILE.001 > SHA256SUMS && printf abc | sha256sum | "
                    "sed 's/ -$/ MYFILE.002/' >> SHA256SUMS");
}
inline const std::vector<std::string> fifo_writer = {"sh", "-c",
                                                     "printf abc > MYFILE.002 & exec \"$0\" \"$@\""};

// A second set after the one a row is about, joined or tested as the
// first fails: one piece of 100 bytes.
inline std::vector<piece> and_good(std::vector<piece> v)
{
  v.push_back({"GOOD.001", 100});
  return v;
}
inline const std::string good_tested =
    "\nGOOD.EXT would be joined from 1 piece, 100 bytes.\nTesting completed.\n\n1 file tested, 1 failed.\n";
inline const std::string good_joined =
    "\nCreating  GOOD.EXT\n\nReading GOOD.001       GOOD.001 talvenned. \n"
    "1 piece removed.\nTalvenning completed.\n\n1 file talvenned, 1 failed.\n";

inline std::string would_make(const std::string& what)
{
  return "\nMYFILE.EXT would be joined from " + what + ".\n";
}
inline const std::string tested = "Testing completed.\n<whistle>";
inline const std::string all_match = "Every piece matches SHA256SUMS.\nMYFILE.EXT matches SHA256SUMS.\n";

inline const std::vector<row> test_rows = {
    {.name = "GoodSetCreatesNothing",
     .pieces = three,
     .args = {"-t", "MYFILE.EXT"},
     .transcript = would_make("3 pieces, 25,480 bytes") + all_match + tested,
     .status = 0,
     .setup = sums_of_all,
     .windows = true},
    {.name = "TestedWithoutChecksumFiles",
     .pieces = three,
     .args = {"--test", "MYFILE.EXT"},
     .transcript = would_make("3 pieces, 25,480 bytes") + tested,
     .status = 0,
     .windows = true},
    {.name = "ExistingOutputUntouched",
     .pieces = three,
     .args = {"-t", "MYFILE.EXT"},
     .transcript = would_make("3 pieces, 25,480 bytes") + tested,
     .status = 0,
     .setup = join_cases::precious,
     .windows = true},
    // The set that fails, and the next tested all the same.
    {.name = "MissingPiece",
     .pieces = and_good({{"MYFILE.001", 10240}, {"MYFILE.003", 10}}),
     .args = {"-t", "MYFILE.EXT", "GOOD.EXT"},
     .transcript = "<beep>\n\nERROR: MYFILE.002 could not be found.\n" + good_tested,
     .status = 1,
     .err = join_cases::missing("002"),
     .setup = join_cases::precious,
     .windows = true},
    // Found by reading it, with no checksum file to ask for that.
    {.name = "PieceThatCannotBeRead",
     .pieces = three,
     .args = {"-t", "MYFILE.EXT"},
     .transcript = "<beep>\n\nERROR: MYFILE.002 could not be read.\n",
     .status = 1,
     .err = join_cases::why("MYFILE.002", join_cases::io_error),
     .wrap = join_cases::inject("MYFILE.002", "pread64:error=EIO:when=1")},
    {.name = "WrongPieceSum",
     .pieces = and_good(three),
     .args = {"-t", "MYFILE.EXT", "GOOD.EXT"},
     .transcript = "<beep>\n\nERROR: MYFILE.002 does not match SHA256SUMS.\n" + good_tested,
     .status = 1,
     .setup = wrong_piece,
     .windows = true},
    {.name = "WrongWholeSum",
     .pieces = three,
     .args = {"-t", "MYFILE.EXT"},
     // What a join would make comes first: the pieces were all read.
     .transcript =
         would_make("3 pieces, 25,480 bytes") + "<beep>\n\nERROR: MYFILE.EXT does not match SHA256SUMS.\n",
     .status = 1,
     .setup = wrong_whole,
     .windows = true},
    // Read as it comes, and summed so: nothing is left of it to read again.
    {.name = "FifoPieceConsumed",
     .pieces = {{"MYFILE.001", 10240}},
     .args = {"-t", "MYFILE.EXT"},
     .transcript = would_make("2 pieces, 10,243 bytes") + "Every piece matches SHA256SUMS.\n" + tested,
     .status = 0,
     .setup = fifo_last,
     .wrap = fifo_writer},
    {.name = "SeveralNamesOneFailing",
     .pieces = three,
     .args = {"-t", "MYFILE.EXT", "OTHER.EXT", "MYFILE.EXT"},
     // Named twice, one set is tested once.
     .transcript = would_make("3 pieces, 25,480 bytes") + all_match + "Testing completed.\n" +
                   "<beep>\n\nERROR: OTHER.001 could not be found.\n" + "\n1 file tested, 1 failed.\n",
     .status = 1,
     .err = join_cases::looked_in("@", "OTHER.001, OTHER.EXT.001 and OTHER.EXT.aa"),
     .setup = sums_of_all},
};

// The pieces in ro/, the output made through a link there in out/, a
// folder that may be written.
inline void pieces_apart(const temp_dir& d)
{
  mkdir((d / "ro").c_str(), 0755);
  mkdir((d / "out").c_str(), 0777);
  for (const char* n : {"MYFILE.001", "MYFILE.002"})
    std::filesystem::rename(d / n, d / ("ro/" + std::string(n)));
  spill(d / "out/MYFILE.EXT", "precious");
  chmod((d / "out/MYFILE.EXT").c_str(), 0666);
  symlink("../out/MYFILE.EXT", (d / "ro/MYFILE.EXT").c_str());
  chmod(d.path.c_str(), 0755);
}
// ... and ro/ may not be written by the user.
inline void pieces_read_only(const temp_dir& d)
{
  pieces_apart(d);
  chmod((d / "ro").c_str(), 0555);
}
// ... and ro/ is a read-only mount.
inline void pieces_on_a_read_only_mount(const temp_dir& d)
{
  pieces_apart(d);
  join_cases::sh(d, "mount --bind ro ro && mount -o remount,ro,bind ro");
}

// Piece 2 is a link to a file in another folder.
inline void linked_piece(const temp_dir& d)
{
  mkdir((d / "elsewhere").c_str(), 0755);
  spill(d / "elsewhere/two", pattern("MYFILE.002", 5000));
  symlink("elsewhere/two", (d / "MYFILE.002").c_str());
}

inline std::string joining(const std::vector<std::string>& names, const std::string& out = "MYFILE.EXT")
{
  return join_cases::creating(out) + join_cases::reading_names(names);
}

inline const std::vector<row> removal_rows = {
    {.name = "PiecesRemovedChecksumFileKept",
     .pieces = three,
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining(three_names) + all_match + "3 pieces removed.\n" + join_cases::done,
     .status = 0,
     .setup = sums_of_all,
     .gone = three_names,
     .joined = three_names,
     .windows = true},
    // A checksum file that could not be used vouches for nothing: the
    // pieces are all there is to join again from.
    {.name = "KeptWhereAChecksumFileWasNotUsed",
     .pieces = three,
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining(three_names) + "Every piece matches SHA256SUMS.\n" + join_cases::done,
     .status = 0,
     .err = "talven: MD5SUMS: line 1 names MYFILE.001 but cannot be read; not used\n"
            "talven: pieces kept: a checksum file beside the set was not used\n",
     .setup =
         [](const temp_dir& d) {
           join_cases::sh(d, "sha256sum MYFILE.00? > SHA256SUMS");
           spill(d / "MD5SUMS", "MD5 (MYFILE.001) = \n");
         },
     .joined = three_names},
    {.name = "RemovedWithoutChecksumFiles",
     .pieces = three,
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining(three_names) + "3 pieces removed.\n" + join_cases::done,
     .status = 0,
     .gone = three_names,
     .joined = three_names,
     .windows = true},
    // The set that fails keeps its pieces; the next, joined, loses its own.
    {.name = "NothingRemovedAfterAMismatch",
     .pieces = and_good(three),
     .args = {"--remove-pieces", "MYFILE.EXT", "GOOD.EXT"},
     .transcript =
         joining(three_names) + "<beep>\n\nERROR: MYFILE.EXT does not match SHA256SUMS.\n" + good_joined,
     .status = 1,
     .setup = wrong_whole,
     .gone = {"GOOD.001"},
     .joined = {"GOOD.001"},
     .out = "GOOD.EXT",
     .windows = true},
    {.name = "NothingRemovedAfterAnError",
     .pieces = and_good({{"MYFILE.001", 10240}, {"MYFILE.002", 100}, {"MYFILE.003", 10}}),
     .args = {"--remove-pieces", "MYFILE.EXT", "GOOD.EXT"},
     .transcript = "<beep>\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n" + good_joined,
     .status = 1,
     .gone = {"GOOD.001"},
     .joined = {"GOOD.001"},
     .out = "GOOD.EXT",
     .windows = true},
    // The output is in place, but not known to be on the disk.
    {.name = "NothingRemovedWhenTheOutputIsNotFlushed",
     .pieces = three,
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining(three_names) + join_cases::disk_error,
     .status = 1,
     .err = join_cases::why("MYFILE.EXT", join_cases::io_error),
     .wrap = join_cases::inject_all("fsync:error=EIO"),
     .joined = three_names},
    {.name = "LinkedPieceLosesTheLinkOnly",
     .pieces = {{"MYFILE.001", 10240}},
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining({"MYFILE.001", "MYFILE.002"}) + "2 pieces removed.\n" + join_cases::done,
     .status = 0,
     .setup = linked_piece,
     .gone = {"MYFILE.001", "MYFILE.002"},
     .joined = {"MYFILE.001", "elsewhere/two"}},
    // The first name's removal moves the file's change time: the second
    // is the same file all the same.
    {.name = "TwoNamesOfOneFileBothRemoved",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.003", 5}},
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript =
         joining(three_names) + "Every piece matches SHA256SUMS.\n3 pieces removed.\n" + join_cases::done,
     .status = 0,
     .setup =
         [](const temp_dir& d) {
           ASSERT_EQ(link((d / "MYFILE.001").c_str(), (d / "MYFILE.002").c_str()), 0);
           join_cases::sh(d, "sha256sum MYFILE.00? > SHA256SUMS");
         },
     .gone = three_names,
     .joined = three_names},
    {.name = "FifoPieceLeft",
     .pieces = {{"MYFILE.001", 10240}},
     .args = {"--remove-pieces", "MYFILE.EXT"},
     .transcript = joining({"MYFILE.001", "MYFILE.002"}) + "Every piece matches SHA256SUMS.\n" +
                   "1 piece removed.\n" + join_cases::done,
     .status = 0,
     .setup = fifo_last,
     .wrap = fifo_writer,
     .gone = {"MYFILE.001"},
     .joined = {"MYFILE.001"},
     .then = "abc"},
    {.name = "ReadOnlyDirectoryWarns",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}},
     .args = {"--remove-pieces", "ro/MYFILE.EXT"},
     .transcript = joining({"ro/MYFILE.001", "ro/MYFILE.002"}, "ro/MYFILE.EXT") + "No piece removed.\n" +
                   join_cases::done,
     .status = 0,
     .err = join_cases::why("ro/MYFILE.001", "cannot be removed: Permission denied; 2 pieces kept"),
     .setup = pieces_read_only,
     .wrap = join_cases::unprivileged(),
     .joined = {"ro/MYFILE.001", "ro/MYFILE.002"},
     .out = "out/MYFILE.EXT"},
    {.name = "ReadOnlyMountWarns",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}},
     .args = {"--remove-pieces", "ro/MYFILE.EXT"},
     .transcript = joining({"ro/MYFILE.001", "ro/MYFILE.002"}, "ro/MYFILE.EXT") + "No piece removed.\n" +
                   join_cases::done,
     .status = 0,
     .err = join_cases::why("ro/MYFILE.001", "cannot be removed: Read-only file system; 2 pieces kept"),
     .setup = pieces_on_a_read_only_mount,
     .joined = {"ro/MYFILE.001", "ro/MYFILE.002"},
     .out = "out/MYFILE.EXT",
     .mounted = "ro"},
};

}  // namespace after_join

namespace after_join {

// What row r must leave in d, which held before: the output joined where
// it asks for one, the names it says gone, and every other name as it was.
inline void expect_left(const row& r, const std::string& dir,
                        const std::map<std::string, std::string>& before)
{
  const std::map<std::string, std::string> after = holdings(dir);
  std::string want;
  for (const std::string& n : r.joined)
    want += before.count(n) ? before.at(n).substr(5) : "(no " + n + ")";
  want += r.then;
  if (!r.joined.empty()) {
    ASSERT_TRUE(after.count(r.out)) << "no output";
    EXPECT_TRUE(after.at(r.out) == "file " + want) << "the output's bytes differ";
  }
  for (const auto& [name, held] : before) {
    const bool removed = std::find(r.gone.begin(), r.gone.end(), name) != r.gone.end();
    if (removed) {
      EXPECT_EQ(after.count(name), 0u) << name << " is still there";
    } else if (name != r.out || r.joined.empty()) {
      EXPECT_TRUE(after.count(name) && after.at(name) == held) << name << " changed or went";
    }
  }
  for (const auto& [name, held] : after) {
    if (!before.count(name)) {
      EXPECT_EQ(name, r.joined.empty() ? "" : r.out) << "made: " << name;
    }
  }
}

}  // namespace after_join
