// Standard output as the user meets it: on a terminal every message shows
// at once; redirected, it goes out in blocks.

#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

// The program in the background in dir, its standard output into log.
pid_t start_in(const std::string& dir, const std::vector<std::string>& args, const std::string& log)
{
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    exec_program(prog, args, dir);
  }
  return pid;
}

int finish(pid_t pid)
{
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

struct fifo_piece {
  temp_dir d;
  int writer = -1;
  fifo_piece()
  {
    mkfifo((d / "MYFILE.001").c_str(), 0600);
    // Read and write end in one: the program's open does not wait for us.
    writer = open((d / "MYFILE.001").c_str(), O_RDWR | O_CLOEXEC);
  }
  // The program joining this piece in the background, its standard output
  // into the file out.
  pid_t start(const std::string& out) { return start_in(d.path, {"MYFILE.EXT"}, out); }
  void feed_and_close()
  {
    const std::string tail(100, 't');
    EXPECT_EQ(write(writer, tail.data(), tail.size()), 100);
    close(writer);
  }
};

}  // namespace

TEST(Streams, TerminalShowsReadingWhileThePieceIsCopied)
{
  fifo_piece f;
  pty_run p(prog, {"MYFILE.EXT"}, f.d.path);
  ASSERT_TRUE(blocked_in_read(p.pid));
  EXPECT_TRUE(p.shows("Reading MYFILE.001       ")) << p.screen;
  EXPECT_EQ(p.screen.rfind("\x1b[H\x1b[2J", 0), 0u) << "the screen is cleared first";
  f.feed_and_close();
  EXPECT_TRUE(p.shows("Talvenning completed.")) << p.screen;
  EXPECT_EQ(p.wait(), 0);
}

TEST(Streams, RedirectedOutputGoesOutALineAtATimeAndPlain)
{
  fifo_piece f;
  const std::string log = f.d / "log";
  const pid_t pid = f.start(log);
  ASSERT_TRUE(blocked_in_read(pid));
  // A reader sees every line that is whole: the banner and "Creating";
  // "Reading" waits for the end of its line, the piece's.
  const std::string so_far = slurp(log);
  EXPECT_TRUE(so_far.ends_with("\nCreating  MYFILE.EXT\n\n")) << so_far;
  EXPECT_EQ(so_far.find("Reading"), std::string::npos) << so_far;
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 0);
  const std::string out = slurp(log);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence in a file";
  EXPECT_NE(out.find("Talvenning completed.\n"), std::string::npos);
}

// Without a reservation to cut back (a FIFO piece gets none), only the
// cut after the open empties a longer existing output.
TEST(Streams, ExistingLongerOutputIsEmptiedByTheOpen)
{
  fifo_piece f;
  spill(f.d / "MYFILE.EXT", std::string(50000, 'x'));
  const pid_t pid = f.start("/dev/null");
  ASSERT_TRUE(blocked_in_read(pid));
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(slurp(f.d / "MYFILE.EXT"), std::string(100, 't'));
}

