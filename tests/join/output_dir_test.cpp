// -o on real files: where the output is made, from pieces wherever they
// are, and what it may never be.

#include "join/output_rows.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace output_rows;

const std::string prog = TALVEN_BIN;

// A mount for the row's run, gone with the object.
struct mounted {
  std::string at;
  bool up = false;
  mounted(const std::string& command, std::string point) : at(std::move(point))
  {
    up = std::system((command + " 2>/dev/null").c_str()) == 0;
  }
  ~mounted()
  {
    if (up) [[maybe_unused]]
      const int r = std::system(("umount " + at).c_str());
  }
  mounted(const mounted&) = delete;
  mounted& operator=(const mounted&) = delete;
};

// The output's temporary made where the row says, and renamed into place
// from there.
void expect_temporary(const std::string& log, const std::string& temporary, const std::string& out)
{
  EXPECT_NE(log.find("\"" + temporary + "\", O_RDWR|O_CREAT|O_EXCL"), std::string::npos) << log;
  bool renamed = false;
  std::size_t at = 0;
  for (std::size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("rename") != std::string::npos && line.find("\"" + temporary + "\"") != std::string::npos &&
        line.find("\"" + out + "\"") != std::string::npos && line.ends_with(" = 0"))
      renamed = true;
  }
  EXPECT_TRUE(renamed) << "no rename of " << temporary << " to " << out << ":\n" << log;
}

class OutputElsewhere : public ::testing::TestWithParam<output_row> {};

TEST_P(OutputElsewhere, Row)
{
  const output_row& r = GetParam();
  const bool mounts = r.on == medium::read_only_mount || r.on == medium::other_file_system;
  if (mounts && (geteuid() != 0 || package_build()))
    GTEST_SKIP() << "needs root to mount a file system of its own";
  temp_dir d;
  for (const std::string& dir : r.dirs)
    std::filesystem::create_directories(d / dir);
  for (const piece& p : r.pieces)
    spill(d / p.name, pattern(p.name, p.size));
  if (r.setup)
    r.setup(d.path);
  std::unique_ptr<mounted> m;
  if (r.on == medium::read_only_mount) {
    const std::string ro = d / "ro";
    m = std::make_unique<mounted>("mount --bind " + ro + " " + ro + " && mount -o remount,bind,ro " + ro, ro);
    ASSERT_TRUE(m->up) << "no read-only bind mount";
    ASSERT_NE(access((ro + "/MYFILE.001").c_str(), W_OK), 0) << "the mount takes writes";
  } else if (r.on == medium::other_file_system) {
    m = std::make_unique<mounted>("mount -t tmpfs -o size=8m talven-test " + (d / "other"), d / "other");
    ASSERT_TRUE(m->up) << "no tmpfs";
  }
  run_opts o;
  std::string program = prog;
  if (r.on == medium::unwritable_directory) {
    // Root writes anywhere: the run goes as a user the mode holds back.
    chmod(d.path.c_str(), 0777);
    chmod((d / "out").c_str(), 0777);
    chmod((d / "in").c_str(), 0555);
    if (geteuid() == 0) {
      program = d / "talven.bin";
      std::filesystem::copy_file(prog, program);
      o.wrap = join_cases::unprivileged();
    }
  }
  const std::string log = d / "trace";
  if (!r.temporary.empty())
    o.wrap = {"strace", "-f", "-o", log, "-e", "trace=openat,rename,renameat,renameat2", "--"};
  std::vector<std::string> args = r.args;
  for (std::string& a : args)
    replace_all(a, "@", d.path);
  const auto before = files_under(d.path);
  const run_result got = run(program, args, d.path, o);
  EXPECT_EQ(got.status, r.status) << got.out << got.err;
  if (r.status == join_cases::usage) {
    EXPECT_EQ(got.out, "");
  } else {
    EXPECT_EQ(after_banner(got.out), r.transcript);
  }
  EXPECT_EQ(without_strace(got.err), r.err);
  if (!r.temporary.empty())
    expect_temporary(slurp(log), r.temporary, r.out);
  expect_files(r, d.path, before);
  chmod((d / "in").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Join, OutputElsewhere, ::testing::ValuesIn(rows_for(false)), by_what());

}  // namespace
