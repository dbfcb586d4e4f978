// Standard output as the user meets it: on a terminal every message shows
// at once; redirected, it goes out in blocks.

#include "support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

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
  void feed_and_close()
  {
    const std::string tail(100, 't');
    EXPECT_EQ(write(writer, tail.data(), tail.size()), 100);
    close(writer);
  }
};

} // namespace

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

TEST(Streams, RedirectedOutputIsBufferedAndPlain)
{
  fifo_piece f;
  const std::string log = f.d / "log";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(f.d.path.c_str()) != 0)
      _exit(126);
    int o = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    exec_program(prog, {"MYFILE.EXT"});
  }
  ASSERT_TRUE(blocked_in_read(pid));
  // Banner, "Creating" and "Reading" are still in the 512-byte buffer.
  EXPECT_EQ(slurp(log), "");
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 0);
  const std::string out = slurp(log);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape sequence in a file";
  EXPECT_NE(out.find("Talvenning completed.\n"), std::string::npos);
}

// Without a reservation to cut back (a FIFO piece gets none), only the
// open's truncation empties a longer existing output.
TEST(Streams, ExistingLongerOutputIsEmptiedByTheOpen)
{
  fifo_piece f;
  spill(f.d / "MYFILE.EXT", std::string(50000, 'x'));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(f.d.path.c_str()) != 0)
      _exit(126);
    dup2(open("/dev/null", O_WRONLY), 1);
    exec_program(prog, {"MYFILE.EXT"});
  }
  ASSERT_TRUE(blocked_in_read(pid));
  f.feed_and_close();
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(slurp(f.d / "MYFILE.EXT"), std::string(100, 't'));
}

// The messages of a run never end up inside the file it joins, nor does
// a log it is appended to get emptied.
TEST(Streams, OutputThatIsStandardOutputIsRefused)
{
  const std::string refused = "\nCreating  K.OUT\n\n\n\nERROR: K.OUT is standard output.\n";
  struct {
    const char* what;
    bool append;
    std::string before;  // what K.OUT holds before the run
  } rows[] = {{"talven K.OUT > K.OUT", false, ""}, {"talven K.OUT >> K.OUT", true, "old log\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir d;
    spill(d / "K.001", pattern("k", 10240));
    spill(d / "K.002", pattern("l", 100));
    spill(d / "K.OUT", row.before);
    run_opts o;
    o.stdout_to = d / "K.OUT";
    o.append = row.append;
    const run_result r = run(prog, {"K.OUT"}, d.path, o);
    EXPECT_EQ(r.status, 1);
    const std::string log = slurp(d / "K.OUT");
    EXPECT_EQ(log.substr(0, row.before.size()), row.before) << "the log was emptied";
    EXPECT_EQ(after_banner(log.substr(row.before.size())), refused);
  }
}
