#pragma once
// -o's rows, one table for both systems: where the output is made, what
// it may never be, and the names of one run that reach one output. The
// rows marked for Windows run under wine too (tests/platform/windows_test.cpp).
// "@" in a row stands for the test's directory, as the system names it.

#include "join/cases.h"
#include "support/rows.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace output_rows {

using join_cases::creating;
using join_cases::piece;
using join_cases::reading;
using join_cases::talvenned;

// Where the pieces are read from, besides a plain directory.
enum class medium {
  plain,
  read_only_mount,       // ro/ mounted read-only over itself (root)
  other_file_system,     // other/ a tmpfs of its own (root)
  unwritable_directory,  // in/ mode 0555, the run as a user it holds back
};

enum class runs_on { linux_only, both, windows_only };

struct output_row {
  const char* what;
  std::vector<piece> pieces;      // under the test's directory
  std::vector<std::string> dirs;  // made before the pieces
  std::vector<std::string> args;
  int status;
  std::string transcript;                // after the banner, without tones; nothing at all for a usage error
  std::string out = "";                  // the file made; none where empty
  std::vector<std::string> joined = {};  // the pieces it holds, in order
  std::string err = "";                  // standard error, exactly
  std::function<void(const std::string&)> setup = {};  // given the test's directory
  medium on = medium::plain;
  std::string temporary = "";  // where the output is written until it is whole
  runs_on systems = runs_on::linux_only;
  bool drive_c = false;  // under wine, the test's directory on drive C:, not Z:
};

inline const std::vector<piece> two = {{"in/MYFILE.001", 10240}, {"in/MYFILE.002", 5000}};
inline const std::vector<std::string> two_names = {"in/MYFILE.001", "in/MYFILE.002"};

inline std::string read_from(const std::vector<std::string>& pieces)
{
  std::string s;
  for (const std::string& p : pieces)
    s += reading(p) + talvenned(p);
  return s;
}
inline std::string joined_into(const std::string& out, const std::vector<std::string>& pieces = two_names)
{
  return creating(out) + read_from(pieces) + "Talvenning completed.\n";
}
inline const std::string bad_name = "\n\nERROR: INVALID FILE NAME\n";
inline std::string why(const std::string& who, const std::string& what)
{
  return "talven: " + who + ": " + what + "\n";
}
inline std::string usage(const std::string& what) { return "talven: " + what + "\nTry 'talven --help'.\n"; }

inline void make_file(const std::string& path, const std::string& bytes) { spill(path, bytes); }
inline void link_file(const std::string& from, const std::string& to)
{
  std::filesystem::create_hard_link(from, to);
}
// The CRC-32 file that names the two pieces' whole.
inline std::string crc_of_two()
{
  std::string whole;
  for (const piece& p : two)
    whole += pattern(p.name, p.size);
  return "filename=MYFILE.EXT\r\nsize=15240\r\ncrc32=" + join_cases::crc_hex(whole) + "\r\n";
}

