// The output appears only once it is whole: joined under a temporary name
// beside it, renamed over it after every check, and on any other end gone,
// an existing file under the name as it was. The real program on real
// files, with strace's faults for the failures.

#include "join/cases.h"
#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace join_cases;

const std::string prog = TALVEN_BIN;
const std::string before = "the file as it was, before the run";

void sh(const temp_dir& d, const std::string& cmd)
{
  ASSERT_EQ(std::system(("cd '" + d.path + "' && " + cmd).c_str()), 0) << cmd;
}

// The entries of dir besides . and ..
std::vector<std::string> entries_of(const std::string& dir)
{
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

struct kept_row {
  const char* what;
  std::vector<piece> pieces;
  std::function<void(const temp_dir&)> setup = {};
  std::vector<std::string> wrap = {};  // "@" stands for the directory
  long fsize = -1;
  std::string ending;  // how standard output ends
};

const std::vector<piece> two_pieces = {{"MYFILE.001", 204800}, {"MYFILE.002", 30000}};
const std::string in_two_pieces = reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002");

// A sum of the whole that the set does not meet.
void wrong_sum(const temp_dir& d) { spill(d / "MYFILE.EXT.sha256", std::string(64, '0') + "  MYFILE.EXT\n"); }

const kept_row kept_rows[] = {
    {.what = "a whole that does not match its sum",
     .pieces = two_pieces,
     .setup = wrong_sum,
     .ending = "\n\nERROR: MYFILE.EXT does not match MYFILE.EXT.sha256.\n"},
    {.what = "a later piece gone before its open",
     .pieces = two_pieces,
     .wrap = {"strace", "-f", "-o", "/dev/null", "-P", "MYFILE.002", "-P", "@/MYFILE.002", "-e",
              "inject=openat:error=ENOENT:when=2", "-e", "inject=newfstatat:error=ENOENT:when=2", "--"},
     .ending = "\n\nERROR: MYFILE.002 could not be found.\n"},
    {.what = "a write that fails",
     .pieces = two_pieces,
     .wrap = inject("MYFILE.EXT", "write:error=EIO:when=1"),
     .ending = "\n DISK ERROR UNABLE TO WRITE TO DISK \n"},
    {.what = "a file at its size limit",
     .pieces = two_pieces,
     .fsize = 150000,
     .ending = "\n\nERROR: Disk full error!\n"},
    // Bytes that never reached the file, though the write said they did:
    // the whole's sum is of the file, and sees it.
    {.what = "a write that claims bytes it never wrote",
     .pieces = {{"MYFILE.001", 10240}, {"MYFILE.002", 5000}},
     .setup =
         [](const temp_dir& d) {
           sh(d, "cat MYFILE.00? | sha256sum | sed 's/ -$/ MYFILE.EXT/' > MYFILE.EXT.sha256");
         },
     .wrap = inject("MYFILE.EXT", "write:retval=10240:when=1"),
     .ending = "\n\nERROR: MYFILE.EXT does not match MYFILE.EXT.sha256.\n"},
};

void PrintTo(const kept_row& row, std::ostream* os) { *os << row.what; }

class AnExistingOutputStaysAsItWasUntilTheWholeIsJoined : public ::testing::TestWithParam<kept_row> {};

}  // namespace