namespace {

struct stream_row {
  const char* what;
  const char* shell;                             // the run as a shell would start it
  std::string out_to;                            // standard output appended to this file
  std::string err_to;                            // standard error appended to this file
  bool merged;                                   // both to the first
  std::string says;                              // the refusal, where it can be seen
  bool on_stderr;                                // ... on standard error, the banner with it
  std::map<std::string, std::string> more = {};  // besides K.001, K.002 and K.OUT
  bool unlisted = false;  // the directory's listing refused: pieces are found by their names
  const char* arg = "K.OUT";
};

const stream_row stream_rows[] = {
    {.what = "standard output into the output",
     .shell = "talven K.OUT > K.OUT",
     .out_to = "K.OUT",
     .err_to = "",
     .merged = false,
     .says = "ERROR: K.OUT is standard output.",
     .on_stderr = true},
    {.what = "standard output appended to a piece",
     .shell = "talven K.OUT >> K.002",
     .out_to = "K.002",
     .err_to = "",
     .merged = false,
     .says = "ERROR: K.002 is standard output.",
     .on_stderr = true},
    {.what = "standard error appended to a piece",
     .shell = "talven K.OUT 2>> K.001",
     .out_to = "",
     .err_to = "K.001",
     .merged = false,
     .says = "ERROR: K.001 is standard error.",
     .on_stderr = false},
    {.what = "both appended to a piece",
     .shell = "talven K.OUT >> K.002 2>&1",
     .out_to = "K.002",
     .err_to = "",
     .merged = true,
     .says = "",
     .on_stderr = false},
    // A piece past a gap is still one of the set's.
    {.what = "standard output into a piece past a gap",
     .shell = "talven K.OUT >> K.004, K.003 missing",
     .out_to = "K.004",
     .err_to = "",
     .merged = false,
     .says = "",
     .on_stderr = true,
     .more = {{"K.004", pattern("m", 10)}}},
    // Found by its name past the gap, it is as much the set's.
    {.what = "standard output into a piece past a gap, the directory unlisted",
     .shell = "talven K.OUT >> K.004, K.003 missing, the directory unlisted",
     .out_to = "K.004",
     .err_to = "",
     .merged = false,
     .says = "",
     .on_stderr = true,
     .more = {{"K.004", pattern("m", 10)}},
     .unlisted = true},
    // A name refused as a piece is still of the set the other piece is.
    {.what = "a piece named, standard output into the other",
     .shell = "talven K.001 >> K.002",
     .out_to = "K.002",
     .err_to = "",
     .merged = false,
     .says = "",
     .on_stderr = false,
     .arg = "K.001"},
    {.what = "a piece named, standard error into the other",
     .shell = "talven K.001 2>> K.002",
     .out_to = "",
     .err_to = "K.002",
     .merged = false,
     .says = "",
     .on_stderr = false,
     .arg = "K.001"},
    // Two sets answer: the pieces of both are the run's to keep.
    {.what = "standard output into a piece of one of two sets",
     .shell = "talven K.OUT >> K.001, K.OUT.001 beside it",
     .out_to = "K.001",
     .err_to = "",
     .merged = false,
     .says = "",
     .on_stderr = true,
     .more = {{"K.OUT.001", pattern("n", 10)}}},
};

class StandardStreamThatIsTheOutputOrAPieceIsRefused : public ::testing::TestWithParam<stream_row> {};

}  // namespace

