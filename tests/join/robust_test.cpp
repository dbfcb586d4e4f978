// Signals in the middle of a join, and standard output that fails: the
// output holds what was joined so far, nothing else, and the exit status
// tells how the join ended.

#include "support/rows.h"
#include "support/run.h"
#include "support/sanitized.h"
#include "support/strace.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

}  // namespace

namespace {

// A join over an existing file that waits in piece 2, a pipe we keep
// open and silent; piece 3 has had its space reserved. The join is
// written under its temporary name beside the output until it is whole.
struct waiting_join {
  temp_dir d;
  std::string first = pattern("one", 1024000), second = pattern("two", 10240),
              third = pattern("three", 1024000), before = "the file as it was";
  std::string joined_in = d / ".MYFILE.EXT.talven";
  int writer = -1;
  waiting_join()
  {
    spill(d / "MYFILE.EXT", before);
    spill(d / "MYFILE.001", first);
    spill(d / "MYFILE.003", third);
    mkfifo((d / "MYFILE.002").c_str(), 0600);
    writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
  }
  ~waiting_join() { close(writer); }
  // Piece 2 brings its block and ends now: the join goes on to piece 3.
  // (A FIFO that brought nothing, with a piece after it, is a piece
  // missing.)
  void end_piece()
  {
    EXPECT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(writer);
    writer = -1;
  }
  // Before the signal: the space for piece 3 is held, where this file
  // system gets a reservation at all. Else the check after it proves nothing.
  void check_reserved()
  {
    EXPECT_TRUE(slurp(joined_in) == first) << "not the prefix joined so far";
    if (reserves_here(d.path)) {
      EXPECT_GT(allocated(joined_in), size_in_blocks(joined_in)) << "no reservation to give back";
    }
  }
  // As the program leaves it, having been stopped in piece 2: the file
  // under the output's name as it was, the joined part gone with its space.
  void check_stopped_output()
  {
    EXPECT_EQ(slurp(d / "MYFILE.EXT"), before) << "the existing file was touched";
    EXPECT_FALSE(exists(joined_in)) << "the temporary was left";
    EXPECT_TRUE(slurp(d / "MYFILE.001") == first && slurp(d / "MYFILE.003") == third);
  }
};

}  // namespace

namespace {

struct during_join_row {
  const char* what;
  int sig;
  const char* keys = nullptr;  // typed on the terminal instead of kill
};

const during_join_row during_join_rows[] = {
    {.what = "Ctrl-C", .sig = SIGINT, .keys = "\x03"},
    {.what = "Ctrl-backslash", .sig = SIGQUIT, .keys = "\x1c"},
    {.what = "SIGTERM", .sig = SIGTERM},
    {.what = "SIGHUP", .sig = SIGHUP},
    {.what = "SIGUSR1", .sig = SIGUSR1},
    {.what = "SIGUSR2", .sig = SIGUSR2},
    {.what = "SIGALRM", .sig = SIGALRM},
    {.what = "SIGVTALRM", .sig = SIGVTALRM},
    {.what = "SIGPROF", .sig = SIGPROF},
    {.what = "SIGXCPU", .sig = SIGXCPU},
    {.what = "SIGPWR", .sig = SIGPWR},
    {.what = "SIGPOLL", .sig = SIGPOLL},
    {.what = "SIGSTKFLT", .sig = SIGSTKFLT},
    {.what = "SIGRTMIN", .sig = SIGRTMIN},
    {.what = "SIGRTMAX", .sig = SIGRTMAX},
    // The faults, sent by another process: the default action (a core
    // dump, none written here) still comes after the reservation went.
    {.what = "SIGABRT", .sig = SIGABRT},
    {.what = "SIGSEGV", .sig = SIGSEGV},
    {.what = "SIGBUS", .sig = SIGBUS},
    {.what = "SIGFPE", .sig = SIGFPE},
    {.what = "SIGILL", .sig = SIGILL},
    {.what = "SIGTRAP", .sig = SIGTRAP},
    {.what = "SIGSYS", .sig = SIGSYS},
};

class DuringAJoinTheExistingOutputStaysAsItWas : public ::testing::TestWithParam<during_join_row> {};

}  // namespace

TEST_P(DuringAJoinTheExistingOutputStaysAsItWas, Row)
{
  const during_join_row& row = GetParam();
  waiting_join j;
  pty_run p(prog, {"MYFILE.EXT"}, j.d.path);
  ASSERT_TRUE(blocked_in_read(p.pid));
  ASSERT_TRUE(p.shows("Reading MYFILE.002"));
  j.check_reserved();
  if (row.keys)
    p.type(row.keys);
  else
    kill(p.pid, row.sig);
  EXPECT_EQ(p.wait(), 128 + row.sig);
  j.check_stopped_output();
}

INSTANTIATE_TEST_SUITE_P(Signals, DuringAJoinTheExistingOutputStaysAsItWas,
                         ::testing::ValuesIn(during_join_rows), by_what());

namespace {

// A name in quotes, as strace shows a path. Put together a part at a time:
// GCC 12 at -O3 takes "\"" + name for an overlapping copy (-Wrestrict).
std::string quoted(const std::string& name)
{
  std::string q(1, '"');
  q += name;
  q += '"';
  return q;
}

// The banner, as --version prints it.
std::string banner()
{
  temp_dir d;
  return run(prog, {"--version"}, d.path).out;
}

// What a run into the log prints for whole pieces 1 to n, and the next
// one's open "Reading" text.
std::string log_up_to(int n)
{
  std::string s = banner() + "\nCreating  MYFILE.EXT\n\n";
  for (int k = 1; k <= n; ++k)
    s += "Reading " + piece_name(k) + "       " + piece_name(k) + " talvenned. \n";
  return s + "Reading " + piece_name(n + 1) + "       ";
}

}  // namespace

namespace {

struct redirected_log_row {
  const char* what;
  int whole;  // whole pieces before the one the join waits in
  int sig;
};

const redirected_log_row redirected_log_rows[] = {
    {.what = "SIGTERM, less than a block", .whole = 1, .sig = SIGTERM},
    {.what = "SIGTERM, after blocks went out", .whole = 20, .sig = SIGTERM},
    {.what = "SIGINT", .whole = 3, .sig = SIGINT},
    {.what = "SIGHUP", .whole = 12, .sig = SIGHUP},
    {.what = "SIGSEGV, sent", .whole = 12, .sig = SIGSEGV},
    {.what = "SIGABRT, sent", .whole = 12, .sig = SIGABRT},
};

class RedirectedLogHoldsEverythingPrintedBeforeTheSignal
    : public ::testing::TestWithParam<redirected_log_row> {};

}  // namespace