// Whatever ends the join before its whole is checked, the file under the
// output's name is as it was, and the temporary is gone.
TEST_P(AnExistingOutputStaysAsItWasUntilTheWholeIsJoined, Row)
{
  const kept_row& row = GetParam();
  temp_dir d;
  for (const piece& p : row.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (row.setup)
    row.setup(d);
  spill(d / "MYFILE.EXT", before);
  const std::vector<std::string> listed = entries_of(d.path);
  run_opts o;
  for (std::string w : row.wrap) {
    if (w.rfind("@/", 0) == 0)
      w = d.path + w.substr(1);
    o.wrap.push_back(w);
  }
  o.fsize_limit = row.fsize;
  const run_result r = run(prog, ext, d.path, o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(row.ending)) << r.out;
  EXPECT_EQ(r.out.find("Talvenning completed."), std::string::npos) << r.out;
  EXPECT_EQ(slurp(d / "MYFILE.EXT"), before) << "the existing file was touched";
  EXPECT_EQ(entries_of(d.path), listed) << "a file was left beside the set";
}

INSTANTIATE_TEST_SUITE_P(Output, AnExistingOutputStaysAsItWasUntilTheWholeIsJoined,
                         ::testing::ValuesIn(kept_rows), by_what());

namespace {

// A join over MYFILE.EXT that waits in piece 2, a FIFO the test holds
// open and silent: the output's temporary then holds piece 1.
struct waiting_join {
  temp_dir d;
  std::string first = pattern("one", 204800);
  int writer = -1;
  pid_t pid = -1;
  waiting_join()
  {
    spill(d / "MYFILE.EXT", before);
    spill(d / "MYFILE.001", first);
    mkfifo((d / "MYFILE.002").c_str(), 0600);
    writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      exec_program(prog, ext, d.path);
    }
  }
  ~waiting_join()
  {
    if (writer >= 0)
      close(writer);
  }
};

}  // namespace

// Ended by SIGKILL, no hook runs: the temporary stays, the existing file
// untouched. The next run into that output takes the temporary over, as
// no run holds it, and leaves nothing beside the output once it is done.
TEST(Output, AStaleTemporaryIsTakenOverByTheNextRun)
{
  waiting_join j;
  ASSERT_TRUE(blocked_in_read(j.pid)) << "the join never waited in piece 2";
  kill(j.pid, SIGKILL);
  int ws = 0;
  waitpid(j.pid, &ws, 0);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL);
  EXPECT_EQ(slurp(j.d / "MYFILE.EXT"), before) << "the existing file was touched";
  ASSERT_TRUE(exists(j.d / temporary("MYFILE.EXT"))) << "no temporary left to take over";
  close(j.writer);
  j.writer = -1;
  ASSERT_EQ(unlink((j.d / "MYFILE.002").c_str()), 0);
  spill(j.d / "MYFILE.002", "the end");
  const run_result r = run(prog, ext, j.d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(slurp(j.d / "MYFILE.EXT"), j.first + "the end");
  EXPECT_EQ(entries_of(j.d.path), (std::vector<std::string>{"MYFILE.001", "MYFILE.002", "MYFILE.EXT"}));
}

// Another system's run (whose claim this one cannot see) may take the
// temporary over and put its own join in place under the output's name
// while this run waits. A signal that then ends this run removes nothing
// of that file, and cuts none of it.
TEST(Output, ASignalCutsNothingPutInPlaceMeanwhile)
{
  waiting_join j;
  ASSERT_TRUE(blocked_in_read(j.pid)) << "the join never waited in piece 2";
  ASSERT_EQ(rename((j.d / temporary("MYFILE.EXT")).c_str(), (j.d / "MYFILE.EXT").c_str()), 0);
  const std::string theirs = pattern("theirs", 300000);
  spill(j.d / "MYFILE.EXT", theirs);
  kill(j.pid, SIGTERM);
  int ws = 0;
  waitpid(j.pid, &ws, 0);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
  EXPECT_TRUE(slurp(j.d / "MYFILE.EXT") == theirs) << slurp(j.d / "MYFILE.EXT").size() << " bytes left";
}

