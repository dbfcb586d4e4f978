// Signals in the middle of a join, and standard output that fails: the
// output holds what was joined so far, nothing else, and the exit status
// tells how the join ended.

#include "support/run.h"
#include "support/sanitized.h"
#include "support/strace.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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

} // namespace

namespace {

// A join that waits in piece 2, a pipe we keep open and silent; piece 3
// has had its space reserved.
struct waiting_join {
  temp_dir d;
  std::string first = pattern("one", 1024000), second = pattern("two", 10240),
              third = pattern("three", 1024000);
  int writer = -1;
  waiting_join()
  {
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
    if (reserves_here(d.path)) {
      EXPECT_GT(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT"))
          << "no reservation to give back";
    }
  }
  // The output as the program leaves it, having been stopped in piece 2.
  void check_stopped_output()
  {
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == first) << "not the prefix joined so far";
    // The space set aside for piece 3 went with the program.
    EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT"));
    EXPECT_TRUE(slurp(d / "MYFILE.001") == first && slurp(d / "MYFILE.003") == third);
  }
};

} // namespace

TEST(Signals, DuringAJoinTheOutputHoldsWhatWasJoined)
{
  struct {
    const char* name;
    int sig;
    const char* keys;  // typed on the terminal instead of kill
  } rows[] = {
      {"Ctrl-C", SIGINT, "\x03"},   {"Ctrl-\\", SIGQUIT, "\x1c"}, {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},  {"SIGUSR1", SIGUSR1, nullptr},  {"SIGUSR2", SIGUSR2, nullptr},
      {"SIGALRM", SIGALRM, nullptr}, {"SIGVTALRM", SIGVTALRM, nullptr},
      {"SIGPROF", SIGPROF, nullptr}, {"SIGXCPU", SIGXCPU, nullptr},  {"SIGPWR", SIGPWR, nullptr},
      {"SIGPOLL", SIGPOLL, nullptr}, {"SIGSTKFLT", SIGSTKFLT, nullptr},
      {"SIGRTMIN", SIGRTMIN, nullptr}, {"SIGRTMAX", SIGRTMAX, nullptr},
      // The faults, sent by another process: the default action (a core
      // dump, none written here) still comes after the reservation went.
      {"SIGABRT", SIGABRT, nullptr}, {"SIGSEGV", SIGSEGV, nullptr}, {"SIGBUS", SIGBUS, nullptr},
      {"SIGFPE", SIGFPE, nullptr},   {"SIGILL", SIGILL, nullptr},   {"SIGTRAP", SIGTRAP, nullptr},
      {"SIGSYS", SIGSYS, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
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
}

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

} // namespace

// Redirected, the messages wait in a buffer for a whole block; a signal
// that ends the join writes out what it holds, not once more what went.
TEST(Signals, RedirectedLogHoldsEverythingPrintedBeforeTheSignal)
{
  struct {
    const char* name;
    int whole;  // whole pieces before the one the join waits in
    int sig;
  } rows[] = {
      {"SIGTERM, less than a block", 1, SIGTERM},
      {"SIGTERM, after blocks went out", 20, SIGTERM},
      {"SIGINT", 3, SIGINT},
      {"SIGHUP", 12, SIGHUP},
      {"SIGSEGV, sent", 12, SIGSEGV},
      {"SIGABRT, sent", 12, SIGABRT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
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
    // What went out in whole blocks: the buffer holds the rest.
    const std::string want = log_up_to(row.whole);
    EXPECT_EQ(slurp(log), want.substr(0, want.size() / 512 * 512));
    kill(pid, row.sig);
    int ws = 0;
    waitpid(pid, &ws, 0);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == row.sig) << "status " << ws;
    EXPECT_EQ(slurp(log), want);
  }
}

// A signal that comes while a block is being written: the block is in
// the log once, whether its write was done or had not begun.
TEST(Signals, SignalAtTheLogsOwnWriteLosesNothingAndRepeatsNothing)
{
  temp_dir d;
  constexpr int pieces = 30;
  for (int k = 1; k <= pieces; ++k)
    spill(d / piece_name(k), pattern(piece_name(k), 10240));
  spill(d / piece_name(pieces + 1), "end");
  const std::string log = d / "log";
  run_opts o;
  o.stdout_to = log;
  const run_result whole = run(prog, {"MYFILE.EXT"}, d.path, o);
  ASSERT_EQ(whole.status, 0);
  const std::string full = slurp(log);
  ASSERT_GT(full.size(), 3u * 512) << "too short a log for the test";
  struct {
    const char* name;
    std::string inject;
    std::size_t kept;  // bytes of the full log the log holds
  } rows[] = {
      {"after the first block's write", "write:signal=SIGTERM:when=1", 512},
      {"after the second block's write", "write:signal=SIGTERM:when=2", 1024},
      {"before the first block's write", "write:error=EINTR:signal=SIGTERM:when=1", 512},
      {"before the second block's write", "write:error=EINTR:signal=SIGTERM:when=2", 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    unlink((d / "MYFILE.EXT").c_str());
    // Only the writes of the log: its path is what standard output names.
    o.wrap = {"strace", "-f", "-o", "/dev/null", "-P", log, "-e", "inject=" + row.inject, "--"};
    const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(slurp(log), full.substr(0, row.kept));
  }
}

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
  o.wrap = {"timeout", "-s", "KILL", "20", "strace", "-f", "-o", "/dev/null",
            "-e", "inject=poll:signal=SIGTERM:when=1", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  close(filler);
  close(reader);
  EXPECT_EQ(r.status, 128 + SIGTERM) << "not ended by the signal (137: it hung)";
  ASSERT_TRUE(exists(d / "MYFILE.EXT"));
  EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT"))
      << "allocated past the end";
}

// nohup, or a background job of a shell without job control, starts the
// program with these ignored: they must not end it.
TEST(Signals, IgnoredAtStartStayIgnored)
{
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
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
      const std::string kids = slurp("/proc/" + std::to_string(pid) + "/task/" +
                                     std::to_string(pid) + "/children");
      if (!kids.empty())
        talven = std::stoi(kids);
      else
        usleep(10000);
    }
    ASSERT_GT(talven, 0);
    ASSERT_TRUE(blocked_in_read(talven));
    kill(talven, sig);
    usleep(100000);
    j.end_piece();
    int ws = 0;
    waitpid(pid, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "ended by the ignored signal";
    EXPECT_TRUE(slurp(j.d / "MYFILE.EXT") == j.first + j.second + j.third);
  }
}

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
  EXPECT_EQ(slurp(dir + "/MYFILE.EXT").size(), 1u << 20);
  EXPECT_LE(allocated(dir + "/MYFILE.EXT"), size_in_blocks(dir + "/MYFILE.EXT"));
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
  o.wrap = {"strace", "-f", "-y", "-o", log, "-e", "trace=lseek,ftruncate,close,exit_group",
            "-e", "inject=ftruncate:error=EIO:when=2",
            "-e", "inject=exit_group:error=ENOSYS:signal=SIGTERM", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string trace = slurp(log);
  const std::size_t at = trace.find("MYFILE.EXT>) = 0");
  ASSERT_NE(at, std::string::npos) << "the output's close was not traced:\n" << trace;
  const std::size_t open_paren = trace.rfind('(', at);
  const std::string fd = trace.substr(open_paren + 1, trace.find('<', open_paren) - open_paren - 1);
  const std::string after = trace.substr(at);
  EXPECT_NE(after.find("SIGTERM"), std::string::npos) << "no signal after the close:\n" << trace;
  for (const char* call : {"lseek(", "ftruncate("})
    for (const char* next : {",", "<"})
      EXPECT_EQ(after.find(call + fd + next), std::string::npos) << trace;
}

// The cause on standard error is the failed call's own, whatever the
// program does between the call and the message: here every allocation
// leaves errno changed, as any library call may, and the names are longer
// than a short string holds in place, so that keeping a copy of one
// allocates. Each call fails by itself; the set has no whole block, so
// every read and write is the join's own, not the platform's copy.
TEST(Robust, TheCauseToldIsTheFailedCallsOwn)
{
#ifndef ERRNO_ALLOCATOR
  GTEST_SKIP() << "no allocator to preload beside a sanitizer's runtime";
#else
  const std::string sub = "a-directory-with-a-long-name";
  const std::string out = sub + "/MYFILE.EXT", second = sub + "/MYFILE.002";
  struct {
    const char* what;
    std::string on;  // the file the call is on, as the program names it
    const char* call;
    int error;
    int when;  // the call's count on that file
  } rows[] = {
      {"a piece that cannot be opened", second, "openat", EACCES, 1},
      {"an output that cannot be created", out, "openat", EACCES, 1},
      {"an output that cannot be cut", out, "ftruncate", EIO, 1},
      {"a read of the piece that fails", second, "pread64", EIO, 1},
      {"the short block's write that fails", out, "write", EIO, 1},
      {"the output's close that fails", out, "close", EIO, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir d;
    ASSERT_EQ(mkdir((d / sub).c_str(), 0700), 0);
    // A set cut at 5000 bytes: the first piece ends in its short block.
    spill(d / (sub + "/MYFILE.001"), pattern("one", 5000));
    spill(d / second, pattern("two", 100));
    run_opts o;
    const std::string error = row.error == EACCES ? "EACCES" : "EIO";
    o.wrap = {"strace", "-f", "-o", "/dev/null", "-E", std::string("LD_PRELOAD=") + ERRNO_ALLOCATOR,
              // By the name the program opens it by, and by the one a
              // descriptor of it shows.
              "-P", row.on, "-P", d / row.on, "-e", std::string("trace=") + row.call,
              "-e", std::string("inject=") + row.call + ":error=" + error + ":when=" +
                  std::to_string(row.when), "--"};
    const run_result r = run(prog, {out}, d.path, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // strace may say first how it resolved the path: the program's line is last.
    const std::string line = "talven: " + row.on + ": " + std::strerror(row.error) + "\n";
    EXPECT_TRUE(r.err.size() >= line.size() && r.err.compare(r.err.size() - line.size(), line.size(), line) == 0)
        << "standard error:\n" << r.err << "wanted it to end in:\n" << line;
  }
#endif
}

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
  EXPECT_TRUE(r.out.size() >= done.size() && r.out.compare(r.out.size() - done.size(), done.size(), done) == 0)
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
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=fallocate", "-e",
            "inject=fallocate:signal=SIGTERM:when=1", "--"};
  const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "FALLOC_FL_KEEP_SIZE, 0, 410100) = 0"), 1u) << "nothing was reserved:\n"
                                                                     << trace;
  EXPECT_NE(trace.find("SIGTERM"), std::string::npos) << "no signal:\n" << trace;
  EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT"))
      << "the reservation outlived the program";
}

