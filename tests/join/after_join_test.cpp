// -t and --remove-pieces through the built program, on real files: what
// each says, its status, and what it leaves in the directory.

#include "join/after_join.h"
#include "support/run.h"
#include "support/strace.h"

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