namespace {

struct kind_row {
  const char* what;
  // Makes what is under MYFILE.EXT; where is the file the join replaces.
  std::function<void(const temp_dir&)> make;
  std::string where;
  bool link_stays = false;  // MYFILE.EXT is still a symbolic link
  std::string other = "";   // another hard link, which holds the join too
  mode_t mode = 0;          // the mode the joined file has
};

const kind_row kind_rows[] = {
    {.what = "a file's mode kept",
     .make =
         [](const temp_dir& d) {
           spill(d / "MYFILE.EXT", before);
           chmod((d / "MYFILE.EXT").c_str(), 0640);
         },
     .where = "MYFILE.EXT",
     .mode = 0640},
    {.what = "a symbolic link followed, the link kept",
     .make =
         [](const temp_dir& d) {
           mkdir((d / "sub").c_str(), 0755);
           spill(d / "sub/target", before);
           chmod((d / "sub/target").c_str(), 0604);
           symlink("sub/target", (d / "MYFILE.EXT").c_str());
         },
     .where = "sub/target",
     .link_stays = true,
     .mode = 0604},
    {.what = "a file of other hard links written in place",
     .make =
         [](const temp_dir& d) {
           spill(d / "MYFILE.EXT", before);
           link((d / "MYFILE.EXT").c_str(), (d / "other").c_str());
         },
     .where = "MYFILE.EXT",
     .other = "other"},
};

void PrintTo(const kind_row& row, std::ostream* os) { *os << row.what; }

class WhatIsUnderTheNameIsReplacedAsItIs : public ::testing::TestWithParam<kind_row> {};

}  // namespace

