// Joins one after another in one process (sequence_driver, through the
// platform alone): what one output met of its file system, the standard
// streams it rerouted, the signal hooks it armed and the helpers that read
// its pieces ahead all end with it, and the next join starts afresh.

#include "support/run.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string driver = SEQUENCE_DRIVER;

// The driver in a child of the test, its reports on a pipe as descriptor
// 3; standard output into out_to (closed where that is empty), standard
// error into err_to.
struct driven {
  pid_t pid = -1;
  int rd = -1;
  std::string said;
  int status = -1;  // exit status, or 128 + signal

  driven(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_to,
         const std::string& err_to)
  {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      const int o = out_to.empty() ? -1 : open(out_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int w = fcntl(fds[1], F_DUPFD, 10);
      if (in < 0 || e < 0 || w < 0 || (!out_to.empty() && o < 0) || chdir(cwd.c_str()) != 0)
        _exit(126);
      dup2(in, 0);
      if (o >= 0)
        dup2(o, 1);
      else
        close(1);
      dup2(e, 2);
      dup2(w, 3);
      for (int fd : {in, o, e, w, fds[0], fds[1]})
        if (fd > 3)
          close(fd);
      // As a shell starts it: no signal ignored or blocked, no core.
      for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      // LeakSanitizer cannot work under ptrace.
      if (argv[0] == "strace")
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<char*> v;
      for (const std::string& a : argv)
        v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      execvp(v[0], v.data());
      _exit(127);
    }
    close(fds[1]);
    rd = fds[0];
  }

  ~driven()
  {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (rd >= 0)
      close(rd);
  }

  driven(const driven&) = delete;
  driven& operator=(const driven&) = delete;

  // Reads the reports until a line of them is want, for up to 20 s; false
  // if the driver ended, or went on that long, without it.
  bool until(const std::string& want)
  {
    const auto has = [&] {
      return said.rfind(want + "\n", 0) == 0 || said.find("\n" + want + "\n") != std::string::npos;
    };
    for (int waited = 0; !has() && waited < 20000;) {
      pollfd p{rd, POLLIN, 0};
      const int r = poll(&p, 1, 100);
      if (r == 0) {
        waited += 100;
        continue;
      }
      char buf[256];
      const ssize_t n = r > 0 ? read(rd, buf, sizeof buf) : -1;
      if (n <= 0 && !(n < 0 && errno == EINTR))
        break;
      if (n > 0)
        said.append(buf, static_cast<std::size_t>(n));
    }
    return has();
  }

  // The rest of the reports, and how the driver ended.
  int wait()
  {
    char buf[256];
    for (ssize_t n; (n = read(rd, buf, sizeof buf)) != 0;)
      if (n > 0)
        said.append(buf, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    int ws = 0;
    waitpid(pid, &ws, 0);
    pid = -1;
    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return status;
  }
};

std::vector<std::string> with_driver(const std::vector<std::string>& steps)
{
  std::vector<std::string> argv = {driver};
  argv.insert(argv.end(), steps.begin(), steps.end());
  return argv;
}

// The driver under strace, every thread, the descriptors' files named.
std::vector<std::string> traced(const std::string& log, const std::string& calls, const std::string& inject,
                                const std::vector<std::string>& steps)
{
  std::vector<std::string> argv = {"strace", "-f", "-y", "-o", log, "-e", "trace=" + calls};
  if (!inject.empty())
    argv.insert(argv.end(), {"-e", "inject=" + inject});
  argv.push_back("--");
  const std::vector<std::string> rest = with_driver(steps);
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// The lines of a trace that hold every one of the words.
std::size_t lines_with(const std::string& trace, const std::vector<std::string>& words)
{
  std::size_t n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& w : words)
      all = all && line.find(w) != std::string::npos;
    n += all;
  }
  return n;
}

bool on(const std::string& dir, long magic)
{
  struct statfs s;
  return statfs(dir.c_str(), &s) == 0 && static_cast<long>(s.f_type) == magic;
}