inline const std::vector<output_row> rows = {
    // Where the output is made.
    {.what = "into another directory",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/MYFILE.EXT"),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .temporary = "out/.MYFILE.EXT.talven"},
    {.what = "into a directory spelt ending in a separator",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"--output=out/", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/MYFILE.EXT"),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .systems = runs_on::both},
    // Spelt as one, it is a directory, made or not: no file "none".
    {.what = "into a directory that is not there",
     .pieces = two,
     .dirs = {"in"},
     .args = {"-o", "none/", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = creating("none/MYFILE.EXT") + "\n\n ERROR: none/MYFILE.EXT could not be opened.\n",
     .err = why("none/MYFILE.EXT", "No such file or directory")},
    {.what = "under a name of its own",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/joined.bin", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/joined.bin"),
     .out = "out/joined.bin",
     .joined = two_names,
     .systems = runs_on::both},
    {.what = "an output there replaced whole",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/MYFILE.EXT"),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .setup = [](const std::string& d) { make_file(d + "/out/MYFILE.EXT", "precious"); },
     .systems = runs_on::both},
    // The set and its checksum file are found by the name given; the
    // .CRC's filename= is the output's own name, in the directory -o names.
    {.what = "into a directory under the name a CRC file gives",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/MYFILE.CRC"},
     .status = 0,
     .transcript = creating("out/MYFILE.EXT") + read_from(two_names) +
                   "out/MYFILE.EXT matches in/MYFILE.CRC.\n" + "Talvenning completed.\n",
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .setup = [](const std::string& d) { make_file(d + "/in/MYFILE.CRC", crc_of_two()); },
     .systems = runs_on::both},
    // A name the user did not type is not rebuilt over there either.
    {.what = "a CRC file named keeps the file it names there",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/MYFILE.CRC"},
     .status = 1,
     .transcript = "\n\nERROR: out/MYFILE.EXT already exists.\n",
     .err = why("out/MYFILE.EXT",
                "not rebuilt over; to rebuild it, name it: talven -o out/MYFILE.EXT in/MYFILE.EXT"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/in/MYFILE.CRC", crc_of_two());
           make_file(d + "/out/MYFILE.EXT", "precious");
         },
     .systems = runs_on::both},
    // The name -o gives is typed: what is there is rebuilt over, whatever
    // named the set.
    {.what = "a name of its own rebuilt over from a piece named",
     .pieces = {{"in/f.bin.001", 10240}, {"in/f.bin.002", 77}},
     .dirs = {"in", "out"},
     .args = {"-o", "out/f.bin", "in/f.bin.001"},
     .status = 0,
     .transcript = joined_into("out/f.bin", {"in/f.bin.001", "in/f.bin.002"}),
     .out = "out/f.bin",
     .joined = {"in/f.bin.001", "in/f.bin.002"},
     .setup = [](const std::string& d) { make_file(d + "/out/f.bin", "precious"); },
     .systems = runs_on::both},
    // Pieces where nothing can be written.
    {.what = "pieces on a read-only mount",
     .pieces = {{"ro/MYFILE.001", 10240}, {"ro/MYFILE.002", 5000}},
     .dirs = {"ro", "out"},
     .args = {"-o", "out", "ro/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/MYFILE.EXT", {"ro/MYFILE.001", "ro/MYFILE.002"}),
     .out = "out/MYFILE.EXT",
     .joined = {"ro/MYFILE.001", "ro/MYFILE.002"},
     .on = medium::read_only_mount},
    {.what = "pieces in a directory that cannot be written",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out/MYFILE.EXT"),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .on = medium::unwritable_directory},
    // Written under its temporary beside it there, renamed within that
    // file system: never across one.
    {.what = "onto another file system",
     .pieces = two,
     .dirs = {"in", "other"},
     .args = {"-o", "other", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("other/MYFILE.EXT"),
     .out = "other/MYFILE.EXT",
     .joined = two_names,
     .on = medium::other_file_system,
     .temporary = "other/.MYFILE.EXT.talven"},
    // What the output may never be, in the directory -o names.
    {.what = "a piece of another set there refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/MYFILE.EXT", "a name of out/OTHER.002, a piece"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/out/OTHER.001", std::string(10240, 'o'));
           make_file(d + "/out/OTHER.002", "the other set's last piece");
           link_file(d + "/out/OTHER.002", d + "/out/MYFILE.EXT");
         },
     .systems = runs_on::both},
    {.what = "named as a piece of another set there refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/OTHER.002", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/OTHER.002", "a piece's name"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/out/OTHER.001", std::string(10240, 'o'));
           make_file(d + "/out/OTHER.002", "the other set's last piece");
         },
     .systems = runs_on::both},
    {.what = "a checksum file there refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/MYFILE.EXT", "a name of out/MD5SUMS, a checksum file"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/out/MD5SUMS", "d41d8cd98f00b204e9800998ecf8427e  OTHER.BIN\n");
           link_file(d + "/out/MD5SUMS", d + "/out/MYFILE.EXT");
         },
     .systems = runs_on::both},
    {.what = "named as a checksum file there refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/MYFILE.sfv", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/MYFILE.sfv", "a checksum file's name"),
     .setup = [](const std::string& d) { make_file(d + "/out/MYFILE.sfv", "OTHER.BIN 0BADF00D\n"); },
     .systems = runs_on::both},
    {.what = "a link to one of its pieces refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/MYFILE.EXT", "a name of out/../in/MYFILE.001, a piece"),
     .setup =
         [](const std::string& d) {
           std::filesystem::create_symlink("../in/MYFILE.001", d + "/out/MYFILE.EXT");
         }},
    // The names of one run, taken together before any is joined.
    {.what = "one file for several names",
     .pieces = {{"a/MYFILE.001", 300}, {"b/MYFILE.001", 400}},
     .dirs = {"a", "b"},
     .args = {"-o", "one.bin", "a/MYFILE.EXT", "b/MYFILE.EXT"},
     .status = 2,
     .transcript = "",
     .err = usage("--output one.bin names one file, and 2 names are given; name a directory"),
     .systems = runs_on::both},
    {.what = "two sets into one file",
     .pieces = {{"a/MYFILE.001", 300}, {"b/MYFILE.001", 400}},
     .dirs = {"a", "b", "out"},
     .args = {"-o", "out/", "a/MYFILE.EXT", "b/MYFILE.EXT"},
     .status = 2,
     .transcript = "",
     .err = usage("a/MYFILE.EXT and b/MYFILE.EXT would both be joined into out/MYFILE.EXT"),
     .systems = runs_on::both},
    // A name -o gives that is not there yet is still never one talven
    // would read as a piece or a checksum file.
    {.what = "a piece of another set there by its next number refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/OTHER.003", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/OTHER.003", "a piece's name"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/out/OTHER.001", std::string(10240, 'o'));
           make_file(d + "/out/OTHER.002", std::string(10240, 'p'));
         },
     .systems = runs_on::both},
    {.what = "its own set's next number refused",
     .pieces = {{"in/f.bin.001", 10240}, {"in/f.bin.002", 77}},
     .dirs = {"in"},
     .args = {"-o", "in/f.bin.003", "in/f.bin"},
     .status = 1,
     .transcript = bad_name,
     .err = why("in/f.bin.003", "a piece's name"),
     .systems = runs_on::both},
    {.what = "its own set's piece zero refused",
     .pieces = {{"in/f.bin.001", 10240}, {"in/f.bin.002", 77}},
     .dirs = {"in"},
     .args = {"-o", "in/f.bin.000", "in/f.bin"},
     .status = 1,
     .transcript = bad_name,
     .err = why("in/f.bin.000", "a piece's name"),
     .systems = runs_on::both},
    {.what = "a checksum file's name not there yet refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/SHA256SUMS", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/SHA256SUMS", "a checksum file's name"),
     .systems = runs_on::both},
    {.what = "two sets into one file through links",
     .pieces = {{"a/x.bin.001", 300}, {"b/x.bin.001", 400}},
     .dirs = {"a", "b"},
     .args = {"a/x.bin", "b/x.bin"},
     .status = 2,
     .transcript = "",
     .err = usage("a/x.bin and b/x.bin would both be joined into b/x.bin"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/same", "what both would replace");
           std::filesystem::create_symlink("../same", d + "/a/x.bin");
           std::filesystem::create_symlink("../same", d + "/b/x.bin");
         }},
    {.what = "two sets into one file through a link to a name not there yet",
     .pieces = {{"a/x.bin.001", 300}, {"b/y.bin.001", 400}},
     .dirs = {"a", "b"},
     .args = {"a/x.bin", "b/y.bin"},
     .status = 2,
     .transcript = "",
     .err = usage("a/x.bin and b/y.bin would both be joined into b/y.bin"),
     .setup = [](const std::string& d) { std::filesystem::create_symlink("../a/x.bin", d + "/b/y.bin"); }},
    {.what = "a set of its own beside a set of that name refused",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out/OTHER.aa", "in/MYFILE.EXT"},
     .status = 1,
     .transcript = bad_name,
     .err = why("out/OTHER.aa", "a piece's name"),
     .setup =
         [](const std::string& d) {
           make_file(d + "/out/OTHER.001", std::string(10240, 'o'));
           make_file(d + "/out/OTHER.002", std::string(10, 'p'));
         }},
    {.what = "one set named twice joined once",
     .pieces = two,
     .dirs = {"in"},
     .args = {"in/MYFILE.EXT", "in/MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("in/MYFILE.EXT") + "\n1 file talvenned.\n",
     .out = "in/MYFILE.EXT",
     .joined = two_names,
     .systems = runs_on::both},
    {.what = "one set by its name and by a piece joined once",
     .pieces = {{"in/f.bin.001", 10240}, {"in/f.bin.002", 77}},
     .dirs = {"in", "out"},
     .args = {"-o", "out/", "in/f.bin", "in/f.bin.001"},
     .status = 0,
     .transcript = joined_into("out/f.bin", {"in/f.bin.001", "in/f.bin.002"}) + "\n1 file talvenned.\n",
     .out = "out/f.bin",
     .joined = {"in/f.bin.001", "in/f.bin.002"},
     .systems = runs_on::both},
    // Windows' own spellings: backslashes, a drive.
    {.what = "into a folder spelt with backslashes",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "out", "in\\MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("out\\MYFILE.EXT", {"in\\MYFILE.001", "in\\MYFILE.002"}),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .systems = runs_on::windows_only},
    {.what = "into a folder by its drive and full name",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "@\\out\\", "in\\MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("@\\out\\MYFILE.EXT", {"in\\MYFILE.001", "in\\MYFILE.002"}),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .systems = runs_on::windows_only},
    {.what = "into a folder on drive C by its full name",
     .pieces = two,
     .dirs = {"in", "out"},
     .args = {"-o", "@\\out", "in\\MYFILE.EXT"},
     .status = 0,
     .transcript = joined_into("@\\out\\MYFILE.EXT", {"in\\MYFILE.001", "in\\MYFILE.002"}),
     .out = "out/MYFILE.EXT",
     .joined = two_names,
     .systems = runs_on::windows_only,
     .drive_c = true},
    {.what = "two sets into one file in a folder spelt with backslashes",
     .pieces = {{"a/MYFILE.001", 300}, {"b/MYFILE.001", 400}},
     .dirs = {"a", "b", "out"},
     .args = {"-o", "out", "a\\MYFILE.EXT", "b\\MYFILE.EXT"},
     .status = 2,
     .transcript = "",
     .err = usage("a\\MYFILE.EXT and b\\MYFILE.EXT would both be joined into out\\MYFILE.EXT"),
     .systems = runs_on::windows_only},
};

inline std::vector<output_row> rows_for(bool windows)
{
  std::vector<output_row> v;
  for (const output_row& r : rows)
    if (r.systems == runs_on::both || r.systems == (windows ? runs_on::windows_only : runs_on::linux_only))
      v.push_back(r);
  return v;
}

inline void replace_all(std::string& s, const std::string& from, const std::string& to)
{
  join_cases::replace_all(s, from, to);
}

// Every file under dir with what it holds (through links), but for those
// the test itself puts there.
inline std::map<std::string, std::string> files_under(const std::string& dir)
{
  std::map<std::string, std::string> v;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = std::filesystem::relative(e.path(), dir).string();
    std::error_code ec;
    if (rel == "talven.bin" || rel == "trace" || !std::filesystem::is_regular_file(e.path(), ec))
      continue;
    v[rel] = slurp(e.path().string());
  }
  return v;
}

// The files under dir after a row's run, against those before it: only
// its output made or changed, holding its pieces' bytes.
inline void expect_files(const output_row& r, const std::string& dir,
                         const std::map<std::string, std::string>& before)
{
  const auto after = files_under(dir);
  std::string want;
  for (const std::string& name : r.joined)
    for (const piece& p : r.pieces)
      if (p.name == name)
        want += pattern(p.name, p.size);
  if (!r.out.empty()) {
    ASSERT_TRUE(after.count(r.out)) << r.out << " not made";
    EXPECT_EQ(after.at(r.out).size(), want.size());
    EXPECT_TRUE(after.at(r.out) == want) << r.out << ": bytes differ";
  }
  for (const auto& [name, bytes] : after)
    if (name != r.out) {
      EXPECT_TRUE(before.count(name)) << name << " made";
      EXPECT_TRUE(!before.count(name) || before.at(name) == bytes) << name << " changed";
    }
  for (const auto& [name, bytes] : before)
    EXPECT_TRUE(after.count(name) || name == r.out) << name << " gone";
}

inline void PrintTo(const output_row& r, std::ostream* os) { *os << r.what; }

}  // namespace output_rows