TEST_P(WhatIsUnderTheNameIsReplacedAsItIs, Row)
{
  const kind_row& row = GetParam();
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  row.make(d);
  const run_result r = run(prog, ext, d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string want = pattern("MYFILE.001", 204800) + pattern("MYFILE.002", 30000);
  EXPECT_TRUE(slurp(d / row.where) == want) << "not the set joined";
  struct stat st {};
  ASSERT_EQ(lstat((d / "MYFILE.EXT").c_str(), &st), 0);
  EXPECT_EQ(S_ISLNK(st.st_mode), row.link_stays);
  if (!row.other.empty()) {
    EXPECT_TRUE(slurp(d / row.other) == want) << "the other name was parted from it";
    struct stat a {
    }, b{};
    ASSERT_EQ(stat((d / row.where).c_str(), &a), 0);
    ASSERT_EQ(stat((d / row.other).c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
  }
  if (row.mode != 0) {
    ASSERT_EQ(stat((d / row.where).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
  }
  // Nothing left beside the output, nor beside a link's target.
  EXPECT_FALSE(exists(d / temporary("MYFILE.EXT")));
  EXPECT_FALSE(exists(d / ("sub/" + temporary("target"))));
}

INSTANTIATE_TEST_SUITE_P(Output, WhatIsUnderTheNameIsReplacedAsItIs, ::testing::ValuesIn(kind_rows),
                         by_what());

// Followed, a symbolic link's target is what stays as it was after a
// failure: the link, and the file it leads to.
TEST(Output, ASymbolicLinksTargetStaysAsItWasAfterAMismatch)
{
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  wrong_sum(d);
  mkdir((d / "sub").c_str(), 0755);
  spill(d / "sub/target", before);
  ASSERT_EQ(symlink("sub/target", (d / "MYFILE.EXT").c_str()), 0);
  const run_result r = run(prog, ext, d.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(d / "sub/target"), before);
  EXPECT_EQ(entries_of(d / "sub"), std::vector<std::string>{"target"});
  struct stat st {};
  ASSERT_EQ(lstat((d / "MYFILE.EXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A file the program may not write is refused as it always was, before
// the join makes anything: nothing replaces what the program could not
// have written over.
TEST(Output, AReadOnlyExistingOutputIsRefused)
{
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  spill(d / "MYFILE.EXT", before);
  chmod((d / "MYFILE.EXT").c_str(), 0444);
  chmod(d.path.c_str(), 0777);
  std::string runnable = prog;
  run_opts o;
  o.wrap = unprivileged();
  if (!o.wrap.empty()) {
    runnable = d / "talven.bin";
    std::filesystem::copy_file(prog, runnable);
  }
  const std::vector<std::string> listed = entries_of(d.path);
  const run_result r = run(runnable, ext, d.path, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(" ERROR: MYFILE.EXT could not be opened.\n")) << r.out;
  EXPECT_EQ(r.err, why("MYFILE.EXT", "Permission denied"));
  EXPECT_EQ(slurp(d / "MYFILE.EXT"), before);
  EXPECT_EQ(entries_of(d.path), listed);
}

// A file the program may write, in a directory it may not add to, has no
// temporary beside it: it is written in place, as it always was.
TEST(Output, AWritableFileInAFolderClosedToNewFilesIsWrittenInPlace)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to run the program as a user the folder is closed to";
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  spill(d / "MYFILE.EXT", before);
  chmod((d / "MYFILE.EXT").c_str(), 0666);
  const std::string runnable = d / "talven.bin";
  std::filesystem::copy_file(prog, runnable);
  chmod(d.path.c_str(), 0755);
  run_opts o;
  o.wrap = unprivileged();
  const run_result r = run(runnable, ext, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == pattern("MYFILE.001", 204800) + pattern("MYFILE.002", 30000));
}

namespace {

// What stands under the temporary's name before the run, and the file it
// would write into were it taken over.
struct foreign_row {
  const char* what;
  std::function<void(const temp_dir&)> make;
  std::string cause;  // on standard error
};

const foreign_row foreign_rows[] = {
    {.what = "a hard link to another file",
     .make =
         [](const temp_dir& d) {
           ASSERT_EQ(link((d / "other").c_str(), (d / temporary("MYFILE.EXT")).c_str()), 0);
         },
     .cause = "File exists"},
    {.what = "a symbolic link to another file",
     .make = [](const temp_dir& d) { ASSERT_EQ(symlink("other", (d / temporary("MYFILE.EXT")).c_str()), 0); },
     .cause = "Too many levels of symbolic links"},
    {.what = "a directory",
     .make = [](const temp_dir& d) { ASSERT_EQ(mkdir((d / temporary("MYFILE.EXT")).c_str(), 0755), 0); },
     .cause = "Is a directory"},
    {.what = "a FIFO",
     .make = [](const temp_dir& d) { ASSERT_EQ(mkfifo((d / temporary("MYFILE.EXT")).c_str(), 0644), 0); },
     .cause = "File exists"},
    {.what = "another user's file",
     .make =
         [](const temp_dir& d) {
           spill(d / temporary("MYFILE.EXT"), before);
           ASSERT_EQ(chown((d / temporary("MYFILE.EXT")).c_str(), 65534, 65534), 0);
         },
     .cause = "File exists"},
};

class AForeignFileUnderTheTemporarysNameIsNotTakenOver : public ::testing::TestWithParam<foreign_row> {};

}  // namespace

// A file under the temporary's name that no run made (linked to another,
// or another user's) is refused, never written into: written, it would
// cut and fill the file it leads to.
TEST_P(AForeignFileUnderTheTemporarysNameIsNotTakenOver, Row)
{
  const foreign_row& row = GetParam();
  if (geteuid() != 0 && std::string(row.what) == "another user's file")
    GTEST_SKIP() << "only root can give a file to another user";
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  spill(d / "MYFILE.EXT", before);
  spill(d / "other", "another file");
  row.make(d);
  const run_result r = run(prog, ext, d.path);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(" ERROR: MYFILE.EXT could not be opened.\n")) << r.out;
  EXPECT_EQ(r.err,
            why(temporary("MYFILE.EXT"),
                row.cause + "; it is in the way of the joined file, remove it if no run is joining into "
                            "MYFILE.EXT"));
  EXPECT_EQ(slurp(d / "other"), "another file");
  EXPECT_EQ(slurp(d / "MYFILE.EXT"), before);
}

INSTANTIATE_TEST_SUITE_P(Output, AForeignFileUnderTheTemporarysNameIsNotTakenOver,
                         ::testing::ValuesIn(foreign_rows), by_what());

namespace {

struct made_row {
  const char* what;
  std::string call;  // the temporary's first, as it is made
};

const made_row made_rows[] = {
    {.what = "as it is locked", .call = "fcntl"},
    {.what = "as its file system is asked for", .call = "fstatfs"},
    {.what = "as its owner is set", .call = "fchown"},
    {.what = "as its mode is set", .call = "fchmod"},
};

class ASignalAsTheTemporaryIsMadeLeavesNone : public ::testing::TestWithParam<made_row> {};

}  // namespace

// From the moment the temporary is the run's, a signal that ends the run
// takes it away: the file it replaces is as it was, and nothing is left.
TEST_P(ASignalAsTheTemporaryIsMadeLeavesNone, Row)
{
  const made_row& row = GetParam();
  temp_dir d;
  for (const piece& p : two_pieces)
    spill(d / p.name, pattern(p.name, p.size));
  spill(d / "MYFILE.EXT", before);
  run_opts o;
  o.wrap = {"strace", "-f",
            "-o",     "/dev/null",
            "-P",     temporary("MYFILE.EXT"),
            "-P",     d / temporary("MYFILE.EXT"),
            "-e",     "inject=" + row.call + ":signal=SIGTERM:when=1",
            "--"};
  const run_result r = run(prog, ext, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  EXPECT_EQ(slurp(d / "MYFILE.EXT"), before);
  EXPECT_EQ(entries_of(d.path), (std::vector<std::string>{"MYFILE.001", "MYFILE.002", "MYFILE.EXT"}));
}

INSTANTIATE_TEST_SUITE_P(Output, ASignalAsTheTemporaryIsMadeLeavesNone, ::testing::ValuesIn(made_rows),
                         by_what());

namespace {

struct flush_row {
  const char* what;
  std::string mkfs;
  std::string options = "";  // mount's
  bool flushed = true;       // the joined file is flushed before it replaces the old
};

const flush_row flush_rows[] = {
    {.what = "ext4, which orders data before a rename itself", .mkfs = "mkfs.ext4 -q -F", .flushed = false},
    {.what = "ext4 without auto_da_alloc",
     .mkfs = "mkfs.ext4 -q -F",
     .options = "noauto_da_alloc",
     .flushed = true},
    {.what = "ext4 writing data back unordered",
     .mkfs = "mkfs.ext4 -q -F",
     .options = "data=writeback",
     .flushed = true},
    {.what = "ext2, which shares ext4's number", .mkfs = "mkfs.ext2 -q -F", .flushed = true},
    {.what = "XFS", .mkfs = "mkfs.xfs -q", .flushed = true},
};

class AReplacedFileIsFlushedFirstWhereItsFileSystemWouldNot : public ::testing::TestWithParam<flush_row> {};

}  // namespace

// Where the file system could put the rename on the disk before the new
// data, a crash would leave an empty file where the old one was: the
// joined file is flushed before it replaces it.
TEST_P(AReplacedFileIsFlushedFirstWhereItsFileSystemWouldNot, Row)
{
  const flush_row& row = GetParam();
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can mount a file system of its own";
  loop_fs fs(row.mkfs, row.mkfs.find("xfs") != std::string::npos ? 300 : 32, row.options);
  if (!fs.up)
    GTEST_SKIP() << "could not make and mount " << row.mkfs << " " << row.options;
  for (const piece& p : two_pieces)
    spill(fs.mnt + "/" + p.name, pattern(p.name, p.size));
  spill(fs.mnt + "/MYFILE.EXT", before);
  const std::string log = fs.d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "--"};
  const run_result r = run(prog, ext, fs.mnt, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string trace = slurp(log);
  const std::size_t flush = std::min(trace.find("fsync("), trace.find("fdatasync(")),
                    rename = trace.find("rename");
  ASSERT_NE(rename, std::string::npos) << trace;
  if (row.flushed) {
    EXPECT_LT(flush, rename) << trace;
  } else {
    EXPECT_EQ(flush, std::string::npos) << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(Output, AReplacedFileIsFlushedFirstWhereItsFileSystemWouldNot,
                         ::testing::ValuesIn(flush_rows), by_what());