bool can_loop_mount()
{
  return !package_build() && geteuid() == 0 && have("losetup") && access("/dev/loop-control", F_OK) == 0;
}

constexpr std::size_t piece = 65536;  // whole blocks of any file system here

// Two pieces in dir, and what they join into.
std::string two_pieces(const std::string& dir)
{
  const std::string one = pattern("P.001", piece), two = pattern("P.002", piece);
  spill(dir + "/P.001", one);
  spill(dir + "/P.002", two);
  return one + two;
}

// ---- the copy: what one output met, the next meets again ----

enum class where { tmp, memory, reflink };

struct copies_row {
  const char* name;
  where fs;
  std::string inject;        // strace's, over both joins
  std::string call;          // the call counted, as strace names it
  std::size_t first;         // its calls on the first output
  std::size_t second_least;  // ... on the second, at least
  long long reserved = -1;   // the second output's one reservation, in bytes; -1: not looked at
};

void PrintTo(const copies_row& row, std::ostream* os) { *os << row.name; }

class Copies : public ::testing::TestWithParam<copies_row> {};

TEST_P(Copies, TheSecondOutputTriesEveryWayAgain)
{
  const copies_row& row = GetParam();
  if (!have("strace"))
    GTEST_SKIP() << "needs strace";
  std::unique_ptr<temp_dir> scratch;
  std::unique_ptr<loop_fs> image;
  std::string dir;
  if (row.fs == where::tmp) {
    scratch = std::make_unique<temp_dir>();
    dir = scratch->path;
  } else if (row.fs == where::memory) {
    if (access("/dev/shm", W_OK) != 0 || !on("/dev/shm", TMPFS_MAGIC))
      GTEST_SKIP() << "needs a writable tmpfs at /dev/shm, where the kernel copies";
    scratch = std::make_unique<temp_dir>("/dev/shm");
    dir = scratch->path;
  } else {
    if (!can_loop_mount() || !have("mkfs.xfs"))
      GTEST_SKIP() << "needs root, loop devices and mkfs.xfs for a file system that shares blocks";
    image = std::make_unique<loop_fs>("mkfs.xfs -q -m reflink=1", 400);
    if (!image->up)
      GTEST_SKIP() << "an XFS image with reflink could not be made and mounted here";
    dir = image->mnt;
  }
  const std::string want = two_pieces(dir);
  const temp_dir logs;
  const std::string log = logs / "trace";
  driven d(traced(log, "ioctl,copy_file_range,fallocate", row.inject,
                  {"join:A.OUT,P.001,P.002", "join:B.OUT,P.001,P.002"}),
           dir, logs / "out", logs / "err");
  ASSERT_EQ(d.wait(), 0) << slurp(logs / "err");
  EXPECT_TRUE(slurp(dir + "/A.OUT") == want) << "the first join's bytes differ";
  EXPECT_TRUE(slurp(dir + "/B.OUT") == want) << "the second join's bytes differ";
  const std::string trace = slurp(log);
  EXPECT_EQ(lines_with(trace, {row.call, "/.A.OUT.talven>"}), row.first) << trace;
  EXPECT_GE(lines_with(trace, {row.call, "/.B.OUT.talven>"}), row.second_least) << trace;
  if (row.reserved >= 0) {
    EXPECT_EQ(lines_with(trace, {"fallocate(", "/.B.OUT.talven>"}), 1u) << trace;
    EXPECT_EQ(
        lines_with(trace, {"fallocate(", "/.B.OUT.talven>", ", 0, " + std::to_string(row.reserved) + ")"}),
        1u)
        << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequence, Copies,
                         ::testing::Values(
                             // Any file system: the refusal is strace's, or the kernel's own.
                             copies_row{.name = "ClonesRefusedToTheFirst",
                                        .fs = where::tmp,
                                        .inject = "ioctl:error=EOPNOTSUPP:when=1",
                                        .call = "FICLONERANGE",
                                        .first = 1,
                                        .second_least = 1},
                             copies_row{.name = "KernelCopyRefusedToTheFirst",
                                        .fs = where::memory,
                                        .inject = "copy_file_range:error=EXDEV:when=1",
                                        .call = "copy_file_range(",
                                        .first = 1,
                                        .second_least = 1},
                             // The first shared every block; the second, refused at once, sets
                             // the whole set aside in one, as a first output would.
                             copies_row{.name = "ASecondOutputRefusedReservesTheWholeSet",
                                        .fs = where::reflink,
                                        .inject = "ioctl:error=EOPNOTSUPP:when=3",
                                        .call = "FICLONERANGE",
                                        .first = 2,
                                        .second_least = 1,
                                        .reserved = 2 * piece}),
                         [](const auto& named) { return std::string(named.param.name); });

// ---- the console: streams put back, and each run's own record ----

struct console_row {
  const char* name;
  std::string stdout_to;  // "file", "full" (/dev/full) or "closed"
  std::vector<std::string> steps;
  std::string out, err;  // what reached standard output and error
  std::string report;
};

// A run that routes, unroutes, and routes the same way again, with text
// held for standard output when the streams are put back.
std::vector<std::string> twice(const std::string& route)
{
  return {"console",   route,      "say:one", "unroute",  "say:two", "flush", route,
          "say:three", "err:four", "unroute", "say:five", "err:six", "done"};
}

void PrintTo(const console_row& row, std::ostream* os) { *os << row.name; }

class Console : public ::testing::TestWithParam<console_row> {};

TEST_P(Console, TheStreamsGoBackAndEachRunKeepsItsOwnRecord)
{
  const console_row& row = GetParam();
  const temp_dir d;
  const std::string out = row.stdout_to == "file" ? d / "out" : row.stdout_to == "full" ? "/dev/full" : "";
  std::vector<std::string> steps = {"report:3"};
  steps.insert(steps.end(), row.steps.begin(), row.steps.end());
  driven run(with_driver(steps), d.path, out, d / "err");
  ASSERT_EQ(run.wait(), 0) << slurp(d / "err");
  if (row.stdout_to == "file") {
    EXPECT_EQ(slurp(d / "out"), row.out);
  }
  EXPECT_EQ(slurp(d / "err"), row.err);
  EXPECT_EQ(run.said, row.report);
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Console,
    ::testing::Values(console_row{.name = "StandardOutputRouted",
                                  .stdout_to = "file",
                                  .steps = twice("route:0:1"),
                                  .out = "two\nfive\n",
                                  .err = "one\nthree\nfour\nsix\n",
                                  .report = "ok\n"},
                      console_row{.name = "StandardErrorRouted",
                                  .stdout_to = "file",
                                  .steps = twice("route:1:0"),
                                  .out = "one\ntwo\nthree\nfour\nfive\n",
                                  .err = "six\n",
                                  .report = "ok\n"},
                      console_row{.name = "BothRouted",
                                  .stdout_to = "file",
                                  .steps = twice("route:0:0"),
                                  .out = "two\nfive\n",
                                  .err = "six\n",
                                  .report = "ok\n"},
                      console_row{.name = "NeitherRouted",
                                  .stdout_to = "file",
                                  .steps = twice("route:1:1"),
                                  .out = "one\ntwo\nthree\nfive\n",
                                  .err = "four\nsix\n",
                                  .report = "ok\n"},
                      console_row{.name = "PutBackWithNothingRouted",
                                  .stdout_to = "file",
                                  .steps = {"console", "unroute", "say:one", "err:two", "unroute", "done"},
                                  .out = "one\n",
                                  .err = "two\n",
                                  .report = "ok\n"},
                      // The first run's messages are lost on a full disk; the second's,
                      // routed to standard error, are not.
                      console_row{
                          .name = "ALostRunAndAWholeOne",
                          .stdout_to = "full",
                          .steps = {"console", "say:one", "done", "route:0:1", "say:two", "done", "unroute"},
                          .out = "",
                          .err = "two\n",
                          .report = "lost: No space left on device\nok\n"},
                      console_row{.name = "StandardOutputClosedFromTheStart",
                                  .stdout_to = "closed",
                                  .steps = {"console", "say:one", "done", "say:two", "done"},
                                  .out = "",
                                  .err = "",
                                  .report = "lost: Bad file descriptor\nlost: Bad file descriptor\n"}),
    [](const auto& named) { return std::string(named.param.name); });

// ---- the fatal-signal hooks: a join's go with its output ----

struct hooks_row {
  const char* name;
  std::vector<std::string> steps;  // after the marker's; "ready" ends them where a signal is sent
  int status;                      // how the driver ends
  std::string marker;              // what the numbered hooks wrote, the last added first
  bool cut = false;                // B.OUT's temporary, open with its reservation, is removed
  std::string out{};               // standard output, where it is looked at
};

void PrintTo(const hooks_row& row, std::ostream* os) { *os << row.name; }

class Hooks : public ::testing::TestWithParam<hooks_row> {};

TEST_P(Hooks, AJoinsHooksEndWithItsOutput)
{
  const hooks_row& row = GetParam();
  // The reservation and the pipe, whose hooks these are, are made on ext4.
  const std::string& base = ext4_dir();
  if (base.empty())
    GTEST_SKIP() << no_ext4;
  const temp_dir d(base);
  two_pieces(d.path);
  std::vector<std::string> steps = {"report:3", "marker:" + d / "marker"};
  steps.insert(steps.end(), row.steps.begin(), row.steps.end());
  driven run(with_driver(steps), d.path, d / "out", d / "err");
  if (row.steps.back() == "ready") {
    ASSERT_TRUE(run.until("ready")) << run.said << slurp(d / "err");
    if (row.cut) {
      EXPECT_GT(allocated_past_end(d / ".B.OUT.talven"), 0) << "no reservation held";
    }
    kill(run.pid, SIGTERM);
  }
  EXPECT_EQ(run.wait(), row.status) << slurp(d / "err");
  EXPECT_EQ(slurp(d / "marker"), row.marker);
  if (row.cut) {
    EXPECT_FALSE(exists(d / ".B.OUT.talven")) << "the unfinished output was left";
    EXPECT_FALSE(exists(d / "B.OUT"));
  }
  if (!row.out.empty()) {
    EXPECT_EQ(slurp(d / "out"), row.out);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, Hooks,
    ::testing::Values(
        // The pipe's and the temporary's hooks take two of the eight: a
        // temporary's reservation goes with it, and needs none.
        hooks_row{.name = "WhileAJoinRunsItsHooksHoldSlots",
                  .steps = {"begin:B.OUT,P.001,P.002", "hooks:7"},
                  .status = 128 + SIGABRT,
                  .marker = "6\n5\n4\n3\n2\n1\n"},
        hooks_row{.name = "AfterTwoJoinsEverySlotIsFree",
                  .steps = {"join:A.OUT,P.001,P.002", "join:B.OUT,P.001,P.002", "hooks:8", "ready"},
                  .status = 128 + SIGTERM,
                  .marker = "8\n7\n6\n5\n4\n3\n2\n1\n"},
        hooks_row{.name = "TheNextJoinArmsThemAgain",
                  .steps = {"hooks:1", "join:A.OUT,P.001,P.002", "begin:B.OUT,P.001,P.002", "ready"},
                  .status = 128 + SIGTERM,
                  .marker = "1\n",
                  .cut = true},
        hooks_row{.name = "TheProcesssHooksStay",
                  .steps = {"console", "hooks:2", "join:A.OUT,P.001,P.002", "say:held", "ready"},
                  .status = 128 + SIGTERM,
                  .marker = "2\n1\n",
                  .out = "held\n"},
        hooks_row{.name = "ADroppedHookIsNotRun",
                  .steps = {"hooks:3", "join:A.OUT,P.001,P.002", "drop:2", "ready"},
                  .status = 128 + SIGTERM,
                  .marker = "3\n1\n"}),
    [](const auto& named) { return std::string(named.param.name); });

// ---- reading ahead: one set at a time ----

struct ahead_row {
  const char* name;
  std::vector<std::string> steps;
  std::string report;
  std::vector<std::string> opened{};  // pieces a helper opened
  std::vector<std::string> never{};   // pieces no helper opened
};

void PrintTo(const ahead_row& row, std::ostream* os) { *os << row.name; }

class ReadAhead : public ::testing::TestWithParam<ahead_row> {};

TEST_P(ReadAhead, TheHelpersServeOneSet)
{
  const ahead_row& row = GetParam();
  if (!have("strace"))
    GTEST_SKIP() << "needs strace";
  // On ext4 the helpers start with the set, before any copy.
  const std::string& base = ext4_dir();
  if (base.empty())
    GTEST_SKIP() << no_ext4;
  const temp_dir d(base);
  // A's third piece lies past the window of a copy that never moves: a
  // helper waits for it until the set is over.
  spill(d / "A.001", pattern("A.001", 1 << 20));
  spill(d / "A.002", "");
  ASSERT_EQ(truncate((d / "A.002").c_str(), 80 << 20), 0);
  spill(d / "A.003", pattern("A.003", 1 << 20));
  spill(d / "B.001", pattern("B.001", 1 << 20));
  spill(d / "B.002", pattern("B.002", 4 << 20));
  spill(d / "B.003", pattern("B.003", 1 << 20));
  const std::string log = d / "trace";
  std::vector<std::string> steps = {"report:3"};
  steps.insert(steps.end(), row.steps.begin(), row.steps.end());
  driven run(traced(log, "openat", "", steps), d.path, d / "out", d / "err");
  EXPECT_EQ(run.wait(), 0) << slurp(d / "err");
  EXPECT_EQ(run.said, row.report);
  const std::string trace = slurp(log);
  for (const std::string& p : row.opened)
    EXPECT_GE(lines_with(trace, {"\"" + p + "\"", "O_PATH"}), 1u) << p << "\n" << trace;
  for (const std::string& p : row.never)
    EXPECT_EQ(lines_with(trace, {"\"" + p + "\"", "O_PATH"}), 0u) << p << "\n" << trace;
}

INSTANTIATE_TEST_SUITE_P(
    Sequence, ReadAhead,
    ::testing::Values(ahead_row{.name = "TheOutputsCloseEndsTheHelpers",
                                .steps = {"create:A.OUT", "ahead:A.001,A.002,A.003", "threads", "close",
                                          "threads"},
                                .report = "threads 2\nthreads 0\n",
                                .never = {"A.003"}},
                      // The copy stands at B's third piece: A's waiting helper, had it
                      // stayed, would take that for its own set's.
                      ahead_row{.name = "ASecondSetReplacesTheFirst",
                                .steps = {"create:A.OUT", "ahead:A.001,A.002,A.003",
                                          "ahead:B.001,B.002,B.003", "settle", "at:3:0", "close", "threads"},
                                .report = "settled 0\nthreads 0\n",
                                .opened = {"B.001", "B.002", "B.003"},
                                .never = {"A.003"}},
                      ahead_row{.name = "TheSetAfterACloseIsReadAhead",
                                .steps = {"create:A.OUT", "ahead:A.001,A.002,A.003", "close", "create:B.OUT",
                                          "ahead:B.001,B.002,B.003", "settle", "close"},
                                .report = "settled 0\n",
                                .opened = {"B.001", "B.002", "B.003"},
                                .never = {"A.003"}}),
    [](const auto& named) { return std::string(named.param.name); });

}  // namespace
