// The copy of whole blocks on file systems that share them (btrfs, XFS
// with reflink), in loop images made for the test: the joined file takes
// no new space, and every refusal of a share falls back to the buffer
// from where the copy stood, with the same bytes in the end.

#include "support/rows.h"
#include "support/run.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;

}  // namespace

namespace {

struct fs_kind {
  const char* what;
  std::string mkfs;
  long long mb;
};

const fs_kind share_kinds[] = {
    {.what = "btrfs", .mkfs = "mkfs.btrfs -q", .mb = 300},
    {.what = "xfs", .mkfs = "mkfs.xfs -q -m reflink=1", .mb = 400},
};

struct share_row {
  const char* what;
  std::string inject;  // "" for none
  std::size_t shares;  // clones that succeed
  bool reserves;       // a reservation is made (never once a share worked)
};

const share_row share_rows[] = {
    {.what = "every piece shared", .inject = "", .shares = 20, .reserves = false},
    {.what = "refused at the first piece",
     .inject = "ioctl:error=EOPNOTSUPP:when=1",
     .shares = 0,
     .reserves = true},
    // What is copied after that is reserved as it is copied.
    {.what = "refused at the third piece",
     .inject = "ioctl:error=EXDEV:when=3",
     .shares = 2,
     .reserves = true},
    {.what = "interrupted once, asked again",
     .inject = "ioctl:error=EINTR:when=1",
     .shares = 20,
     .reserves = false},
};

class JoinTakesNoNewSpaceAndEveryRefusalFallsBack
    : public ::testing::TestWithParam<std::tuple<fs_kind, share_row>> {};

}  // namespace