// The join goes on to its end whatever becomes of its messages; lost
// messages make the status 1, with the cause on standard error. A closed
// standard output is /dev/null: nothing there to lose.
TEST(Stdout, FailingStandardOutputNeverStopsTheJoin)
{
  enum class out { closed, full_disk, closed_pipe };
  struct {
    const char* name;
    out kind;
    const char* err;  // on standard error, after any other line
  } outs[] = {{"closed", out::closed, "talven: write error: Bad file descriptor\n"},
              {"/dev/full", out::full_disk, "talven: write error: No space left on device\n"},
              {"closed pipe", out::closed_pipe, "talven: write error: Broken pipe\n"}};
  for (const auto& o : outs) {
    // A join that completes, and one that ends in an error.
    for (bool complete : {true, false}) {
      SCOPED_TRACE(std::string(o.name) + (complete ? ", completed" : ", error"));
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
  }
}

// A failed write of the program's own messages ends the run with status
// 1 and the first write's cause, once the join is over: the joined file
// is whole all the same. Written in full, the same run is status 0.
TEST(Stdout, ItsOwnMessagesCount)
{
  const std::string full = "talven: write error: No space left on device\n";
  const std::string eio = "talven: write error: Input/output error\n";
  struct {
    const char* name;
    std::vector<std::string> args;
    int pieces;          // whole pieces of the set, then a short one
    bool to_dev_full;    // else into a log file
    std::string inject;  // on the log's writes
    int status;
    std::string err;
    std::size_t lost = 0;  // bytes from the log's start that never reached it
  } rows[] = {
      {"--version, written", {"--version"}, 0, false, "", 0, ""},
      {"--version > /dev/full", {"--version"}, 0, true, "", 1, full},
      {"help screen > /dev/full", {}, 0, true, "", 1, full},
      {"join, written", {"MYFILE.EXT"}, 20, false, "", 0, ""},
      {"join > /dev/full", {"MYFILE.EXT"}, 20, true, "", 1, full},
      {"join, the only write fails", {"MYFILE.EXT"}, 2, false, "write:error=EIO:when=1", 1, eio,
       std::string::npos},
      {"join, the first block lost", {"MYFILE.EXT"}, 20, false, "write:error=EIO:when=1", 1, eio,
       512},
      // Then every other write fails for want of room: the first one's cause.
      {"join > /dev/full, the first write failing otherwise", {"MYFILE.EXT"}, 20, true,
       "write:error=EIO:when=1", 1, eio},
      {"join, interrupted writes are no failure", {"MYFILE.EXT"}, 20, false,
       "write:error=EINTR:when=1..3", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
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
    ASSERT_EQ(run(prog, row.args, d.path, o).status, 0);
    const std::string written = slurp(log);
    unlink((d / "MYFILE.EXT").c_str());

    o.stdout_to = row.to_dev_full ? "/dev/full" : log;
    if (!row.inject.empty())
      o.wrap = {"strace", "-f", "-o", "/dev/null", "-P", o.stdout_to, "-e", "inject=" + row.inject,
                "--"};
    const run_result r = run(prog, row.args, d.path, o);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, row.err);
    if (row.pieces > 0) {
      EXPECT_TRUE(slurp(d / "MYFILE.EXT") == bytes) << "the joined file is not whole";
    }
    if (row.to_dev_full)
      continue;
    const std::string got = slurp(log);
    if (row.lost == std::string::npos) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_TRUE(got == written.substr(row.lost)) << got;
    }
  }
}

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

} // namespace

