// What others do while a join runs: a piece changed after its look, found
// whichever way its blocks are copied, and a second run on the same output.

#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const std::string prog = TALVEN_BIN;

// How a call is held while the test changes a piece: a second's delay
// at its entry, before it does anything, or a stop as it returns that
// lasts until the test lets the program go on.
enum class hold { delay, stop };

// strace -f -y into log, the calls on each of paths (as named, and as a
// descriptor's absolute path shows), one of them held; and a fault
// besides, if any.
std::vector<std::string> held(const std::string& dir, const std::string& log,
                              const std::vector<std::string>& paths, const std::string& call, int when,
                              hold how, const std::string& fault = "")
{
  std::vector<std::string> w = {"strace", "-f", "-y", "-o", log};
  // The output is written under its temporary name until it is whole.
  for (const std::string& p : paths)
    w.insert(w.end(),
             {"-P", p, "-P", dir + "/" + p, "-P", "." + p + ".talven", "-P", dir + "/." + p + ".talven"});
  w.insert(w.end(),
           {"-e", "inject=" + call + (how == hold::stop ? ":signal=SIGSTOP" : ":delay_enter=1000000") +
                      ":when=" + std::to_string(when)});
  if (!fault.empty())
    w.insert(w.end(), {"-e", "inject=" + fault});
  w.push_back("--");
  return w;
}

// No space set aside outlives the run: told by the file's extents where
// its file system has them.
void expect_nothing_past_end(const std::string& path)
{
  const long long past = allocated_past_end(path);
  if (past >= 0) {
    EXPECT_EQ(past, 0) << "allocated past the end";
  } else {
    EXPECT_LE(allocated(path), size_in_blocks(path)) << "allocated past the end";
  }
}

// Where a row joins: a directory on the file system its copy path needs,
// or none here.
struct place {
  std::unique_ptr<loop_fs> image;
  std::unique_ptr<temp_dir> dir;
  std::string path, why_not;
};

bool is_fs(const std::string& dir, long magic)
{
  struct statfs s {};
  return statfs(dir.c_str(), &s) == 0 && static_cast<long>(s.f_type) == magic;
}

place place_on(const std::string& fs)
{
  place p;
  if (fs == "ext4") {
    if (ext4_dir().empty())
      p.why_not = no_ext4;
    else
      p.dir = std::make_unique<temp_dir>(ext4_dir());
  } else if (fs == "tmpfs") {
    if (!is_fs("/dev/shm", TMPFS_MAGIC) || access("/dev/shm", W_OK) != 0)
      p.why_not = "no writable tmpfs at /dev/shm";
    else
      p.dir = std::make_unique<temp_dir>("/dev/shm");
  } else {
    const std::string mkfs = fs == "xfs" ? "mkfs.xfs -q -m reflink=1" : "mkfs.btrfs -q";
    if (package_build() || geteuid() != 0 || !have("losetup") || !have(mkfs.substr(0, mkfs.find(' '))) ||
        access("/dev/loop-control", F_OK) != 0) {
      p.why_not = std::string("needs root, loop devices and ").append(mkfs, 0, mkfs.find(' '));
    } else {
      p.image = std::make_unique<loop_fs>(mkfs, fs == "xfs" ? 300 : 200);
      if (!p.image->up)
        p.why_not = "could not make and mount a " + fs + " image";
      else
        p.path = p.image->mnt;
    }
  }
  if (p.dir)
    p.path = p.dir->path;
  return p;
}

// The piece's bytes written over with others, its size and its file the
// same, until its change time shows it: a time kept in the system's ticks
// may need a second write.
void rewrite_in_place(const std::string& piece, std::size_t size)
{
  struct stat was {
  }, now{};
  ASSERT_EQ(stat(piece.c_str(), &was), 0);
  const std::string other = pattern("other", size);
  const int fd = open(piece.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ASSERT_EQ(fstat(fd, &now), 0);
    if (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec)
      break;
  }
  close(fd);
  EXPECT_FALSE(now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec)
      << "its change time never moved";
}

