// Signals in the middle of a join, and standard output that fails: the
// output holds what was joined so far, nothing else, and the exit status
// tells how the join ended.

#include "support/run.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

} // namespace

TEST(Signals, DuringAJoinTheOutputHoldsWhatWasJoined)
{
  struct {
    const char* name;
    int sig;
    const char* keys;  // typed on the terminal instead of kill
  } rows[] = {{"Ctrl-C", SIGINT, "\x03"}, {"SIGTERM", SIGTERM, nullptr}, {"SIGHUP", SIGHUP, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    temp_dir d;
    const std::string first = pattern("one", 1024000), third = pattern("three", 1024000);
    spill(d / "MYFILE.001", first);
    spill(d / "MYFILE.003", third);
    // Piece 2 is a pipe we keep open and silent: the join waits there.
    ASSERT_EQ(mkfifo((d / "MYFILE.002").c_str(), 0600), 0);
    const int writer = open((d / "MYFILE.002").c_str(), O_RDWR | O_CLOEXEC);
    pty_run p(prog, {"MYFILE.EXT"}, d.path);
    termios before{};
    tcgetattr(p.slave, &before);
    ASSERT_TRUE(blocked_in_read(p.pid));
    ASSERT_TRUE(p.shows("Reading MYFILE.002"));
    if (row.keys)
      p.type(row.keys);
    else
      kill(p.pid, row.sig);
    EXPECT_EQ(p.wait(), 128 + row.sig);
    close(writer);
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == first) << "not the prefix joined so far";
    // The space set aside for piece 3 went with the program.
    EXPECT_LE(allocated(d / "MYFILE.EXT"), 1024000 + 4096);
    termios after{};
    tcgetattr(p.slave, &after);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_TRUE(slurp(d / "MYFILE.001") == first && slurp(d / "MYFILE.003") == third);
  }
}

TEST(Stdout, FailingStandardOutputNeverStopsTheJoin)
{
  enum class out { closed, full_disk, closed_pipe };
  struct {
    const char* name;
    out kind;
  } outs[] = {{"closed", out::closed}, {"/dev/full", out::full_disk}, {"closed pipe", out::closed_pipe}};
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
      pid_t pid = fork();
      if (pid == 0) {
        if (chdir(d.path.c_str()) != 0)
          _exit(126);
        dup2(open("/dev/null", O_RDONLY), 0);
        if (o.kind == out::closed)
          close(1);
        if (o.kind == out::full_disk)
          dup2(open("/dev/full", O_WRONLY), 1);
        if (o.kind == out::closed_pipe)
          dup2(fds[1], 1);
        close(fds[1]);
        execl(prog.c_str(), prog.c_str(), "MYFILE.EXT", static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[1]);
      int ws = 0;
      waitpid(pid, &ws, 0);
      ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
      EXPECT_EQ(WEXITSTATUS(ws), complete ? 0 : 1);
      if (complete)
        EXPECT_TRUE(slurp(d / "MYFILE.EXT") == bytes) << "output not the piece";
      else
        EXPECT_FALSE(exists(d / "MYFILE.EXT"));
    }
  }
}