// Out of the page cache, so that a helper has it to read.
void evict(const std::string& path)
{
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// A signal while helpers read ahead: they take none of it, and the join
// ends as it does without them, its output what was joined, nothing held
// past it.
TEST(ReadAhead, SignalEndsHelpersAndJoinAlike)
{
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  const std::string first = pattern("one", 1024000);
  spill(d / "MYFILE.001", first);
  // Piece 2 a silent pipe; after it more than the helpers' window, so
  // that they still wait when the signal comes.
  mkfifo((d / "MYFILE.002").c_str(), 0600);
  const std::string other = pattern("other", 1024000);
  for (int k = 3; k <= 72; ++k)
    spill(d / piece_name(k), other);
  for (int sig : {SIGTERM, SIGINT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    unlink((d / "MYFILE.EXT").c_str());
    for (int k = 3; k <= 72; ++k)
      evict(d / piece_name(k));
    const int writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
    pty_run p(prog, {"MYFILE.EXT"}, d.path);
    ASSERT_TRUE(blocked_in_read(p.pid));
    ASSERT_TRUE(p.shows("Reading MYFILE.002"));
    const helpers_seen h = helpers_of(p.pid);
    EXPECT_EQ(h.count, 2) << "no helpers to end: the test shows nothing";
    EXPECT_TRUE(h.all_blocked) << "a helper could take the signal";
    // By its extents, before and after: with small blocks, the output may
    // hold an extent tree block, which its block count includes.
    if (reserves_here(d.path)) {
      EXPECT_GT(allocated_past_end(d / "MYFILE.EXT"), 0) << "no reservation to give back";
    }
    kill(p.pid, sig);
    EXPECT_EQ(p.wait(), 128 + sig);
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == first) << "not the prefix joined so far";
    EXPECT_EQ(allocated_past_end(d / "MYFILE.EXT"), 0) << "allocated past the end";
    close(writer);
  }
}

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

} // namespace

