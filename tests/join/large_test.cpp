// A piece above 4 GiB: 64-bit sizes and offsets through the whole path.

#include "support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Joins one sparse piece of just over 4 GiB with the real program, then compares the output's
// length and chosen bytes with the piece's. The marks are written by offset, and read back from
// the output at the same offsets.
const std::string prog = TALVEN_BIN;
constexpr long long gib4 = 4LL << 30;

// A failed ASSERT returns from this helper only: the test is marked failed but goes on.
void put(int fd, long long at, const std::string& s)
{
  ASSERT_EQ(pwrite(fd, s.data(), s.size(), at), static_cast<ssize_t>(s.size()));
}

std::string get(int fd, long long at, std::size_t n)
{
  std::string s(n, '\0');
  // Catches a short read, whose missing bytes would stay NUL and pass for a hole.
  EXPECT_EQ(pread(fd, s.data(), n, at), static_cast<ssize_t>(n));
  return s;
}

}  // namespace

TEST(Large, PieceAboveFourGibibytes)
{
  temp_dir d;
  struct statvfs vfs;
  ASSERT_EQ(statvfs(d.path.c_str(), &vfs), 0);
  if (static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize) < 3 * gib4)
    GTEST_SKIP() << "needs 12 GiB of free disk";

  // 4 GiB and a short tail, sparse but for marks around the 4 GiB line.
  const long long size = gib4 + 20000;
  const std::string mark_a = pattern("below", 4096), mark_b = pattern("above", 4096),
                    mark_end = pattern("end", 1000);
  {
    const int fd = open((d / "BIG.001").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    // An offset cut to 32 bits turns 4 GiB into 0, so mark_b would land on these bytes.
    put(fd, 0, "start");
    put(fd, gib4 - 4096, mark_a);
    put(fd, gib4, mark_b);
    put(fd, size - 1000, mark_end);
    close(fd);
  }

  const run_result r = run(prog, {"BIG.BIN"}, d.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after_banner(r.out), "\nCreating  BIG.BIN\n\nReading BIG.001       BIG.001 talvenned. \n"
                                 "Talvenning completed.\n");
  const int fd = open((d / "BIG.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), size);
  EXPECT_EQ(get(fd, 0, 5), "start");
  EXPECT_TRUE(get(fd, gib4 - 4096, 4096) == mark_a);
  EXPECT_TRUE(get(fd, gib4, 4096) == mark_b);
  EXPECT_TRUE(get(fd, size - 1000, 1000) == mark_end);
  // 1 MiB lies in the hole between the marks, so it reads as zeros.
  EXPECT_EQ(get(fd, 1 << 20, 8), std::string(8, '\0'));
  close(fd);
}