// The messages of a run never end up inside the file it joins or in one
// of its pieces, nor does a log it is appended to get emptied: the run is
// refused, its text on the other standard stream, or nowhere.
TEST_P(StandardStreamThatIsTheOutputOrAPieceIsRefused, Row)
{
  const stream_row& row = GetParam();
  SCOPED_TRACE(row.shell);
  if (row.unlisted && package_build())
    GTEST_SKIP() << "needs strace, which a package build may lack";
  temp_dir d;
  std::map<std::string, std::string> before = {
      {"K.001", pattern("k", 10240)}, {"K.002", pattern("l", 100)}, {"K.OUT", "old log\n"}};
  before.insert(row.more.begin(), row.more.end());
  for (const auto& [name, bytes] : before)
    spill(d / name, bytes);
  run_opts o;
  if (!row.out_to.empty())
    o.stdout_to = d / row.out_to, o.append = true;
  if (!row.err_to.empty())
    o.stderr_to = d / row.err_to;
  o.merge_stderr = row.merged;
  if (row.unlisted)
    o.wrap = {"strace", "-f", "-o", "/dev/null", "-e", "inject=getdents64:error=EACCES", "--"};
  const run_result r = run(prog, {row.arg}, d.path, o);
  EXPECT_EQ(r.status, 1);
  for (const auto& [name, bytes] : before)
    EXPECT_TRUE(slurp(d / name) == bytes) << name << " changed";
  const std::string& seen = row.on_stderr ? r.err : r.out;
  if (!row.says.empty()) {
    EXPECT_TRUE(seen.ends_with("\n\n" + row.says + "\n")) << seen;
  }
  if (row.on_stderr) {
    EXPECT_NE(r.err.find("TALVEN"), std::string::npos) << "the banner went with it";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardStreamThatIsTheOutputOrAPieceIsRefused,
                         ::testing::ValuesIn(stream_rows), by_what());

namespace {

struct log_beside_row {
  const char* what;
  const char* log;
};

const log_beside_row log_beside_rows[] = {
    {.what = "after the base name", .log = "K.LOG"},
    {.what = "after the whole name", .log = "K.OUT.log"},
    {.what = "of another name", .log = "talven.log"},
};

class ALogBesideTheSetIsNoPiece : public ::testing::TestWithParam<log_beside_row> {};

}  // namespace

// A log beside the set whose name could be a piece of some other set
// (a lettered one: .LOG, .log) is no piece of the set joined: the run's
// text goes into it, and the join completes.
TEST_P(ALogBesideTheSetIsNoPiece, Row)
{
  const log_beside_row& row = GetParam();
  temp_dir d;
  const std::string one = pattern("k", 10240), two = pattern("l", 100);
  spill(d / "K.001", one);
  spill(d / "K.002", two);
  spill(d / row.log, "old log\n");
  run_opts o;
  o.stdout_to = d / row.log;
  o.append = true;
  const run_result r = run(prog, {"K.OUT"}, d.path, o);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = slurp(d / row.log);
  EXPECT_TRUE(log.rfind("old log\n", 0) == 0 && log.ends_with("Talvenning completed.\n")) << log;
  EXPECT_TRUE(slurp(d / "K.OUT") == one + two);
}

INSTANTIATE_TEST_SUITE_P(Streams, ALogBesideTheSetIsNoPiece, ::testing::ValuesIn(log_beside_rows), by_what());

// On a terminal, a piece that takes a while shows how far it has got, and
// the finished screen is as if it never had.
TEST(Streams, ProgressOnATerminalIsGoneWhenThePieceIs)
{
  if (package_build())
    GTEST_SKIP() << "needs tmux, which a package build may lack";
  temp_dir d;
  ASSERT_EQ(mkfifo((d / "P.001").c_str(), 0600), 0);
  const int writer = open((d / "P.001").c_str(), O_RDWR | O_CLOEXEC);
  tmux_session t("cd " + d.path + " && " + prog + " P.OUT; echo ended-$?; sleep 60");
  ASSERT_NE(t.screen("Reading P.001").find("Reading P.001"), std::string::npos);
  // A piece of unknown size, fed slowly: bytes so far, in K.
  const std::string chunk(4096, 'p');
  std::string shown;
  for (int i = 0; i < 15 && shown.empty(); ++i) {
    ASSERT_EQ(write(writer, chunk.data(), chunk.size()), 4096);
    usleep(100000);
    const std::string screen = t.screen("", 0);
    const std::size_t at = screen.find("Reading P.001       ");
    if (at != std::string::npos && screen.find('K', at) != std::string::npos)
      shown = screen.substr(at, screen.find('\n', at) - at);
  }
  EXPECT_NE(shown.find_first_of("0123456789"), std::string::npos) << "no progress shown";
  const std::string more(5000, 'q');  // ends the piece with a short block
  ASSERT_EQ(write(writer, more.data(), more.size()), 5000);
  close(writer);
  const std::string screen = t.screen("ended-0", 5000, true);
  const std::size_t at = screen.find("Reading P.001");
  ASSERT_NE(at, std::string::npos) << screen;
  std::string line = screen.substr(at, screen.find('\n', at) - at);
  line.erase(line.find_last_not_of(' ') + 2);  // the line's own one trailing space stays
  EXPECT_EQ(line, "Reading P.001       P.001 talvenned. ");
  EXPECT_NE(screen.find("Talvenning completed."), std::string::npos);
}

namespace {

struct check_progress_row {
  const char* what;
  const char* sums;
  const char* shows;
  const char* told;  // the line the check leaves, if any
  const char* read;  // the file the check reads: the pieces, or the output joined so far
};

const check_progress_row check_progress_rows[] = {
    {.what = "pieces",
     .sums = "md5sum P.001 P.002 > MD5SUMS",
     .shows = "Checking the pieces",
     .told = "Every piece matches MD5SUMS.",
     .read = "P.001"},
    {.what = "whole",
     .sums = "cat P.001 P.002 | sha256sum | sed 's/ -$/ P.OUT/' > P.OUT.sha256",
     .shows = "Checking the file",
     .told = "P.OUT matches P.OUT.sha256.",
     .read = ".P.OUT.talven"},
};

class ChecksShowProgressOnATerminalAndLeaveNoTrace : public ::testing::TestWithParam<check_progress_row> {};

}  // namespace

// On a terminal, a check that takes a while shows how far it has got on
// a line of its own, and the finished screen is as if it never had: the
// pieces' check before "Creating", the whole's before its match. strace
// makes each read of the file checked take half a second: P.001, the
// join's few reads as the check's many, or the output read back.
TEST_P(ChecksShowProgressOnATerminalAndLeaveNoTrace, Row)
{
  const check_progress_row& row = GetParam();
  if (package_build())
    GTEST_SKIP() << "needs tmux and strace, which a package build may lack";
  temp_dir d;
  spill(d / "P.001", pattern("1", 6 << 20));
  spill(d / "P.002", pattern("2", 1000));
  ASSERT_EQ(std::system(("cd " + d.path + " && " + row.sums).c_str()), 0);
  // LeakSanitizer cannot work under ptrace, as run() knows.
  const std::string read = row.read;
  tmux_session t("cd " + d.path + " && ASAN_OPTIONS=detect_leaks=0 strace -f -o /dev/null -P " + read +
                 " -P " + d.path + "/" + read + " -e trace=pread64 -e inject=pread64:delay_exit=500000 -- " +
                 prog + " P.OUT; echo ended-$?; sleep 60");
  const std::string during = t.screen(row.shows, 20000);
  const std::size_t at = during.find(row.shows);
  ASSERT_NE(at, std::string::npos) << during;
  EXPECT_NE(during.find('%', at), std::string::npos) << during;
  // Shown first after half a second, of six that the reads take: far
  // from all of it.
  EXPECT_EQ(during.find("100%", at), std::string::npos) << during;
  const std::string screen = t.screen("ended-0", 20000);
  ASSERT_NE(screen.find("ended-0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Checking"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('%'), std::string::npos) << screen;
  EXPECT_NE(screen.find(std::string(row.told) + "\nTalvenning completed."), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Streams, ChecksShowProgressOnATerminalAndLeaveNoTrace,
                         ::testing::ValuesIn(check_progress_rows), by_what());

// Redirected, no progress is written at all, however long a piece takes.
TEST(Streams, NoProgressWhenRedirected)
{
  fifo_piece f;
  const std::string log = f.d / "log";
  const pid_t pid = f.start(log);
  const std::string chunk(4096, 'p');
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(write(f.writer, chunk.data(), chunk.size()), 4096);
    usleep(100000);
  }
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 0);
  const std::string out = slurp(log);
  EXPECT_NE(out.find("Reading MYFILE.001       MYFILE.001 talvenned. \n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\b'), std::string::npos);
}

// A FIFO's length shows only at its end: one that ends short with a piece
// after it is found then, and the piece after it is never joined.
TEST(Streams, FifoPieceEndingShortWithAPieceAfterItIsAnError)
{
  fifo_piece f;
  spill(f.d / "MYFILE.002", std::string(300, 's'));
  const pid_t pid = f.start(f.d / "log");
  ASSERT_TRUE(blocked_in_read(pid));
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 1);
  EXPECT_EQ(after_banner(slurp(f.d / "log")), "\nCreating  MYFILE.EXT\n\nReading MYFILE.001       "
                                              "\n\nERROR: MYFILE.001 is short, yet MYFILE.002 follows it.\n");
  EXPECT_EQ(slurp(f.d / "MYFILE.EXT"), "");
}

namespace {

struct odd_size_fifo_row {
  const char* what;
  std::size_t fed;
  int status;
  std::string ending;
};

const odd_size_fifo_row odd_size_fifo_rows[] = {
    {.what = "of the set's size",
     .fed = 15000,
     .status = 0,
     .ending = "MYFILE.002 talvenned. \nReading MYFILE.003       MYFILE.003 talvenned. \n"
               "Talvenning completed.\n"},
    {.what = "cut short",
     .fed = 14000,
     .status = 1,
     .ending = "\n\nERROR: MYFILE.002 is short, yet MYFILE.003 follows it.\n"},
};

class FifoPieceInASetCutAtAnOddSize : public ::testing::TestWithParam<odd_size_fifo_row> {};

}  // namespace

// In a set cut at an odd size, a FIFO piece is read as its writer writes,
// and must come to the set's size when pieces follow it.
TEST_P(FifoPieceInASetCutAtAnOddSize, Row)
{
  const odd_size_fifo_row& row = GetParam();
  temp_dir d;
  spill(d / "MYFILE.001", pattern("1", 15000));
  spill(d / "MYFILE.003", pattern("3", 5));
  ASSERT_EQ(mkfifo((d / "MYFILE.002").c_str(), 0600), 0);
  // Read and write end in one: the program's open does not wait for us.
  const int writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string fed = pattern("2", row.fed);
  ASSERT_EQ(write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  const pid_t pid = start_in(d.path, {"MYFILE.EXT"}, d / "log");
  ASSERT_TRUE(blocked_in_read(pid)) << "the program never waited on the FIFO";
  close(writer);
  EXPECT_EQ(finish(pid), row.status);
  const std::string log = after_banner(slurp(d / "log"));
  EXPECT_TRUE(log.ends_with(row.ending)) << log;
  if (row.status == 0) {
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == pattern("1", 15000) + fed + pattern("3", 5));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, FifoPieceInASetCutAtAnOddSize, ::testing::ValuesIn(odd_size_fifo_rows),
                         by_what());

// A piece of a set cut at an odd size that is cut short after the look is
// not the piece the set's rules were kept by: it changed, and is found so
// as it is opened, and no output is left.
TEST(Streams, OddSizePieceCutShortDuringTheJoin)
{
  temp_dir d;
  for (const char* n : {"MYFILE.001", "MYFILE.002", "MYFILE.003"})
    spill(d / n, pattern(n, 15000));
  spill(d / "MYFILE.004", pattern("MYFILE.004", 99));
  const std::string log = d / "trace";
  run_opts o;
  // The output's cut, after the look and before any piece is read, is
  // stopped as it returns: the piece is cut meanwhile.
  o.wrap = {
      "strace", "-f", "-o", log, "-e", "trace=ftruncate", "-e", "inject=ftruncate:signal=SIGSTOP:when=1",
      "--"};
  run_behind j(prog, {"MYFILE.EXT"}, d.path, o);
  const strace_stop held = stop_shows(log);
  const bool cut = held.tid > 0 && truncate((d / "MYFILE.002").c_str(), 100) == 0;
  held.go_on();
  const run_result& r = j.result();
  ASSERT_TRUE(held.done) << "the output was never cut:\n" << slurp(log);
  ASSERT_TRUE(cut) << "the piece was not cut";
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("MYFILE.001 talvenned. \n\n\nERROR: MYFILE.002 changed while it "
                              "was read.\n"))
      << r.out;
  EXPECT_FALSE(exists(d / "MYFILE.EXT")) << "a join that failed left an output";
}

namespace {

struct longer_fifo_row {
  const char* what;
  const char* fifo;
  std::size_t brings;
};

const longer_fifo_row longer_fifo_rows[] = {
    {.what = "in the middle", .fifo = "f.bin.ab", .brings = 1700},
    {.what = "the last, beyond the remainder", .fifo = "f.bin.ac", .brings = 2000},
};

class FifoPieceLongerThanTheSetsSizeIsRefused : public ::testing::TestWithParam<longer_fifo_row> {};

}  // namespace

// A FIFO's length shows only as it is read: in a set cut at one size, one
// that brings more than the set's size, in its middle or as its last piece
// beyond the remainder, is longer than the other pieces, and said so.
TEST_P(FifoPieceLongerThanTheSetsSizeIsRefused, Row)
{
  const longer_fifo_row& row = GetParam();
  temp_dir d;
  for (const char* name : {"f.bin.aa", "f.bin.ab", "f.bin.ac"})
    if (std::string(name) != row.fifo)
      spill(d / name, pattern(name, 1000));
  ASSERT_EQ(mkfifo((d / row.fifo).c_str(), 0600), 0);
  const int writer = open((d / row.fifo).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string bytes = pattern("fifo", row.brings);
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const std::string log = d / "log";
  const pid_t pid = start_in(d.path, {"f.bin"}, log);
  // It has read what there is and waits for more: the writer goes.
  const bool waited = blocked_in_read(pid);
  close(writer);
  const int status = finish(pid);
  ASSERT_TRUE(waited);
  const std::string out = slurp(log);
  EXPECT_EQ(status, 1) << out << slurp(d / "f.bin").size() << " bytes joined";
  EXPECT_TRUE(out.ends_with("ERROR: " + std::string(row.fifo) + " is longer than the other pieces.\n"))
      << out;
}

INSTANTIATE_TEST_SUITE_P(Streams, FifoPieceLongerThanTheSetsSizeIsRefused,
                         ::testing::ValuesIn(longer_fifo_rows), by_what());

// A FIFO of a set cut at one size brings its bytes as its writer writes
// them: a read that returns less than the set's size is not its end.
TEST(Streams, FifoPieceWrittenInSmallChunksIsWhole)
{
  temp_dir d;
  const std::string aa = pattern("aa", 1000), ab = pattern("ab", 1000), ac = pattern("ac", 300);
  spill(d / "f.bin.aa", aa);
  spill(d / "f.bin.ac", ac);
  ASSERT_EQ(mkfifo((d / "f.bin.ab").c_str(), 0600), 0);
  const int writer = open((d / "f.bin.ab").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string log = d / "log";
  const pid_t pid = start_in(d.path, {"f.bin"}, log);
  bool waited = true;
  for (std::size_t at = 0; at < ab.size(); at += 100) {
    waited = waited && blocked_in_read(pid);
    ASSERT_EQ(write(writer, ab.data() + at, 100), 100);
  }
  close(writer);
  const int status = finish(pid);
  EXPECT_TRUE(waited);
  EXPECT_EQ(status, 0) << slurp(log);
  EXPECT_TRUE(slurp(d / "f.bin") == aa + ab + ac) << slurp(d / "f.bin").size() << " bytes joined";
}