// A piece a helper cannot read ahead (gone, or a directory in its place)
// that is back when the join's turn comes: the same join, byte for byte,
// message for message. The join waits in pipes before and after the
// piece that lets the helpers go on to piece 4, so that piece 4 is away
// while they pass it and back before the join gets there. Piece 4 is
// reached through a link, turned away and back: the piece itself is never
// touched, so the join finds it as its look did (a piece renamed away and
// back has changed, by its change time).
TEST(ReadAhead, HelperThatCannotReadAPieceChangesNothing)
{
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory in its place" : "gone");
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
    // Waiting in piece 1, past the look at piece 4.
    const bool waits = log_shows(log, "\"MYFILE.001\"");
    usleep(100000);
    if (directory)
      mkdir((d / "dir").c_str(), 0700);
    link_to(directory ? "dir" : "nowhere");
    j.end(1);
    // The join waits in piece 3; a helper has met piece 4.
    const bool met = log_shows(log, "\"MYFILE.004\"");
    usleep(100000);
    link_to("real");
    j.end(3);
    const run_result& r = j.result();
    ASSERT_TRUE(waits && met) << slurp(log);
    const std::string trace = slurp(log);
    const std::size_t first = trace.find("\"MYFILE.004\"");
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
}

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
  usleep(100000);
  unlink(piece.c_str());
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
  const bool met = log_shows(log, "\"MYFILE.004\"");
  usleep(100000);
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
  const std::size_t first = trace.find("\"MYFILE.004\"");
  EXPECT_NE(tid_at(trace, first), tid_at(trace, 0)) << "the join itself went first:\n" << trace;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the writer could not write it all: " << st;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
}