TEST_P(JoinTakesNoNewSpaceAndEveryRefusalFallsBack, Row)
{
  const auto& [k, row] = GetParam();
  if (package_build())
    GTEST_SKIP() << "needs root, loop devices, mkfs.btrfs and mkfs.xfs, which a package build "
                    "may lack";
  if (geteuid() != 0 || !have("losetup") || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and loop devices";
  constexpr std::size_t piece = 1474560, pieces = 20;
  if (!have(k.mkfs.substr(0, k.mkfs.find(' ')))) {
    ADD_FAILURE() << k.mkfs << " is missing";
    return;
  }
  loop_fs fs(k.mkfs, k.mb);
  ASSERT_TRUE(fs.up) << "could not make and mount a " << k.what << " image";
  std::string want;
  for (std::size_t i = 1; i <= pieces + 1; ++i) {
    const std::string name = "P.0" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    const std::string bytes = pattern(name, i <= pieces ? piece : 5000);
    spill(fs.mnt + "/" + name, bytes);
    want += bytes;
  }
  const long long before = fs.used();
  const std::string log = fs.d / "trace";
  run_opts o;
  // Only the output's calls: the terminal's ioctls do not count.
  // The output is written under its temporary name until it is whole.
  o.wrap = {"strace", "-f",
            "-o",     log,
            "-e",     "trace=ioctl,fallocate",
            "-P",     ".P.OUT.talven",
            "-P",     fs.mnt + "/.P.OUT.talven"};
  if (!row.inject.empty())
    o.wrap.insert(o.wrap.end(), {"-e", "inject=" + row.inject});
  o.wrap.push_back("--");
  const run_result r = run(prog, {"P.OUT"}, fs.mnt, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(slurp(fs.mnt + "/P.OUT") == want) << "the joined bytes differ";
  const std::string trace = slurp(log);
  ASSERT_NE(trace.find("FICLONERANGE"), std::string::npos) << trace;
  EXPECT_EQ(shares(trace), row.shares) << trace;
  EXPECT_EQ(count(trace, "fallocate(") > 0, row.reserves) << trace;
  const long long added = fs.used() - before;
  if (row.shares == pieces) {
    EXPECT_LT(added, static_cast<long long>(want.size() / 20)) << "the join took new space";
  }
  EXPECT_LE(allocated(fs.mnt + "/P.OUT"), size_in_blocks(fs.mnt + "/P.OUT")) << "allocated past the end";
}

INSTANTIATE_TEST_SUITE_P(SharedBlocks, JoinTakesNoNewSpaceAndEveryRefusalFallsBack,
                         ::testing::Combine(::testing::ValuesIn(share_kinds),
                                            ::testing::ValuesIn(share_rows)),
                         [](const auto& named) {
                           return test_name(std::string(std::get<0>(named.param).what) + " " +
                                            std::get<1>(named.param).what);
                         });

namespace {

struct off_blocks_row {
  const char* what;
  std::size_t piece, pieces;
  std::size_t shares;  // clones that succeed
  double most_added;   // of the set's size, new space the join may take
  bool reserves;       // pieces copied whole, what is copied reserved first
};

const off_blocks_row off_blocks_rows[] = {
    // Three blocks of 10240: every other piece starts on a 4096 boundary.
    {.what = "100 x 30,720",
     .piece = 30720,
     .pieces = 100,
     .shares = 50,
     .most_added = 0.6,
     .reserves = true},
    // Mebibytes, as today's slicers cut: all but each piece's last 4096.
    {.what = "100 x 1,048,576",
     .piece = 1048576,
     .pieces = 100,
     .shares = 99,
     .most_added = 0.05,
     .reserves = false},
};

class PiecesOffTheBlocksShareWhereTheyCan : public ::testing::TestWithParam<off_blocks_row> {};

}  // namespace

// Pieces whose ends fall off the file system's blocks: each piece whose
// offsets allow it is shared, the rest copied, and only what is copied is
// reserved; nothing stays allocated past the end.
TEST_P(PiecesOffTheBlocksShareWhereTheyCan, Row)
{
  const off_blocks_row& row = GetParam();
  if (package_build())
    GTEST_SKIP() << "needs loop devices, which a package build may not use";
  if (geteuid() != 0 || !have("losetup") || access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "needs root and loop devices";
  if (!have("mkfs.xfs")) {
    ADD_FAILURE() << "mkfs.xfs is missing";
    return;
  }
  loop_fs fs("mkfs.xfs -q -m reflink=1", 600);
  ASSERT_TRUE(fs.up) << "could not make and mount an XFS image";
  std::string want;
  for (std::size_t i = 1; i <= row.pieces; ++i) {
    const std::string n = std::to_string(i);
    const std::string name = "P." + std::string(3 - n.size(), '0') + n;
    const std::string bytes = pattern(name, i < row.pieces ? row.piece : 700);
    spill(fs.mnt + "/" + name, bytes);
    want += bytes;
  }
  const long long before = fs.used();
  const std::string log = fs.d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f",
            "-o",     log,
            "-e",     "trace=ioctl,fallocate",
            "-P",     ".P.OUT.talven",
            "-P",     fs.mnt + "/.P.OUT.talven",
            "--"};
  const run_result r = run(prog, {"P.OUT"}, fs.mnt, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(slurp(fs.mnt + "/P.OUT") == want) << "the joined bytes differ";
  const std::string trace = slurp(log);
  ASSERT_NE(trace.find("FICLONERANGE"), std::string::npos) << trace;
  EXPECT_EQ(shares(trace), row.shares) << trace;
  EXPECT_EQ(count(trace, "fallocate(") > 0, row.reserves) << trace;
  const long long added = fs.used() - before;
  EXPECT_LT(added, static_cast<long long>(row.most_added * static_cast<double>(want.size())))
      << added << " bytes of new space for " << want.size();
  // Many extents: XFS counts the map of them in the file's blocks.
  EXPECT_EQ(allocated_past_end(fs.mnt + "/P.OUT"), 0) << "allocated past the end";
}

INSTANTIATE_TEST_SUITE_P(SharedBlocks, PiecesOffTheBlocksShareWhereTheyCan,
                         ::testing::ValuesIn(off_blocks_rows), by_what());

namespace {

const std::string kernel_in_two = "\nCreating  P.OUT\n\nReading P.001       P.001 talvenned. \n"
                                  "Reading P.002       ";
const std::string kernel_joined = kernel_in_two + "P.002 talvenned. \nTalvenning completed.\n";

struct kernel_copy_row {
  const char* what;
  std::string inject;  // on the pieces and the output
  std::string ending;
  int status;
  std::size_t copies;  // copy_file_range calls that copied
};

const kernel_copy_row kernel_copy_rows[] = {
    {.what = "copied by the kernel", .inject = "", .ending = kernel_joined, .status = 0, .copies = 2},
    {.what = "refused: the buffer does it all",
     .inject = "copy_file_range:error=EXDEV",
     .ending = kernel_joined,
     .status = 0,
     .copies = 0},
    {.what = "refused later: the buffer goes on",
     .inject = "copy_file_range:error=EINVAL:when=2",
     .ending = kernel_joined,
     .status = 0,
     .copies = 1},
    {.what = "an I/O error in the copy: the buffer tries again",
     .inject = "copy_file_range:error=EIO:when=2",
     .ending = kernel_joined,
     .status = 0,
     .copies = 1},
    {.what = "interrupted, asked again",
     .inject = "copy_file_range:error=EINTR:when=1",
     .ending = kernel_joined,
     .status = 0,
     .copies = 2},
    {.what = "a full disk: the buffer's write tells",
     .inject = "copy_file_range:error=ENOSPC:when=2",
     .ending = kernel_in_two + "\n\nERROR: Disk full error!\n",
     .status = 1,
     .copies = 1},
};

class KernelCopyAndEveryWayBack : public ::testing::TestWithParam<kernel_copy_row> {};

}  // namespace

// On a tmpfs the kernel copies the whole blocks (memory to memory, one
// move instead of the buffer's two) and nothing is set aside; a copy it
// refuses hands over to the buffer from where it stopped, and a failure
// is the outcome of the side that failed.
TEST_P(KernelCopyAndEveryWayBack, Row)
{
  const kernel_copy_row& row = GetParam();
  const char* shm = "/dev/shm";
  if (access(shm, W_OK) != 0)
    GTEST_SKIP() << "no writable tmpfs at " << shm;
  constexpr std::size_t first = 2048000, second = 1024000 + 3000;
  const temp_dir d(shm);
  const std::string dir = d.path;
  spill(dir + "/P.001", pattern("1", first));
  spill(dir + "/P.002", pattern("2", second));
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=copy_file_range,fallocate"};
  if (!row.inject.empty())
    o.wrap.insert(o.wrap.end(), {"-e", "inject=" + row.inject});
  o.wrap.push_back("--");
  // A full disk after the first piece: the limit stops the buffer's write.
  if (row.status != 0)
    o.fsize_limit = static_cast<long>(first);
  const run_result r = run(prog, {"P.OUT"}, dir, o);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(after_banner(r.out), row.ending);
  const std::string want = pattern("1", first) + pattern("2", second);
  // A join that failed leaves no output.
  const std::string got = slurp(dir + "/P.OUT");
  EXPECT_TRUE(row.status == 0 ? got == want : !exists(dir + "/P.OUT")) << got.size() << " bytes";
  const std::string trace = slurp(log);
  ASSERT_NE(trace.find("copy_file_range("), std::string::npos) << "nothing traced";
  std::size_t copies = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);)
    copies += line.find("copy_file_range(") != std::string::npos && line.find("= -1") == std::string::npos &&
              line.find(" = 0") == std::string::npos;
  EXPECT_EQ(copies, row.copies) << trace;
  EXPECT_EQ(trace.find("fallocate("), std::string::npos) << "memory set aside";
}

INSTANTIATE_TEST_SUITE_P(MemoryFileSystem, KernelCopyAndEveryWayBack, ::testing::ValuesIn(kernel_copy_rows),
                         by_what());

namespace {

struct change_time_row {
  const char* what;
  const char* inode;
  bool piped;
};

const change_time_row change_time_rows[] = {
    {.what = "whole seconds: the buffer", .inode = "128", .piped = false},
    {.what = "nanoseconds: the pipe", .inode = "256", .piped = true},
};

class PiecesOfWholeSecondsGoThroughTheBuffer : public ::testing::TestWithParam<change_time_row> {};

}  // namespace

// The check after each pass through the pipe sees a piece cut and grown
// back only by a change time finer than a second. A piece whose file
// system keeps whole seconds (ext4 with 128-byte inodes) goes through the
// buffer; with the usual 256-byte inodes, through the pipe.
TEST_P(PiecesOfWholeSecondsGoThroughTheBuffer, Row)
{
  const change_time_row& row = GetParam();
  if (package_build())
    GTEST_SKIP() << "needs root, loop devices and mkfs.ext4, which a package build may lack";
  if (geteuid() != 0 || !have("losetup") || access("/dev/loop-control", F_OK) != 0 || !have("mkfs.ext4"))
    GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
  loop_fs fs(std::string("mkfs.ext4 -q -F -I ") + row.inode, 32);
  ASSERT_TRUE(fs.up) << "the image would not mount";
  const std::string want = pattern("1", 204800) + pattern("2", 99);
  spill(fs.mnt + "/P.001", want.substr(0, 204800));
  spill(fs.mnt + "/P.002", want.substr(204800));
  const std::string log = fs.d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=splice,pread64", "--"};
  const run_result r = run(prog, {"P.OUT"}, fs.mnt, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(fs.mnt + "/P.OUT") == want) << "not the set joined";
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "splice(") > 0, row.piped) << trace;
  // The whole blocks in one read of the buffer.
  const std::regex read_whole("pread64\\([^\n]*, 204800, 0\\) = 204800");
  EXPECT_EQ(std::regex_search(trace, read_whole), !row.piped) << trace;
}

INSTANTIATE_TEST_SUITE_P(ChangeTimes, PiecesOfWholeSecondsGoThroughTheBuffer,
                         ::testing::ValuesIn(change_time_rows), by_what());