// Redirected, the messages wait in a buffer for the end of their line; a
// signal that ends the join writes out what it holds, not once more what
// went.
TEST_P(RedirectedLogHoldsEverythingPrintedBeforeTheSignal, Row)
{
  const redirected_log_row& row = GetParam();
  temp_dir d;
  for (int k = 1; k <= row.whole; ++k)
    spill(d / piece_name(k), pattern(piece_name(k), 10240));
  const std::string fifo = d / piece_name(row.whole + 1);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  const std::string log = d / "log";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    exec_program(prog, {"MYFILE.EXT"}, d.path);
  }
  ASSERT_TRUE(blocked_in_read(pid));
  // What went out in whole lines: the buffer holds the open "Reading".
  const std::string want = log_up_to(row.whole);
  EXPECT_EQ(slurp(log), want.substr(0, want.rfind('\n') + 1));
  kill(pid, row.sig);
  int ws = 0;
  waitpid(pid, &ws, 0);
  close(writer);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == row.sig) << "status " << ws;
  EXPECT_EQ(slurp(log), want);
}

INSTANTIATE_TEST_SUITE_P(Signals, RedirectedLogHoldsEverythingPrintedBeforeTheSignal,
                         ::testing::ValuesIn(redirected_log_rows), by_what());

namespace {

struct log_write_row {
  const char* what;
  std::string inject;
  std::size_t writes;  // of the full log's writes, those the log holds
};

const log_write_row log_write_rows[] = {
    {.what = "after the first write", .inject = "write:signal=SIGTERM:when=1", .writes = 1},
    {.what = "after the second write", .inject = "write:signal=SIGTERM:when=2", .writes = 2},
    {.what = "before the first write", .inject = "write:error=EINTR:signal=SIGTERM:when=1", .writes = 1},
    {.what = "before the second write", .inject = "write:error=EINTR:signal=SIGTERM:when=2", .writes = 2},
};

// The byte counts of the log's writes, as strace saw them return.
std::vector<std::size_t> write_sizes(const std::string& trace)
{
  std::vector<std::size_t> sizes;
  std::istringstream lines(slurp(trace));
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t eq = line.rfind("= ");
        line.find("write(") != std::string::npos && eq != std::string::npos)
      sizes.push_back(std::stoul(line.substr(eq + 2)));
  return sizes;
}

class SignalAtTheLogsOwnWriteLosesNothingAndRepeatsNothing : public ::testing::TestWithParam<log_write_row> {
};

}  // namespace