// Where descriptors are few, a helper could hold the one the join needs
// for its next piece: none start, and the join is the join without them.
TEST(ReadAhead, FewDescriptorsStartNoHelpers)
{
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  std::string want;
  for (int k = 1; k <= 6; ++k) {
    const std::string bytes = pattern(piece_name(k), 1024000);
    spill(d / piece_name(k), bytes);
    want += bytes;
  }
  struct {
    const char* limit;
    std::size_t helpers;
  } rows[] = {{"12", 0}, {"16", 0}, {"24", 0}, {"1024", 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("at most ") + row.limit + " descriptors");
    unlink((d / "MYFILE.EXT").c_str());
    const std::string log = d / "trace";
    run_opts o;
    o.wrap = {"prlimit", std::string("--nofile=") + row.limit, "strace", "-f", "-o", log,
              "-e", "trace=clone,clone3", "--"};
    const run_result r = run(prog, {"MYFILE.EXT"}, d.path, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
    const std::string trace = slurp(log);
    EXPECT_EQ(count(trace, "clone3(") + count(trace, "clone("), row.helpers) << trace;
  }
}

// Where pieces can only be read, never shared, the helpers begin with the
// set known, so that an existing output's cut (which on a disk that
// discards what it frees can take as long as a floppy set's reading) does
// not hold them up; on a tmpfs none begin at all. The cut is held back a
// while here, and a helper must have opened a piece before it ends.
TEST(ReadAhead, HelpersBeginWhileTheOutputIsEmptied)
{
  struct {
    const char* what;
    std::string dir;
    bool helpers;
  } rows[] = {
      {.what = "ext4: read while the cut waits", .dir = ext4_dir(), .helpers = true},
      {.what = "tmpfs: nothing to bring in", .dir = "/dev/shm", .helpers = false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    struct statfs fs {};
    if (row.dir.empty() || statfs(row.dir.c_str(), &fs) != 0 ||
        (row.helpers ? fs.f_type != EXT4_SUPER_MAGIC : fs.f_type != TMPFS_MAGIC)) {
      std::cout << "skipped: no such file system here\n";
      continue;
    }
    temp_dir d(row.dir);
    std::string want;
    for (int k = 1; k <= 6; ++k) {
      const std::string bytes = pattern(piece_name(k), 1024000);
      spill(d / piece_name(k), bytes);
      want += bytes;
    }
    spill(d / "MYFILE.EXT", pattern("old", 500000));
    const std::string log = d / "trace";
    run_opts o;
    o.wrap = {"strace", "-f", "-o", log, "-e", "trace=openat,ftruncate,clone,clone3",
              "-e", "inject=ftruncate:delay_enter=300000:when=1", "--"};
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
}

// An output the join refuses (a piece under another name, a directory)
// ends the run before anything is read: no helper begins, and no piece
// but the first, opened to know the set, is opened at all.
TEST(ReadAhead, NoHelperBeginsWhereTheOutputIsRefused)
{
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  struct {
    const char* what;
    void (*make)(const temp_dir&);
    std::string ending;  // of the transcript
  } rows[] = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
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
      EXPECT_EQ(count(trace, quoted(piece_name(k))), 0u) << trace;
    EXPECT_EQ(slurp(d / "MYFILE.003"), pattern("MYFILE.003", 1024000)) << "a piece was touched";
  }
}