enum class change { cut, grown, replaced, fifo, rewritten };

struct changed_row {
  const char* what;
  const char* fs;
  std::vector<std::size_t> sizes;  // P.001 ...; P.002 changes
  change how;
  std::size_t cut_to = 0;  // a whole number of blocks
  std::string held;        // the call held while it changes
  int when = 1;            // its count among the traced calls
  hold held_by = hold::delay;
  std::vector<std::string> traced;  // whose calls are traced
  std::string fault = "";           // besides, on a traced path
  std::string err = "";             // on standard error
  std::string error = "P.002 changed while it was read.";
  bool listed = false;  // an MD5SUMS beside the set names every piece, met as the join begins
};

const changed_row changed_rows[] = {
    // The pipe: the change comes as its second pass of a megabyte starts.
    {.what = "cut, through the pipe",
     .fs = "ext4",
     .sizes = {1024000, 3072000, 500},
     .how = change::cut,
     .cut_to = 1024000,
     .held = "splice",
     .when = 2,
     .traced = {"P.002"}},
    {.what = "grown, through the pipe",
     .fs = "ext4",
     .sizes = {1024000, 3072000, 500},
     .how = change::grown,
     .held = "splice",
     .when = 2,
     .traced = {"P.002"}},
    // Fewer whole blocks than the pipe pays for: the buffer's one read.
    {.what = "cut, through the buffer",
     .fs = "ext4",
     .sizes = {10240, 30720, 500},
     .how = change::cut,
     .cut_to = 10240,
     .held = "pread64",
     .traced = {"P.002"}},
    {.what = "grown, through the buffer",
     .fs = "ext4",
     .sizes = {10240, 30720, 500},
     .how = change::grown,
     .held = "pread64",
     .traced = {"P.002"}},
    // Its first cut empties it as it is opened; the second is the cut back.
    {.what = "cut, and the output cannot be cut back",
     .fs = "ext4",
     .sizes = {10240, 30720, 500},
     .how = change::cut,
     .cut_to = 10240,
     .held = "pread64",
     .traced = {"P.002", "P.OUT"},
     .fault = "ftruncate:error=EIO:when=2",
     .err = "talven: P.OUT: Input/output error\n"},
    // A set cut at an odd size: the read of the bytes after the whole blocks.
    {.what = "cut, in its last short block",
     .fs = "ext4",
     .sizes = {15000, 15000, 500},
     .how = change::cut,
     .cut_to = 10240,
     .held = "pread64",
     .when = 2,
     .traced = {"P.002"}},
    {.what = "grown, in its last short block",
     .fs = "ext4",
     .sizes = {15000, 15000, 500},
     .how = change::grown,
     .held = "pread64",
     .when = 2,
     .traced = {"P.002"}},
    // The last piece, ending in a short block: nothing after it to tell.
    {.what = "the last piece grown",
     .fs = "ext4",
     .sizes = {10240, 5000},
     .how = change::grown,
     .held = "pread64",
     .traced = {"P.002"}},
    // Written over in place, its size and its file the same, after its
    // entry was met and its open: the check's two reads of it come first.
    {.what = "rewritten in place before its read, through the buffer",
     .fs = "ext4",
     .sizes = {10240, 30720, 500},
     .how = change::rewritten,
     .held = "pread64",
     .when = 3,
     .traced = {"P.002"},
     .listed = true},
    {.what = "rewritten in place during its read, through the pipe",
     .fs = "ext4",
     .sizes = {1024000, 3072000, 500},
     .how = change::rewritten,
     .held = "splice",
     .when = 2,
     .traced = {"P.002"},
     .listed = true},
    {.what = "rewritten in place in its last short block",
     .fs = "ext4",
     .sizes = {15000, 15000, 500},
     .how = change::rewritten,
     .held = "pread64",
     .when = 4,
     .traced = {"P.002"},
     .listed = true},
    {.what = "the last piece rewritten in place",
     .fs = "ext4",
     .sizes = {10240, 5000},
     .how = change::rewritten,
     .held = "pread64",
     .when = 3,
     .traced = {"P.002"},
     .listed = true},
    // The kernel's copy, memory to memory.
    {.what = "cut, in the kernel's copy",
     .fs = "tmpfs",
     .sizes = {102400, 307200, 500},
     .how = change::cut,
     .cut_to = 102400,
     .held = "copy_file_range",
     .traced = {"P.002"}},
    {.what = "grown, in the kernel's copy",
     .fs = "tmpfs",
     .sizes = {102400, 307200, 500},
     .how = change::grown,
     .held = "copy_file_range",
     .traced = {"P.002"}},
    // Shared blocks: the output's second share is the piece's.
    {.what = "cut, as its blocks are shared (XFS)",
     .fs = "xfs",
     .sizes = {1474560, 1474560, 500},
     .how = change::cut,
     .cut_to = 737280,
     .held = "ioctl",
     .when = 2,
     .traced = {"P.OUT", "P.002"}},
    {.what = "grown, as its blocks are shared (XFS)",
     .fs = "xfs",
     .sizes = {1474560, 1474560, 500},
     .how = change::grown,
     .held = "ioctl",
     .when = 2,
     .traced = {"P.OUT", "P.002"}},
    {.what = "cut, as its blocks are shared (btrfs)",
     .fs = "btrfs",
     .sizes = {1474560, 1474560, 500},
     .how = change::cut,
     .cut_to = 737280,
     .held = "ioctl",
     .when = 2,
     .traced = {"P.OUT", "P.002"}},
    {.what = "grown, as its blocks are shared (btrfs)",
     .fs = "btrfs",
     .sizes = {1474560, 1474560, 500},
     .how = change::grown,
     .held = "ioctl",
     .when = 2,
     .traced = {"P.OUT", "P.002"}},
    // Between its look and its open, while the output is emptied.
    {.what = "another file put in its place",
     .fs = "ext4",
     .sizes = {10240, 20480, 500},
     .how = change::replaced,
     .held = "ftruncate",
     .held_by = hold::stop,
     .traced = {"P.OUT"}},
    // A FIFO is measured by what is read of it: without a writer it
    // brings nothing, and a piece follows it.
    {.what = "a FIFO put in its place",
     .fs = "ext4",
     .sizes = {10240, 20480, 500},
     .how = change::fifo,
     .held = "ftruncate",
     .held_by = hold::stop,
     .traced = {"P.OUT"},
     .error = "P.002 is short, yet P.003 follows it."},
    {.what = "grown before its open",
     .fs = "ext4",
     .sizes = {10240, 20480, 500},
     .how = change::grown,
     .held = "ftruncate",
     .held_by = hold::stop,
     .traced = {"P.OUT"}},
    {.what = "cut before its open",
     .fs = "ext4",
     .sizes = {10240, 20480, 500},
     .how = change::cut,
     .cut_to = 10240,
     .held = "ftruncate",
     .held_by = hold::stop,
     .traced = {"P.OUT"}},
};

