// -t and --remove-pieces through the built program, on real files: what
// each says, its status, and what it leaves in the directory.

#include "join/after_join.h"
#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace after_join;

const std::string prog = TALVEN_BIN;

// The row run in a directory of its own: its transcript, its standard
// error, its status; what it left is the caller's to see.
void run_row(const row& r,
             const std::function<void(const temp_dir&, const std::map<std::string, std::string>&)>& left)
{
  if (!r.mounted.empty() && (geteuid() != 0 || package_build()))
    GTEST_SKIP() << "a read-only bind mount is root's to make";
  temp_dir d;
  for (const piece& p : r.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (r.setup)
    r.setup(d);
  const std::map<std::string, std::string> before = holdings(d.path);
  // Another user may not reach the build tree: it runs a copy.
  std::string program = prog;
  if (!r.wrap.empty() && r.wrap[0] == "setpriv") {
    program = d / "talven.bin";
    std::filesystem::copy_file(prog, program);
  }
  run_opts o;
  for (std::string w : r.wrap) {
    if (w.rfind("@/", 0) == 0)
      w = d.path + w.substr(1);
    o.wrap.push_back(w);
  }
  const run_result got = run(program, r.args, d.path, o);
  EXPECT_EQ(got.status, r.status) << got.out << got.err;
  EXPECT_EQ(after_banner(got.out), join_cases::untoned(r.transcript));
  std::string err = r.err;
  join_cases::replace_all(err, "@", std::filesystem::canonical(d.path).string());
  EXPECT_EQ(without_strace(got.err), err);
  std::filesystem::remove(d / "talven.bin");
  left(d, before);
  if (!r.mounted.empty())
    umount2((d / r.mounted).c_str(), MNT_DETACH);
  // Writable again, for the directory to go.
  for (const auto& e : std::filesystem::recursive_directory_iterator(d.path))
    if (e.is_directory() && !e.is_symlink())
      chmod(e.path().c_str(), 0755);
}

class Test : public ::testing::TestWithParam<row> {};

// Nothing is made, changed or removed anywhere: no output, no temporary.
TEST_P(Test, WritesNothing)
{
  run_row(GetParam(), [](const temp_dir& d, const std::map<std::string, std::string>& before) {
    EXPECT_TRUE(holdings(d.path) == before) << "the directory changed";
  });
}

INSTANTIATE_TEST_SUITE_P(TestOption, Test, ::testing::ValuesIn(test_rows),
                         [](const auto& named) { return named.param.name; });

class RemovePieces : public ::testing::TestWithParam<row> {};

TEST_P(RemovePieces, Leaves)
{
  const row& r = GetParam();
  run_row(r, [&](const temp_dir& d, const std::map<std::string, std::string>& before) {
    expect_left(r, d.path, before);
  });
}

INSTANTIATE_TEST_SUITE_P(RemovePiecesOption, RemovePieces, ::testing::ValuesIn(removal_rows),
                         [](const auto& named) { return named.param.name; });

}  // namespace

namespace {

// What is done to piece 2 after the join read it, before its removal.
struct meanwhile_row {
  const char* what;
  std::function<void(const temp_dir&)> change;
};

const meanwhile_row meanwhile_rows[] = {
    {.what = "another file renamed over it",
     .change =
         [](const temp_dir& d) {
           spill(d / "new", pattern("MYFILE.002", 10240));
           std::filesystem::rename(d / "new", d / "MYFILE.002");
         }},
    {.what = "written over in place",
     .change =
         [](const temp_dir& d) {
           const std::string other = pattern("other", 10240);
           const int fd = open((d / "MYFILE.002").c_str(), O_WRONLY | O_CLOEXEC);
           EXPECT_EQ(pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
           close(fd);
         }},
};

class PieceChangedBeforeItsRemoval : public ::testing::TestWithParam<meanwhile_row> {};

}  // namespace

// The run is stopped as the output is flushed, between the join's last
// read and the first removal: the piece changed then is not the one that
// was read, and stays, with a warning; the others go.
TEST_P(PieceChangedBeforeItsRemoval, IsKept)
{
  temp_dir d;
  for (const piece& p : three)
    spill(d / p.name, pattern(p.name, p.size));
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "inject=fsync:signal=SIGSTOP:when=1", "--"};
  run_behind j(prog, {"--remove-pieces", "MYFILE.EXT"}, d.path, o);
  const strace_stop stop = stop_shows(log);
  ASSERT_NE(stop.tid, -1) << slurp(log);
  EXPECT_NE(stop.call.find("fsync("), std::string::npos) << stop.call;
  const std::string now_there = (GetParam().change(d), slurp(d / "MYFILE.002"));
  stop.go_on();
  const run_result& r = j.result();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("2 pieces removed.\nTalvenning completed.\n")) << r.out;
  EXPECT_EQ(without_strace(r.err),
            "talven: MYFILE.002: not removed: changed or replaced since it was read\n");
  EXPECT_FALSE(exists(d / "MYFILE.001"));
  EXPECT_FALSE(exists(d / "MYFILE.003"));
  EXPECT_TRUE(slurp(d / "MYFILE.002") == now_there) << "piece 2 is not what was put there";
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") ==
              pattern("MYFILE.001", 10240) + pattern("MYFILE.002", 10240) + pattern("MYFILE.003", 5000));
}

INSTANTIATE_TEST_SUITE_P(RemovePiecesOption, PieceChangedBeforeItsRemoval,
                         ::testing::ValuesIn(meanwhile_rows), by_what());