// A signal that comes while a block is being written: the block is in
// the log once, whether its write was done or had not begun.
TEST_P(SignalAtTheLogsOwnWriteLosesNothingAndRepeatsNothing, Row)
{
  const log_write_row& row = GetParam();
  temp_dir d;
  constexpr int pieces = 30;
  for (int k = 1; k <= pieces; ++k)
    spill(d / piece_name(k), pattern(piece_name(k), 10240));
  spill(d / piece_name(pieces + 1), "end");
  const std::string log = d / "log";
  run_opts o;
  o.stdout_to = log;
  o.wrap = {"strace", "-f", "-o", d / "trace", "-P", log, "-e", "trace=write", "--"};
  const run_result whole = run(prog, {"MYFILE.EXT"}, d.path, o);
  ASSERT_EQ(whole.status, 0);
  const std::string full = slurp(log);
  const std::vector<std::size_t> sizes = write_sizes(d / "trace");
  ASSERT_GT(sizes.size(), 3u) << "too few writes of the log for the test";
  std::size_t kept = 0;
  for (std::size_t k = 0; k < row.writes; ++k)
    kept += sizes[k];
  // Each write ends a line: a reader sees no line half done.
  EXPECT_EQ(full[kept - 1], '\n');
  unlink((d / "MYFILE.EXT").c_str());
  // Only the writes of the log: its path is what standard output names.
  o.wrap = {"strace", "-f", "-o", "/dev/null", "-P", log, "-e", "inject=" + row.inject, "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(slurp(log), full.substr(0, kept));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTheLogsOwnWriteLosesNothingAndRepeatsNothing,
                         ::testing::ValuesIn(log_write_rows), by_what());

// The log goes to a pipe that is full, and its reader does not read: a
// signal that comes just as the log is to be written still ends the run,
// with the space set aside given back. The program is killed if it hangs.
TEST(Signals, SignalAsTheLogWaitsForItsReaderEndsTheRun)
{
  temp_dir d;
  constexpr int pieces = 30;
  for (int k = 1; k <= pieces; ++k)
    spill(d / piece_name(k), pattern(piece_name(k), 10240));
  spill(d / piece_name(pieces + 1), "end");
  const std::string log = d / "log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  const int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_GE(filler, 0);
  const std::string chunk(4096, 'f');
  while (write(filler, chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN) << "the pipe did not fill";
  run_opts o;
  o.stdout_to = log;
  // The signal comes at the log's first wait for its reader.
  o.wrap = {"timeout", "-s", "KILL",      "20", "strace",
            "-f",      "-o", "/dev/null", "-e", "inject=poll:signal=SIGTERM:when=1",
            "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  close(filler);
  close(reader);
  EXPECT_EQ(r.status, 128 + SIGTERM) << "not ended by the signal (137: it hung)";
  // Ended before it was whole, the output is not there, nor what it was
  // joined under.
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
  EXPECT_FALSE(exists(d / ".MYFILE.EXT.talven"));
}

namespace {

struct ignored_row {
  const char* what;
  int sig;
};

const ignored_row ignored_rows[] = {
    {.what = "SIGHUP", .sig = SIGHUP},
    {.what = "SIGINT", .sig = SIGINT},
    {.what = "SIGQUIT", .sig = SIGQUIT},
    {.what = "SIGTERM", .sig = SIGTERM},
};

class IgnoredAtStartStayIgnored : public ::testing::TestWithParam<ignored_row> {};

}  // namespace

// nohup, or a background job of a shell without job control, starts the
// program with these ignored: they must not end it.
TEST_P(IgnoredAtStartStayIgnored, Row)
{
  const int sig = GetParam().sig;
  waiting_join j;
  const pid_t pid = fork();
  if (pid == 0) {
    close(j.writer);  // the pipe must end when the test closes it
    run_opts o;
    o.ignored = {sig};
    o.stdout_to = j.d / "log";
    _exit(run(prog, {"MYFILE.EXT"}, j.d.path, o).status);
  }
  // The program itself is the child's child: find it blocked in piece 2.
  pid_t talven = -1;
  for (int i = 0; i < 500 && talven < 0; ++i) {
    const std::string kids =
        slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    if (!kids.empty())
      talven = std::stoi(kids);
    else
      usleep(10000);
  }
  ASSERT_GT(talven, 0);
  ASSERT_TRUE(blocked_in_read(talven));
  // Its fate is settled as it is sent: an ignored signal is gone at once,
  // any other is taken before the read it waits in could return.
  kill(talven, sig);
  j.end_piece();
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "ended by the ignored signal";
  EXPECT_TRUE(slurp(j.d / "MYFILE.EXT") == j.first + j.second + j.third);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStartStayIgnored, ::testing::ValuesIn(ignored_rows), by_what());

// Sparse pieces that claim more than a file can hold: the size asked for
// stays in range, and the join ends as a full disk does.
TEST(Robust, HugeSparsePiecesReserveWithoutOverflow)
{
  const char* shm = "/dev/shm";
  if (access(shm, W_OK) != 0)
    GTEST_SKIP() << "no writable tmpfs at " << shm;
  const temp_dir d(shm);
  const std::string dir = d.path;
  const off_t huge = 10240LL << 49;
  for (const char* n : {"/MYFILE.001", "/MYFILE.002"}) {
    spill(dir + n, "");
    ASSERT_EQ(truncate((dir + n).c_str(), huge), 0);
  }
  run_opts o;
  o.fsize_limit = 1 << 20;
  const run_result r = run(prog, {"MYFILE.EXT"}, dir, o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(after_banner(r.out), "\nCreating  MYFILE.EXT\n\nReading MYFILE.001       "
                                 "\n\nERROR: Disk full error!\n");
  EXPECT_FALSE(exists(dir + "/MYFILE.EXT"));
  EXPECT_FALSE(exists(dir + "/.MYFILE.EXT.talven"));
}

// Once the output is closed, its descriptor number is free for any other
// file: a signal after that must not cut whatever holds it now, even when
// giving the reservation back had failed.
TEST(Robust, NoSignalTouchesTheOutputsNumberAfterItsClose)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("a", 204800 + 500));
  const std::string log = d / "trace";
  run_opts o;
  // The signal comes as the program ends, long after the output's close.
  o.wrap = {"strace",
            "-f",
            "-y",
            "-o",
            log,
            "-e",
            "trace=lseek,ftruncate,close,exit_group",
            "-e",
            "inject=ftruncate:error=EIO:when=2",
            "-e",
            "inject=exit_group:error=ENOSYS:signal=SIGTERM",
            "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string trace = slurp(log);
  // A join that failed removes its temporary before it closes it.
  const std::size_t at = trace.find(".MYFILE.EXT.talven>(deleted)) = 0");
  ASSERT_NE(at, std::string::npos) << "the output's close was not traced:\n" << trace;
  const std::size_t open_paren = trace.rfind('(', at);
  const std::string fd = trace.substr(open_paren + 1, trace.find('<', open_paren) - open_paren - 1);
  const std::string after = trace.substr(at);
  EXPECT_NE(after.find("SIGTERM"), std::string::npos) << "no signal after the close:\n" << trace;
  for (const char* call : {"lseek(", "ftruncate("})
    for (const char* next : {",", "<"})
      EXPECT_EQ(after.find(call + fd + next), std::string::npos) << trace;
}

namespace {

const std::string long_sub = "a-directory-with-a-long-name";
const std::string long_out = long_sub + "/MYFILE.EXT", long_second = long_sub + "/MYFILE.002",
                  long_temporary = long_sub + "/.MYFILE.EXT.talven";

struct cause_row {
  const char* what;
  std::string on;              // the file the call is on, as the program names it
  std::string joined_in = "";  // and the output's temporary, where the call is on the output
  const char* call;
  int error;
  int when;  // the call's count on that file
};

const cause_row cause_rows[] = {
    // Its first open asks whether another program writes it; the second is the join's.
    {.what = "a piece that cannot be opened",
     .on = long_second,
     .call = "openat",
     .error = EACCES,
     .when = 2},
    {.what = "an output that cannot be created",
     .on = long_out,
     .joined_in = long_temporary,
     .call = "openat",
     .error = EACCES,
     .when = 1},
    {.what = "an output that cannot be cut",
     .on = long_out,
     .joined_in = long_temporary,
     .call = "ftruncate",
     .error = EIO,
     .when = 1},
    {.what = "a read of the piece that fails", .on = long_second, .call = "pread64", .error = EIO, .when = 1},
    {.what = "the short block's write that fails",
     .on = long_out,
     .joined_in = long_temporary,
     .call = "write",
     .error = EIO,
     .when = 1},
    {.what = "the output's close that fails", .on = long_out, .call = "close", .error = EIO, .when = 1},
};

class TheCauseToldIsTheFailedCallsOwn : public ::testing::TestWithParam<cause_row> {};

}  // namespace

// The cause on standard error is the failed call's own, whatever the
// program does between the call and the message: here every allocation
// leaves errno changed, as any library call may, and the names are longer
// than a short string holds in place, so that keeping a copy of one
// allocates. Each call fails by itself; the set has no whole block, so
// every read and write is the join's own, not the platform's copy.
TEST_P(TheCauseToldIsTheFailedCallsOwn, Row)
{
#ifndef ERRNO_ALLOCATOR
  GTEST_SKIP() << "no allocator to preload beside a sanitizer's runtime";
#else
  const cause_row& row = GetParam();
  temp_dir d;
  ASSERT_EQ(mkdir((d / long_sub).c_str(), 0700), 0);
  // A set cut at 5000 bytes: the first piece ends in its short block.
  spill(d / (long_sub + "/MYFILE.001"), pattern("one", 5000));
  spill(d / long_second, pattern("two", 100));
  run_opts o;
  const std::string error = row.error == EACCES ? "EACCES" : "EIO";
  o.wrap = {"strace", "-f", "-o", "/dev/null", "-E", std::string("LD_PRELOAD=") + ERRNO_ALLOCATOR,
            // By the name the program opens it by, and by the one a
            // descriptor of it shows.
            "-P", row.on, "-P", d / row.on, "-P", row.joined_in.empty() ? row.on : row.joined_in, "-P",
            d / (row.joined_in.empty() ? row.on : row.joined_in), "-e", std::string("trace=") + row.call,
            "-e", std::string("inject=") + row.call + ":error=" + error + ":when=" + std::to_string(row.when),
            "--"};
  const run_result r = run(prog, {long_out}, d.path, o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // strace may say first how it resolved the path: the program's line is last.
  const std::string line = "talven: " + row.on + ": " + std::strerror(row.error) + "\n";
  EXPECT_TRUE(r.err.size() >= line.size() &&
              r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
      << "standard error:\n"
      << r.err << "wanted it to end in:\n"
      << line;
#endif
}

INSTANTIATE_TEST_SUITE_P(Robust, TheCauseToldIsTheFailedCallsOwn, ::testing::ValuesIn(cause_rows), by_what());

// What the join holds while it runs is no weight on the stack: under a
// limit of 16 KiB, room for the start-up and for the calls the join makes
// below it, a set is joined as under any other limit. A sanitizer's own
// frames need more than that.
TEST(Robust, AStackOf16KiBJoinsAsAnyOther)
{
#ifdef SANITIZED
  GTEST_SKIP() << "a sanitizer's frames need more stack than the program's";
#else
  temp_dir d;
  const std::string want = pattern("one", 10240) + pattern("two", 10240) + pattern("three", 500);
  spill(d / "MYFILE.001", pattern("one", 10240));
  spill(d / "MYFILE.002", pattern("two", 10240));
  spill(d / "MYFILE.003", pattern("three", 500));
  spill(d / "MYFILE.EXT", pattern("before", 30000));
  run_opts o;
  // Set for the program alone, as it starts. Its environment lies on the
  // same stack, so it starts with next to none: the limit then measures
  // the program's frames, not the caller's environment (a package build's
  // holds several KiB).
  o.wrap = {"env", "-i", "PATH=/usr/bin:/bin", "HOME=/nonexistent", "prlimit", "--stack=16384", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string done = "Reading MYFILE.003       MYFILE.003 talvenned. \nTalvenning completed.\n";
  EXPECT_TRUE(r.out.size() >= done.size() &&
              r.out.compare(r.out.size() - done.size(), done.size(), done) == 0)
      << r.out;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
#endif
}

// The reservation is held from before the call that makes it: a signal
// that comes as the call returns, before the program has seen its answer,
// still finds the space to give back. (An injected error proves less: the
// call is then never made, and takes nothing.)
TEST(Robust, ASignalAsTheReservationIsMadeGivesItBack)
{
  temp_dir d;
  if (!reserves_here(d.path))
    GTEST_SKIP() << d.path << " shares blocks, keeps files in memory or takes no fallocate: "
                 << "the program reserves nothing there";
  spill(d / "MYFILE.001", pattern("a", 204800));
  spill(d / "MYFILE.002", pattern("b", 204800 + 500));
  const std::string log = d / "trace";
  run_opts o;
  // Without an error, the call is made; the signal comes as it returns.
  o.wrap = {
      "strace", "-f", "-o", log, "-e", "trace=fallocate", "-e", "inject=fallocate:signal=SIGTERM:when=1",
      "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "FALLOC_FL_KEEP_SIZE, 0, 410100) = 0"), 1u) << "nothing was reserved:\n" << trace;
  EXPECT_NE(trace.find("SIGTERM"), std::string::npos) << "no signal:\n" << trace;
  EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT"))
      << "the reservation outlived the program";
}

namespace {

enum class out { closed, full_disk, closed_pipe };

struct failing_stdout_row {
  const char* what;
  out kind;
  const char* err;  // on standard error, after any other line
  bool complete;    // a join that completes, else one that ends in an error
};

const char* const bad_fd = "talven: write error: Bad file descriptor\n";
const char* const no_space = "talven: write error: No space left on device\n";
const char* const broken_pipe = "talven: write error: Broken pipe\n";
const failing_stdout_row failing_stdout_rows[] = {
    {.what = "closed, completed", .kind = out::closed, .err = bad_fd, .complete = true},
    {.what = "closed, error", .kind = out::closed, .err = bad_fd, .complete = false},
    {.what = "/dev/full, completed", .kind = out::full_disk, .err = no_space, .complete = true},
    {.what = "/dev/full, error", .kind = out::full_disk, .err = no_space, .complete = false},
    {.what = "closed pipe, completed", .kind = out::closed_pipe, .err = broken_pipe, .complete = true},
    {.what = "closed pipe, error", .kind = out::closed_pipe, .err = broken_pipe, .complete = false},
};

class FailingStandardOutputNeverStopsTheJoin : public ::testing::TestWithParam<failing_stdout_row> {};

}  // namespace

// The join goes on to its end whatever becomes of its messages; lost
// messages make the status 1, with the cause on standard error. A closed
// standard output is /dev/null: nothing there to lose.
TEST_P(FailingStandardOutputNeverStopsTheJoin, Row)
{
  const failing_stdout_row& o = GetParam();
  const bool complete = o.complete;
  temp_dir d;
  const std::string bytes = pattern("p", 30000);
  if (complete)
    spill(d / "MYFILE.001", bytes);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will ever read
  const std::string err = d / "err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(d.path.c_str()) != 0)
      _exit(126);
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    if (o.kind == out::closed)
      close(1);
    if (o.kind == out::full_disk)
      dup2(open("/dev/full", O_WRONLY), 1);
    if (o.kind == out::closed_pipe)
      dup2(fds[1], 1);
    close(fds[1]);
    exec_program(prog, {"MYFILE.EXT"});
  }
  close(fds[1]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
  const std::string said = slurp(err), lost = o.err;
  EXPECT_EQ(WEXITSTATUS(ws), complete && lost.empty() ? 0 : 1);
  if (complete) {
    EXPECT_EQ(said, lost);
  } else {
    EXPECT_TRUE(said.ends_with(lost)) << said;
  }
  if (complete)
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == bytes) << "output not the piece";
  else
    EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

INSTANTIATE_TEST_SUITE_P(Stdout, FailingStandardOutputNeverStopsTheJoin,
                         ::testing::ValuesIn(failing_stdout_rows), by_what());

namespace {

struct own_messages_row {
  const char* what;
  std::vector<std::string> args;
  int pieces;          // whole pieces of the set, then a short one
  bool to_dev_full;    // else into a log file
  std::string inject;  // on the log's writes
  int status;
  std::string err;
  std::size_t lost = 0;  // writes from the log's start that never reached it; npos: all
};

const std::string full_err = "talven: write error: No space left on device\n";
const std::string eio_err = "talven: write error: Input/output error\n";
const own_messages_row own_messages_rows[] = {
    {.what = "--version, written",
     .args = {"--version"},
     .pieces = 0,
     .to_dev_full = false,
     .inject = "",
     .status = 0,
     .err = ""},
    {.what = "--version > /dev/full",
     .args = {"--version"},
     .pieces = 0,
     .to_dev_full = true,
     .inject = "",
     .status = 1,
     .err = full_err},
    {.what = "help screen > /dev/full",
     .args = {},
     .pieces = 0,
     .to_dev_full = true,
     .inject = "",
     .status = 1,
     .err = full_err},
    {.what = "join, written",
     .args = {"MYFILE.EXT"},
     .pieces = 20,
     .to_dev_full = false,
     .inject = "",
     .status = 0,
     .err = ""},
    {.what = "join > /dev/full",
     .args = {"MYFILE.EXT"},
     .pieces = 20,
     .to_dev_full = true,
     .inject = "",
     .status = 1,
     .err = full_err},
    {.what = "join, every write fails",
     .args = {"MYFILE.EXT"},
     .pieces = 2,
     .to_dev_full = false,
     .inject = "write:error=EIO",
     .status = 1,
     .err = eio_err,
     .lost = std::string::npos},
    {.what = "join, the first write lost",
     .args = {"MYFILE.EXT"},
     .pieces = 20,
     .to_dev_full = false,
     .inject = "write:error=EIO:when=1",
     .status = 1,
     .err = eio_err,
     .lost = 1},
    // Then every other write fails for want of room: the first one's cause.
    {.what = "join > /dev/full, the first write failing otherwise",
     .args = {"MYFILE.EXT"},
     .pieces = 20,
     .to_dev_full = true,
     .inject = "write:error=EIO:when=1",
     .status = 1,
     .err = eio_err},
    {.what = "join, interrupted writes are no failure",
     .args = {"MYFILE.EXT"},
     .pieces = 20,
     .to_dev_full = false,
     .inject = "write:error=EINTR:when=1..3",
     .status = 0,
     .err = ""},
};

class ItsOwnMessagesCount : public ::testing::TestWithParam<own_messages_row> {};

}  // namespace

// A failed write of the program's own messages ends the run with status
// 1 and the first write's cause, once the join is over: the joined file
// is whole all the same. Written in full, the same run is status 0.
TEST_P(ItsOwnMessagesCount, Row)
{
  const own_messages_row& row = GetParam();
  temp_dir d;
  std::string bytes;
  for (int k = 1; k <= row.pieces + (row.pieces > 0); ++k) {
    const std::string name = piece_name(k), piece = pattern(name, k <= row.pieces ? 10240 : 99);
    spill(d / name, piece);
    bytes += piece;
  }
  // The log of the same run, written in full.
  const std::string log = d / "log";
  run_opts o;
  o.stdout_to = log;
  o.wrap = {"strace", "-f", "-o", d / "trace", "-P", log, "-e", "trace=write", "--"};
  ASSERT_EQ(run(prog, row.args, d.path, o).status, 0);
  o.wrap = {};
  const std::string written = slurp(log);
  const std::vector<std::size_t> sizes = write_sizes(d / "trace");
  unlink((d / "MYFILE.EXT").c_str());

  o.stdout_to = row.to_dev_full ? "/dev/full" : log;
  if (!row.inject.empty())
    o.wrap = {"strace", "-f", "-o", "/dev/null", "-P", o.stdout_to, "-e", "inject=" + row.inject, "--"};
  const run_result r = run(prog, row.args, d.path, o);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.err, row.err);
  if (row.pieces > 0) {
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == bytes) << "the joined file is not whole";
  }
  if (row.to_dev_full)
    return;
  const std::string got = slurp(log);
  if (row.lost == std::string::npos) {
    EXPECT_EQ(got, "");
  } else {
    std::size_t lost = 0;
    for (std::size_t k = 0; k < row.lost && k < sizes.size(); ++k)
      lost += sizes[k];
    EXPECT_TRUE(got == written.substr(lost)) << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Stdout, ItsOwnMessagesCount, ::testing::ValuesIn(own_messages_rows), by_what());

// ---- reading ahead: helpers that the outcome never shows ----

namespace {

// The threads of pid other than its first, and whether each blocks every
// signal it can.
struct helpers_seen {
  int count = 0;
  bool all_blocked = true;
};
helpers_seen helpers_of(int pid)
{
  helpers_seen h;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  std::vector<std::string> tids;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.' && std::to_string(pid) != e->d_name)
        tids.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& t : tids) {
    ++h.count;
    const std::string status = slurp(dir + "/" + t + "/status");
    const std::size_t at = status.find("SigBlk:\t");
    // Every signal but SIGKILL and SIGSTOP, and the two glibc keeps.
    const unsigned long long mask =
        at == std::string::npos ? 0 : std::stoull(status.substr(at + 8, 16), nullptr, 16);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGSEGV, SIGPIPE, SIGALRM})
      if (!(mask & (1ULL << (sig - 1))))
        h.all_blocked = false;
  }
  return h;
}

}  // namespace

// Out of the page cache, so that a helper has it to read.
void evict(const std::string& path)
{
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

namespace {

struct helpers_signal_row {
  const char* what;
  int sig;
};

const helpers_signal_row helpers_signal_rows[] = {
    {.what = "SIGTERM", .sig = SIGTERM},
    {.what = "SIGINT", .sig = SIGINT},
    {.what = "SIGUSR1", .sig = SIGUSR1},
};

class SignalEndsHelpersAndJoinAlike : public ::testing::TestWithParam<helpers_signal_row> {};

}  // namespace

// A signal while helpers read ahead: they take none of it, and the join
// ends as it does without them, its output what was joined, nothing held
// past it.
TEST_P(SignalEndsHelpersAndJoinAlike, Row)
{
  const int sig = GetParam().sig;
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  const std::string first = pattern("one", 1024000);
  spill(d / "MYFILE.001", first);
  // Piece 2 a silent pipe; after it more than the helpers' window, so
  // that they still wait when the signal comes.
  mkfifo((d / "MYFILE.002").c_str(), 0600);
  const std::string other = pattern("other", 1024000);
  for (int k = 3; k <= 72; ++k) {
    spill(d / piece_name(k), other);
    evict(d / piece_name(k));
  }
  const int writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
  pty_run p(prog, {"MYFILE.EXT"}, d.path);
  ASSERT_TRUE(blocked_in_read(p.pid));
  ASSERT_TRUE(p.shows("Reading MYFILE.002"));
  const helpers_seen h = helpers_of(p.pid);
  EXPECT_EQ(h.count, 2) << "no helpers to end: the test shows nothing";
  EXPECT_TRUE(h.all_blocked) << "a helper could take the signal";
  // By its extents, before and after: with small blocks, the output may
  // hold an extent tree block, which its block count includes.
  const std::string joined_in = d / ".MYFILE.EXT.talven";
  EXPECT_TRUE(slurp(joined_in) == first) << "not the prefix joined so far";
  if (reserves_here(d.path)) {
    EXPECT_GT(allocated_past_end(joined_in), 0) << "no reservation to give back";
  }
  kill(p.pid, sig);
  EXPECT_EQ(p.wait(), 128 + sig);
  EXPECT_FALSE(exists(joined_in)) << "the temporary was left";
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
  close(writer);
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, SignalEndsHelpersAndJoinAlike, ::testing::ValuesIn(helpers_signal_rows),
                         by_what());

namespace {

// The thread id a line of an strace -f log starts with.
std::string tid_at(const std::string& trace, std::size_t at)
{
  const std::size_t line = at == 0 ? 0 : trace.rfind('\n', at) + 1;
  return trace.substr(line, trace.find(' ', line) - line);
}

// The result of the call on the line at `at`, which strace may have cut
// in two while another thread called too.
std::string result_at(const std::string& trace, std::size_t at)
{
  const std::size_t line = trace.rfind('\n', at) + 1;
  std::string text = trace.substr(line, trace.find('\n', line) - line);
  if (text.find("<unfinished ...>") != std::string::npos) {
    // strace pads the thread id to a width: find its resumed line by id.
    std::size_t resumed = line;
    do
      resumed = trace.find("<... openat resumed>", resumed + 1);
    while (resumed != std::string::npos && tid_at(trace, resumed) != tid_at(trace, at));
    if (resumed == std::string::npos)
      return "";
    const std::size_t from = trace.rfind('\n', resumed) + 1;
    text = trace.substr(from, trace.find('\n', from) - from);
  }
  return text.substr(text.rfind(") ") + 2);
}

// What held_join's FIFO piece k brings as it ends.
std::string fifo_block(int k) { return pattern(piece_name(k), 10240); }

// A set the join can be held in: pieces 1 and 3 FIFOs, piece 2 a hole
// larger than the helpers' window (64 MiB), which keeps them from piece 4
// until the join has copied into piece 2, the rest 1,024,000 bytes but
// the last. What it joins to, each FIFO bringing its block as it ends.
std::string held_set(const temp_dir& d)
{
  constexpr long long hole = 7400LL * 10240;
  std::string want;
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    if (k == 1 || k == 3) {
      want += fifo_block(k);
      continue;
    }
    std::string bytes = pattern(piece_name(k), k < 9 ? 1024000 : 777);
    if (k == 2) {
      spill(d / piece_name(k), "");
      EXPECT_EQ(truncate((d / piece_name(k)).c_str(), hole), 0);
      bytes.assign(static_cast<std::size_t>(hole), '\0');
    } else {
      spill(d / piece_name(k), bytes);
    }
    want += bytes;
  }
  EXPECT_EQ(mkfifo((d / "MYFILE.001").c_str(), 0600), 0);
  EXPECT_EQ(mkfifo((d / "MYFILE.003").c_str(), 0600), 0);
  return want;
}

// The join of a held set, its opens traced into log, in a thread of its
// own: it waits in FIFO pieces 1 and 3 until one and three are closed.
struct held_join {
  explicit held_join(const temp_dir& d)
      : log(d / "trace"), one(open((d / "MYFILE.001").c_str(), O_RDWR | O_CLOEXEC)),
        three(open((d / "MYFILE.003").c_str(), O_RDWR | O_CLOEXEC)),
        run(prog, {"MYFILE.EXT"}, d.path, traced_opens(log))
  {
  }
  // A test that stops early leaves no join waiting in a FIFO.
  ~held_join()
  {
    for (const int fd : {one, three})
      if (fd >= 0)
        close(fd);
  }
  held_join(const held_join&) = delete;
  held_join& operator=(const held_join&) = delete;
  static run_opts traced_opens(const std::string& log)
  {
    run_opts o;
    o.wrap = {"strace", "-f", "-o", log, "-e", "trace=openat", "--"};
    return o;
  }
  // FIFO piece k (1 or 3) brings its block and ends, once the join has
  // opened it: a FIFO closed by all before its reader comes loses what it
  // held, and would be an empty piece.
  void end(int k)
  {
    // Built in place, as GCC 12 warns of "x" + s at -O3.
    std::string opened(1, '"');
    opened.append(piece_name(k)).append("\", O_RDONLY|O_NOCTTY");
    EXPECT_TRUE(log_shows(log, opened)) << "the join never opened piece " << k << ":\n" << slurp(log);
    const std::string bytes = fifo_block(k);
    int& fd = k == 1 ? one : three;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    fd = -1;
  }
  const run_result& result() { return run.result(); }
  const std::string log;
  int one, three;
  run_behind run;
};

// The first open of piece 4 once the join has begun: before, each piece
// that is a file was opened and let go at once, to ask whether another
// program writes it, and the join's first open is of FIFO piece 1.
std::size_t piece_4_once_begun(const std::string& trace)
{
  const std::size_t begun = trace.find("\"MYFILE.001\"");
  return begun == std::string::npos ? begun : trace.find("\"MYFILE.004\"", begun);
}

// Until a helper's open of piece 4 has returned, as the log at path shows:
// whatever it met there, it has done with the name.
bool helper_met_piece_4(const std::string& path)
{
  return log_until(path, [](const std::string& trace) {
    const std::size_t at = piece_4_once_begun(trace);
    return at != std::string::npos && result_at(trace, at).find("= ") != std::string::npos;
  });
}

}  // namespace

namespace {

struct cannot_read_row {
  const char* what;
  bool directory;  // else the piece is gone
};

const cannot_read_row cannot_read_rows[] = {
    {.what = "gone", .directory = false},
    {.what = "a directory in its place", .directory = true},
};

class HelperThatCannotReadAPieceChangesNothing : public ::testing::TestWithParam<cannot_read_row> {};

}  // namespace

// A piece a helper cannot read ahead (gone, or a directory in its place)
// that is back when the join's turn comes: the same join, byte for byte,
// message for message. The join waits in pipes before and after the
// piece that lets the helpers go on to piece 4, so that piece 4 is away
// while they pass it and back before the join gets there. Piece 4 is
// reached through a link, turned away and back: the piece itself is never
// touched, so the join finds it as its look did (a piece renamed away and
// back has changed, by its change time).
TEST_P(HelperThatCannotReadAPieceChangesNothing, Row)
{
  const bool directory = GetParam().directory;
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  // The run to compare with: each FIFO has a writer of its own.
  const std::string want = held_set(d);
  const std::string piece = d / "MYFILE.004";
  ASSERT_EQ(rename(piece.c_str(), (d / "real").c_str()), 0);
  ASSERT_EQ(symlink("real", piece.c_str()), 0);
  const auto link_to = [&](const char* to) {
    const std::string made = d / "link";
    EXPECT_EQ(symlink(to, made.c_str()), 0);
    EXPECT_EQ(rename(made.c_str(), piece.c_str()), 0);
  };
  std::thread one([&] { spill(d / "MYFILE.001", fifo_block(1)); });
  std::thread three([&] { spill(d / "MYFILE.003", fifo_block(3)); });
  const run_result plain = run(prog, {"MYFILE.EXT"}, d.path);
  // A writer the run never read from is let go all the same, into a
  // reader held open until it is done.
  const int r1 = open((d / "MYFILE.001").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int r3 = open((d / "MYFILE.003").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  one.join();
  three.join();
  close(r1);
  close(r3);
  ASSERT_EQ(plain.status, 0);
  ASSERT_TRUE(slurp(d / "MYFILE.EXT") == want);
  unlink((d / "MYFILE.EXT").c_str());

  held_join j(d);
  const std::string& log = j.log;
  // Waiting in piece 1, past the look at piece 4, which no helper passes
  // before piece 1 ends.
  const bool waits = log_shows(log, "\"MYFILE.001\"");
  if (directory)
    mkdir((d / "dir").c_str(), 0700);
  link_to(directory ? "dir" : "nowhere");
  j.end(1);
  // The join waits in piece 3; a helper has met piece 4.
  const bool met = helper_met_piece_4(log);
  link_to("real");
  j.end(3);
  const run_result& r = j.result();
  ASSERT_TRUE(waits && met) << slurp(log);
  const std::string trace = slurp(log);
  const std::size_t first = piece_4_once_begun(trace);
  EXPECT_NE(tid_at(trace, first), tid_at(trace, 0)) << "the join itself went first:\n" << trace;
  // Gone, its open failed; a directory opens, and is let go.
  const std::string result = result_at(trace, first);
  EXPECT_EQ(result.find("-1 ENOENT") != std::string::npos, !directory) << trace;
  EXPECT_EQ(result.find("-1 "), directory ? std::string::npos : result.find("-1 ENOENT")) << trace;
  EXPECT_EQ(r.status, 0) << r.err << trace;
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err.find("talven:"), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
  // By its extents: an output this large may have an extent tree block,
  // which the file's block count includes.
  EXPECT_EQ(allocated_past_end(d / "MYFILE.EXT"), 0);
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, HelperThatCannotReadAPieceChangesNothing,
                         ::testing::ValuesIn(cannot_read_rows), by_what());

// A FIFO put in a piece's place after the look, its writer waiting for a
// reader: a helper that opened it would let the writer write into the
// void as it let go, and the join find the pipe empty. The helpers look
// by path alone; the join reads it, whole. Timed as above: the join waits
// in FIFO pieces 1 and 3 while the helpers pass piece 4.
TEST(ReadAhead, FifoPutInAPiecesPlaceIsLeftToTheJoin)
{
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  const std::string want = held_set(d), fourth = pattern(piece_name(4), 1024000);
  const std::string piece = d / "MYFILE.004";
  held_join j(d);
  const std::string& log = j.log;
  // Past the look, waiting in piece 1: piece 4 becomes a FIFO whose
  // writer waits to write what the piece held.
  const bool waits = log_shows(log, "\"MYFILE.001\"");
  // Moved aside, not removed: a freed inode could be the output's next,
  // which the join would then take for the piece its look saw.
  rename(piece.c_str(), (d / "aside").c_str());
  mkfifo(piece.c_str(), 0600);
  const pid_t writer = fork();
  if (writer == 0) {
    // Not a writer of the pipes the join waits in.
    close(j.one);
    close(j.three);
    const int fd = open(piece.c_str(), O_WRONLY);
    std::size_t put = 0;
    while (fd >= 0 && put < fourth.size()) {
      const ssize_t w = write(fd, fourth.data() + put, fourth.size() - put);
      if (w <= 0)
        break;
      put += static_cast<std::size_t>(w);
    }
    _exit(put == fourth.size() ? 0 : 1);
  }
  j.end(1);
  const bool met = helper_met_piece_4(log);
  j.end(3);
  const run_result& r = j.result();
  // A join that never read piece 4 leaves its writer waiting: it is
  // ended, and the test fails on its status, rather than waiting forever.
  int st = -1;
  for (int i = 0; i < 500 && waitpid(writer, &st, WNOHANG) == 0; ++i)
    usleep(10000);
  if (st == -1) {
    kill(writer, SIGKILL);
    waitpid(writer, &st, 0);
  }
  ASSERT_TRUE(waits && met) << slurp(log);
  const std::string trace = slurp(log);
  const std::size_t first = piece_4_once_begun(trace);
  EXPECT_NE(tid_at(trace, first), tid_at(trace, 0)) << "the join itself went first:\n" << trace;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the writer could not write it all: " << st;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
}

namespace {

struct few_descriptors_row {
  const char* what;
  const char* limit;
  std::size_t helpers;
};

const few_descriptors_row few_descriptors_rows[] = {
    {.what = "at most 12 descriptors", .limit = "12", .helpers = 0},
    {.what = "at most 16 descriptors", .limit = "16", .helpers = 0},
    {.what = "at most 24 descriptors", .limit = "24", .helpers = 0},
    {.what = "at most 1024 descriptors", .limit = "1024", .helpers = 2},
};

class FewDescriptorsStartNoHelpers : public ::testing::TestWithParam<few_descriptors_row> {};

}  // namespace

// Where descriptors are few, a helper could hold the one the join needs
// for its next piece: none start, and the join is the join without them.
TEST_P(FewDescriptorsStartNoHelpers, Row)
{
  const few_descriptors_row& row = GetParam();
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  std::string want;
  for (int k = 1; k <= 6; ++k) {
    const std::string bytes = pattern(piece_name(k), 1024000);
    spill(d / piece_name(k), bytes);
    want += bytes;
  }
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {
      "prlimit", std::string("--nofile=") + row.limit, "strace", "-f", "-o", log, "-e", "trace=clone,clone3",
      "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "clone3(") + count(trace, "clone("), row.helpers) << trace;
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, FewDescriptorsStartNoHelpers, ::testing::ValuesIn(few_descriptors_rows),
                         by_what());

namespace {

struct emptied_row {
  const char* what;
  bool helpers;  // on ext4, else on the tmpfs at /dev/shm
};

const emptied_row emptied_rows[] = {
    {.what = "ext4: read while the cut waits", .helpers = true},
    {.what = "tmpfs: nothing to bring in", .helpers = false},
};

class HelpersBeginWhileTheOutputIsEmptied : public ::testing::TestWithParam<emptied_row> {};

}  // namespace

// Where pieces can only be read, never shared, the helpers begin with the
// set known, so that an existing output's cut (which on a disk that
// discards what it frees can take as long as a floppy set's reading) does
// not hold them up; on a tmpfs none begin at all. The cut is held back a
// while here, and a helper must have opened a piece before it ends.
TEST_P(HelpersBeginWhileTheOutputIsEmptied, Row)
{
  const emptied_row& row = GetParam();
  const std::string dir = row.helpers ? ext4_dir() : "/dev/shm";
  struct statfs fs {};
  if (dir.empty() || statfs(dir.c_str(), &fs) != 0 ||
      (row.helpers ? fs.f_type != EXT4_SUPER_MAGIC : fs.f_type != TMPFS_MAGIC))
    GTEST_SKIP() << (row.helpers ? no_ext4 : "no tmpfs at /dev/shm");
  temp_dir d(dir);
  std::string want;
  for (int k = 1; k <= 6; ++k) {
    const std::string bytes = pattern(piece_name(k), 1024000);
    spill(d / piece_name(k), bytes);
    want += bytes;
  }
  spill(d / "MYFILE.EXT", pattern("old", 500000));
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f",
            "-o",     log,
            "-e",     "trace=openat,ftruncate,clone,clone3",
            "-e",     "inject=ftruncate:delay_enter=300000:when=1",
            "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
  const std::string trace = slurp(log);
  const std::string main_tid = tid_at(trace, 0);
  const std::size_t cut = trace.find("ftruncate(");
  ASSERT_NE(cut, std::string::npos) << "the output was never cut:\n" << trace;
  ASSERT_EQ(tid_at(trace, cut), main_tid) << trace;
  // Where the cut ends: its own line, or the line that resumes it.
  std::size_t cut_end = trace.find('\n', cut);
  if (trace.substr(cut, cut_end - cut).find("<unfinished ...>") != std::string::npos)
    cut_end = trace.find("<... ftruncate resumed>", cut);
  ASSERT_NE(cut_end, std::string::npos) << trace;
  bool read_meanwhile = false;
  // Begun before the cut, or while it waits: either way, not after it.
  for (std::size_t at = trace.find("\"MYFILE.00"); at != std::string::npos && at < cut_end;
       at = trace.find("\"MYFILE.00", at + 1))
    read_meanwhile = read_meanwhile || tid_at(trace, at) != main_tid;
  EXPECT_EQ(read_meanwhile, row.helpers) << trace;
  EXPECT_EQ(count(trace, "clone3(") + count(trace, "clone(") > 0, row.helpers) << trace;
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, HelpersBeginWhileTheOutputIsEmptied, ::testing::ValuesIn(emptied_rows),
                         by_what());

namespace {

struct refused_output_row {
  const char* what;
  void (*make)(const temp_dir&);
  std::string ending;  // of the transcript
};

const refused_output_row refused_output_rows[] = {
    {.what = "a second name of piece 3",
     .make =
         [](const temp_dir& d) {
           ASSERT_EQ(link((d / "MYFILE.003").c_str(), (d / "MYFILE.EXT").c_str()), 0);
         },
     .ending = "ERROR: INVALID FILE NAME\n"},
    {.what = "a directory",
     .make = [](const temp_dir& d) { mkdir((d / "MYFILE.EXT").c_str(), 0700); },
     .ending = "could not be opened.\n"},
};

class NoHelperBeginsWhereTheOutputIsRefused : public ::testing::TestWithParam<refused_output_row> {};

}  // namespace

// An output the join refuses (a piece under another name, a directory)
// ends the run before anything is read: no helper begins, and no piece
// but the first, opened to know the set, is opened but once, to ask
// whether another program writes it, and let go.
TEST_P(NoHelperBeginsWhereTheOutputIsRefused, Row)
{
  const refused_output_row& row = GetParam();
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  for (int k = 1; k <= 6; ++k)
    spill(d / piece_name(k), pattern(piece_name(k), 1024000));
  row.make(d);
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=openat,clone,clone3", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(row.ending), std::string::npos) << r.out;
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "clone3(") + count(trace, "clone("), 0u) << trace;
  for (int k = 2; k <= 6; ++k)
    EXPECT_LE(count(trace, quoted(piece_name(k))), 1u) << trace;
  EXPECT_EQ(slurp(d / "MYFILE.003"), pattern("MYFILE.003", 1024000)) << "a piece was touched";
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, NoHelperBeginsWhereTheOutputIsRefused,
                         ::testing::ValuesIn(refused_output_rows), by_what());