class APieceChangedAfterItsLookIsAnError : public ::testing::TestWithParam<changed_row> {};

}  // namespace

// A piece is what its look saw, to its end: cut short or grown while its
// blocks are copied, by whichever way this file system copies them, or
// another file or another size by the time it is opened, it is an error
// that names it. Nothing past the size its look saw reaches the output
// (the file-size limit is that size: one byte more is a full disk), and of
// the piece nothing stays: the output holds the pieces before it. Where
// the output cannot be cut back, standard error says why.
TEST_P(APieceChangedAfterItsLookIsAnError, Row)
{
  const changed_row& row = GetParam();
  const place at = place_on(row.fs);
  if (at.path.empty())
    GTEST_SKIP() << at.why_not;
  const std::string dir = at.path, piece = dir + "/P.002", out = dir + "/P.OUT";
  for (std::size_t k = 1; k <= row.sizes.size(); ++k) {
    const std::string name = piece_name(static_cast<int>(k), "P");
    spill(dir + "/" + name, pattern(name, row.sizes[k - 1]));
  }
  if (row.listed) {
    ASSERT_EQ(std::system(("cd '" + dir + "' && md5sum P.00? > MD5SUMS").c_str()), 0);
  }
  const std::string log = dir + "/trace";
  run_opts o;
  o.wrap = held(dir, log, row.traced, row.held, row.when, row.held_by, row.fault);
  o.fsize_limit = static_cast<long>(row.sizes[0] + row.sizes[1]);
  run_behind j(prog, {"P.OUT"}, dir, o);
  const strace_stop stop = row.held_by == hold::stop ? stop_shows(log) : strace_stop{};
  const bool seen = row.held_by == hold::stop ? stop.done : call_under_way(log, row.held, row.when);
  if (row.how == change::cut) {
    EXPECT_EQ(truncate(piece.c_str(), static_cast<off_t>(row.cut_to)), 0);
  } else if (row.how == change::grown) {
    const int fd = open(piece.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string more = pattern("more", 10240);
    EXPECT_EQ(write(fd, more.data(), more.size()), 10240);
    close(fd);
  } else if (row.how == change::rewritten) {
    rewrite_in_place(piece, row.sizes[1]);
  } else if (row.how == change::fifo) {
    EXPECT_EQ(mkfifo((dir + "/other").c_str(), 0600), 0);
    EXPECT_EQ(rename((dir + "/other").c_str(), piece.c_str()), 0);
  } else {
    spill(dir + "/other", pattern("other", row.sizes[1]));
    EXPECT_EQ(rename((dir + "/other").c_str(), piece.c_str()), 0);
  }
  stop.go_on();
  const run_result& r = j.result();
  const std::string trace = slurp(log);
  ASSERT_TRUE(seen) << "the join never got there:\n" << trace;
  // It was held where the row says, the change made meanwhile.
  if (row.held_by == hold::stop) {
    EXPECT_EQ(count(trace, "--- stopped by SIGSTOP ---"), 1u) << trace;
    EXPECT_NE(stop.call.find(" " + row.held + "("), std::string::npos) << trace;
  } else {
    EXPECT_EQ(count(trace, "(DELAYED)"), 1u) << trace;
  }
  EXPECT_NE(trace.find(row.held + "("), std::string::npos) << trace;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\n\nERROR: " + row.error + "\n")) << r.out;
  EXPECT_EQ(without_strace(r.err), row.err);
  EXPECT_EQ(r.out.find("matches"), std::string::npos) << r.out;
  // No output is left, nor what it was joined under.
  EXPECT_FALSE(exists(out)) << slurp(out).size() << " bytes left";
  EXPECT_FALSE(exists(dir + "/.P.OUT.talven"));
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, APieceChangedAfterItsLookIsAnError, ::testing::ValuesIn(changed_rows),
                         by_what());

namespace {

struct written_over_row {
  const char* what;
  bool listed;             // an MD5SUMS beside the set names every piece
  bool time_kept = false;  // its modification time put back, as a copy in place may
};

const written_over_row written_over_rows[] = {
    {.what = "its entry met before the output was touched", .listed = true},
    {.what = "no checksum file", .listed = false},
    {.what = "its modification time put back", .listed = true, .time_kept = true},
};

class APieceWrittenOverAfterItsCheckIsAnError : public ::testing::TestWithParam<written_over_row> {};

}  // namespace

// A piece written over in place after its look and its check, its size
// and its file the same: its bytes are no longer those the set's rules
// and its checksum file met, and it is an error that names it, not a
// match. The join waits as the output is emptied; no output is left.
TEST_P(APieceWrittenOverAfterItsCheckIsAnError, Row)
{
  const written_over_row& row = GetParam();
  temp_dir d;
  const std::vector<std::size_t> sizes = {10240, 20480, 500};
  for (std::size_t k = 1; k <= sizes.size(); ++k) {
    const std::string name = piece_name(static_cast<int>(k), "P");
    spill(d / name, pattern(name, sizes[k - 1]));
  }
  if (row.listed) {
    ASSERT_EQ(std::system(("cd '" + d.path + "' && md5sum P.00? > MD5SUMS").c_str()), 0);
  }
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = held(d.path, log, {"P.OUT"}, "ftruncate", 1, hold::stop);
  run_behind j(prog, {"P.OUT"}, d.path, o);
  const strace_stop stop = stop_shows(log);
  const std::string other = pattern("other", sizes[1]);
  struct stat was {};
  EXPECT_EQ(stat((d / "P.002").c_str(), &was), 0);
  const int fd = open((d / "P.002").c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
  if (row.time_kept) {
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    EXPECT_EQ(futimens(fd, times), 0);
  }
  close(fd);
  stop.go_on();
  const run_result& r = j.result();
  ASSERT_TRUE(stop.done) << "the join never got there:\n" << slurp(log);
  EXPECT_NE(stop.call.find(" ftruncate("), std::string::npos) << slurp(log);
  EXPECT_EQ(count(slurp(log), "--- stopped by SIGSTOP ---"), 1u) << slurp(log);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\n\nERROR: P.002 changed while it was read.\n")) << r.out;
  EXPECT_EQ(r.out.find("matches"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(d / "P.OUT"));
  EXPECT_FALSE(exists(d / ".P.OUT.talven"));
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, APieceWrittenOverAfterItsCheckIsAnError,
                         ::testing::ValuesIn(written_over_rows), by_what());

namespace {

// The set of the copy's test: P.001 as it should be, and what follows it.
const std::size_t copied_size = 102400;
const std::string good = pattern("P.001", copied_size);
const std::string whole = good + pattern("P.002", 20480) + pattern("P.003", 500);

std::string whole_crc()
{
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lX",
                crc32(0, reinterpret_cast<const Bytef*>(whole.data()), static_cast<uInt>(whole.size())));
  return crc;
}

struct copied_row {
  const char* what;
  std::string file, text;  // the checksum file of the whole as it should be
};

const copied_row copied_rows[] = {
    {.what = "a sha256sum line", .file = "P.OUT.sha256", .text = ""},
    {.what = "a .CRC",
     .file = "P.CRC",
     .text = "filename=P.OUT\r\nsize=" + std::to_string(whole.size()) + "\r\ncrc32=" + whole_crc() + "\r\n"},
};

class APieceWrittenOverAfterItsCopyIsNoMatch : public ::testing::TestWithParam<copied_row> {};

}  // namespace

// A piece written over in place once its blocks are in the output, before
// the whole's sum has read it again: the output holds what was copied, and
// that is what the sum must be of. Here the copy took a flipped byte and
// the piece is then put right, so a sum of the piece as it is now would
// match the checksum file while the output does not.
TEST_P(APieceWrittenOverAfterItsCopyIsNoMatch, Row)
{
  const copied_row& row = GetParam();
  std::string flipped = good;
  flipped[5] = static_cast<char>(flipped[5] ^ 0x20);
  temp_dir d;
  spill(d / "P.001", flipped);
  spill(d / "P.002", pattern("P.002", 20480));
  spill(d / "P.003", pattern("P.003", 500));
  if (row.text.empty()) {
    spill(d / "good", whole);
    ASSERT_EQ(std::system(("cd '" + d.path + "' && sha256sum good | sed 's/good$/P.OUT/' > " + row.file +
                           " && rm good")
                              .c_str()),
              0);
  } else {
    spill(d / row.file, row.text);
  }
  const std::string log = d / "trace";
  run_opts o;
  // The piece's second close is the join's, once its copy is done and its
  // look taken (the first closes the open that asks whether another
  // program writes it): the piece is put right while the program is
  // stopped there.
  o.wrap = held(d.path, log, {"P.001"}, "close", 2, hold::stop);
  run_behind j(prog, {"P.OUT"}, d.path, o);
  const strace_stop copied = stop_shows(log, 1);
  ASSERT_GT(copied.tid, 0) << slurp(log);
  const int fd = open((d / "P.001").c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(pwrite(fd, good.data(), good.size(), 0), static_cast<ssize_t>(good.size()));
  close(fd);
  copied.go_on();
  const run_result& r = j.result();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("matches"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Talvenning completed."), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, APieceWrittenOverAfterItsCopyIsNoMatch, ::testing::ValuesIn(copied_rows),
                         by_what());

namespace {

struct second_run_row {
  const char* what;
  bool other_name;  // a link to the output, and pieces of its own, in another directory
  bool signalled;   // SIGTERM as its claim is refused
  int status;
  std::string out;  // after the banner; "" where a signal ends it
};

const std::string busy = "\nCreating  P.OUT\n\n\n\nERROR: P.OUT is being joined by another run.\n";
const second_run_row second_run_rows[] = {
    {.what = "a second run", .other_name = false, .signalled = false, .status = 1, .out = busy},
    {.what = "the same output through a link",
     .other_name = true,
     .signalled = false,
     .status = 1,
     .out = busy},
    {.what = "a second run ended as it is refused",
     .other_name = false,
     .signalled = true,
     .status = 128 + SIGTERM,
     .out = ""},
};

class ASecondRunIntoTheSameOutputIsRefused : public ::testing::TestWithParam<second_run_row> {};

// Bytes written into the FIFO at fd that no reader has taken yet.
int unread(int fd)
{
  int n = -1;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// A FIFO's writer, ended as it goes: a test that stops early leaves no
// join waiting in it.
struct writer_end {
  int& fd;
  ~writer_end() { end(); }
  void end()
  {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
};

}  // namespace

// While a join runs, a second one into the same file is refused as it
// opens it, before it cuts or writes anything: the first goes on and
// completes, its output whole. Ended by a signal there, the second holds
// nothing to give back either.
TEST_P(ASecondRunIntoTheSameOutputIsRefused, Row)
{
  const second_run_row& row = GetParam();
  temp_dir d, elsewhere;
  const std::string first = pattern("P.001", 204800), second = pattern("P.002", 5000);
  spill(d / "P.001", first);
  // The first run waits in its last piece, a FIFO, until the test ends it:
  // its bytes are there from the start, its end only once the second run
  // is over.
  ASSERT_EQ(mkfifo((d / "P.002").c_str(), 0600), 0);
  int writer = open((d / "P.002").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  run_behind j(prog, {"P.OUT"}, d.path);
  writer_end fifo{writer};
  // Its first piece joined, the last one's bytes taken: they wait, a short
  // block, for the FIFO's end. It is joined under its temporary name.
  const std::string joined_in = d / ".P.OUT.talven";
  bool waits = false;
  for (int i = 0; i < 1000 && !waits; ++i, usleep(10000))
    waits = unread(writer) == 0 && slurp(joined_in).size() == first.size();
  ASSERT_TRUE(waits) << "the first run never got to its last piece";

  std::string dir = d.path;
  if (row.other_name) {
    ASSERT_EQ(symlink((d / "P.OUT").c_str(), (elsewhere / "P.OUT").c_str()), 0);
    spill(elsewhere / "P.001", pattern("other", 20480));
    dir = elsewhere.path;
  }
  run_opts again;
  if (row.signalled)
    again.wrap = {
        "strace", "-f", "-o", "/dev/null", "-P", joined_in, "-e", "inject=fcntl:signal=SIGTERM:when=1", "--"};
  const run_result r2 = run(prog, {"P.OUT"}, dir, again);
  // Nothing cut, nothing written, nothing set aside by the second.
  const std::string after_second = slurp(joined_in);
  fifo.end();
  EXPECT_EQ(r2.status, row.status) << r2.out << r2.err;
  if (!row.signalled) {
    EXPECT_EQ(after_banner(r2.out), row.out);
    EXPECT_EQ(r2.err, "");
  }
  EXPECT_TRUE(after_second == first) << after_second.size() << " bytes as it ended";

  const run_result& r1 = j.result();
  EXPECT_EQ(r1.status, 0) << r1.out << r1.err;
  EXPECT_TRUE(r1.out.ends_with("P.002 talvenned. \nTalvenning completed.\n")) << r1.out;
  EXPECT_TRUE(slurp(d / "P.OUT") == first + second) << "the first run's output is not whole";
  EXPECT_FALSE(exists(joined_in));
  expect_nothing_past_end(d / "P.OUT");
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, ASecondRunIntoTheSameOutputIsRefused,
                         ::testing::ValuesIn(second_run_rows), by_what());

namespace {

struct held_row {
  const char* what;
  std::string held;  // the piece another program has open for writing
  bool as_owner;     // the program runs as the pieces' owner, not as root
};

const held_row held_rows[] = {
    {.what = "the last piece, a download under way", .held = "P.002", .as_owner = false},
    {.what = "the first piece", .held = "P.001", .as_owner = false},
    // Without root's leave to take a lease on any file: its owner's own.
    {.what = "the last piece, the program run by its owner", .held = "P.002", .as_owner = true},
};

class APieceOpenForWritingElsewhereIsRefused : public ::testing::TestWithParam<held_row> {};

// Another program with a file open for writing, until it is let go.
class writer_elsewhere {
public:
  explicit writer_elsewhere(const std::string& path)
  {
    int ready[2], go[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      // Nothing here but calls a child of a threaded process may make;
      // the ends that are the parent's go, so that its close is seen.
      close(ready[0]);
      close(go[1]);
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      const char said = fd >= 0 ? 'y' : 'n';
      [[maybe_unused]] const ssize_t w = write(ready[1], &said, 1);
      char c;
      [[maybe_unused]] const ssize_t r = read(go[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char said = 'n';
    held_ = pid_ > 0 && read(ready[0], &said, 1) == 1 && said == 'y';
    close(ready[0]);
  }
  ~writer_elsewhere()
  {
    if (go_ >= 0)
      close(go_);
    if (pid_ > 0)
      waitpid(pid_, nullptr, 0);
  }
  writer_elsewhere(const writer_elsewhere&) = delete;
  writer_elsewhere& operator=(const writer_elsewhere&) = delete;
  bool held() const { return held_; }

private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

}  // namespace

// A piece another program has open for writing (a download still under
// way) is refused before anything is touched: a read lease, which the
// system refuses while a writer has the file open, is taken and let go at
// once. The holder is a child of the test's, as the program runs.
TEST_P(APieceOpenForWritingElsewhereIsRefused, Row)
{
  const held_row& row = GetParam();
  temp_dir d;
  spill(d / "P.001", pattern("P.001", 10240));
  spill(d / "P.002", pattern("P.002", 5000));
  std::string program = prog;
  run_opts o;
  if (row.as_owner && geteuid() == 0) {
    // Another user's run may not reach the build tree: a copy it can run.
    std::filesystem::copy_file(prog, d / "talven.bin");
    program = d / "talven.bin";
    for (const std::string& name : {std::string(), std::string("/P.001"), std::string("/P.002")})
      ASSERT_EQ(chown((d.path + name).c_str(), 65534, 65534), 0);
    o.wrap = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  const writer_elsewhere other(d / row.held);
  ASSERT_TRUE(other.held()) << "the writer never opened " << row.held;
  const run_result r = run(program, {"P.OUT"}, d.path, o);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(after_banner(r.out), "\n\nERROR: Another program has " + row.held + " open for writing.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(d / "P.OUT")) << "the output was made";
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, APieceOpenForWritingElsewhereIsRefused, ::testing::ValuesIn(held_rows),
                         by_what());
