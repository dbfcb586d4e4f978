// The built program, end to end, on real piece sets in a fresh directory:
// its messages and tones in order, its exit status, and the bytes it leaves.

#include "join/cases.h"
#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string prog = TALVEN_BIN;
const std::string traced = TALVEN_TRACED_BIN;

using namespace join_cases;

class Join : public ::testing::TestWithParam<join_case> {};

TEST_P(Join, Outcome)
{
  const join_case& c = GetParam();
  if (c.ext4 && ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  // Each program gets a directory of its own, set up afresh.
  auto check = [&](const char* which, const std::string& program, bool merged) {
    SCOPED_TRACE(which);
    temp_dir d(c.ext4 ? ext4_dir() : "");
    for (const piece& p : c.pieces)
      spill(d / p.name, pattern(p.name, p.size));
    if (c.setup)
      c.setup(d);
    // Another user may not reach the build tree: give it a copy it can run.
    std::string runnable = program;
    if (!c.wrap.empty() && c.wrap[0] == "setpriv") {
      runnable = d / "talven.bin";
      std::filesystem::copy_file(program, runnable);
    }
    const std::string before = c.kind == expect_out::unchanged ? slurp(d / c.out) : "";
    const std::vector<std::string> listed = entries(d.path);

    run_opts o;
    for (std::string w : c.wrap) {
      if (w.rfind("@/", 0) == 0)
        w = d.path + w.substr(1);
      o.wrap.push_back(w);
    }
    o.fsize_limit = c.fsize;
    o.merge_stderr = merged;
    const run_result r = run(runnable, c.args, d.path, o);
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    replace_all(err, "@", std::filesystem::canonical(d.path).string());
    // A usage error shows nothing of the program, not even its banner.
    auto shown = [&](const std::string& s) { return c.status == usage ? s : after_banner(s); };
    // The cause follows the message, where both reach one file.
    if (merged) {
      EXPECT_EQ(shown(condense(r.out)), c.err_first ? err + c.transcript : c.transcript + err);
    } else {
      EXPECT_EQ(shown(r.out), untoned(c.transcript));
      EXPECT_EQ(without_strace(r.err), err);
    }

    expect_output(c, d, before);
    // No space reserved for the join outlives it. Told by the extents where
    // the file system has them: an output in many extents (XFS sharing some
    // of its blocks) holds blocks of its own map besides.
    if (c.kind == expect_out::bytes) {
      ASSERT_TRUE(exists(d / c.out));
      const long long past = allocated_past_end(d / c.out);
      if (past >= 0) {
        EXPECT_EQ(past, 0) << "allocated past the end";
      } else {
        EXPECT_LE(allocated(d / c.out), size_in_blocks(d / c.out)) << "allocated past the end";
      }
    }
    // Nothing is created but the output (and the copy of the program).
    for (const std::string& e : entries(d.path)) {
      if (std::find(listed.begin(), listed.end(), e) == listed.end()) {
        EXPECT_EQ(e, c.out) << "created but not asked for";
      }
    }
  };
  check("talven", prog, false);
  check("talven_traced", traced, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, Join, ::testing::ValuesIn(cases),
                         [](const auto& named) { return named.param.name; });
INSTANTIATE_TEST_SUITE_P(Faults, Join, ::testing::ValuesIn(faults),
                         [](const auto& named) { return named.param.name; });
INSTANTIATE_TEST_SUITE_P(OddInputs, Join, ::testing::ValuesIn(odd_inputs),
                         [](const auto& named) { return named.param.name; });
INSTANTIATE_TEST_SUITE_P(Options, Join, ::testing::ValuesIn(options),
                         [](const auto& named) { return named.param.name; });
INSTANTIATE_TEST_SUITE_P(ChecksumFiles, Join, ::testing::ValuesIn(checksum_files),
                         [](const auto& named) { return named.param.name; });

}  // namespace

namespace {

std::string trace_of(const std::vector<std::string>& args, const temp_dir& d, const std::string& calls)
{
  const std::string log = d / "strace.log";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=" + calls, "--"};
  run(prog, args, d.path, o);
  std::string s = slurp(log);
  unlink(log.c_str());
  return s;
}

}  // namespace

namespace {

struct argument_count_row {
  const char* what;
  std::vector<std::string> args;
  int status;
};

const argument_count_row argument_count_rows[] = {
    {.what = "no argument", .args = {}, .status = 0},
    {.what = "one output file for two names", .args = {"-o", "Y.EXT", "A.EXT", "B.EXT"}, .status = 2},
    {.what = "an option that cannot be taken after the names", .args = {"A.EXT", "B.EXT", "-z"}, .status = 2},
};

class WrongArgumentCountOpensNothing : public ::testing::TestWithParam<argument_count_row> {};

}  // namespace

TEST_P(WrongArgumentCountOpensNothing, Row)
{
  const std::vector<std::string>& args = GetParam().args;
  temp_dir d;
  spill(d / "A.001", "piece");
  const run_result r = run(prog, args, d.path);
  EXPECT_EQ(r.status, GetParam().status);
  // Every call that takes a file name, whatever this architecture has.
  std::string log = trace_of(args, d, "%file");
  log.erase(0, log.find('\n') + 1);  // the execve that names the arguments
  ASSERT_NE(log.find("libc.so"), std::string::npos) << "strace saw no file calls:\n" << log;
  EXPECT_EQ(log.find("A."), std::string::npos) << log;
  EXPECT_EQ(log.find("B."), std::string::npos) << log;
  EXPECT_FALSE(exists(d / "A.EXT"));
  EXPECT_FALSE(exists(d / "B.EXT"));
}

INSTANTIATE_TEST_SUITE_P(Join, WrongArgumentCountOpensNothing, ::testing::ValuesIn(argument_count_rows),
                         by_what());

namespace {

struct directory_read_row {
  const char* what;
  std::vector<std::string> pieces;
  std::size_t last;  // size of the last piece; the others are one block
  std::size_t reads;
  std::vector<std::string> beside = {};  // checksum files, found in the same listing
};

const directory_read_row directory_read_rows[] = {
    {.what = "three pieces", .pieces = {"MYFILE.001", "MYFILE.002", "MYFILE.003"}, .last = 10, .reads = 1},
    {.what = "five pieces in five letter cases",
     .pieces = {"mYfIlE.001", "myfile.002", "MyFile.003", "MYFILE.004", "myFILE.005"},
     .last = 10240,
     .reads = 1},
    {.what = "checksum files beside the pieces",
     .pieces = {"MYFILE.001", "MYFILE.002"},
     .last = 10,
     .reads = 1,
     .beside = {"MYFILE.CRC", "MYFILE.EXT.sha256", "MD5SUMS"}},
};

class DirectoryReadOncePerRun : public ::testing::TestWithParam<directory_read_row> {};

}  // namespace

// One read of the directory tells which pieces there are, in whatever
// letter case, and where the set ends.
TEST_P(DirectoryReadOncePerRun, Row)
{
  const directory_read_row& row = GetParam();
  temp_dir d;
  for (const std::string& f : row.beside)
    spill(d / f, "; none of these lines is an entry\n");
  for (std::size_t i = 0; i < row.pieces.size(); ++i)
    spill(d / row.pieces[i], std::string(i + 1 < row.pieces.size() ? 10240 : row.last, 'z'));
  const std::string log = trace_of({"MYFILE.EXT"}, d, "?open,openat");
  ASSERT_NE(log.find(temporary("MYFILE.EXT") + "\", O_"), std::string::npos)
      << "the output's open not seen:\n"
      << log;
  EXPECT_EQ(count(log, "O_DIRECTORY"), row.reads) << log;
  EXPECT_EQ(slurp(d / "MYFILE.EXT").size(), 10240 * (row.pieces.size() - 1) + row.last);
}

INSTANTIATE_TEST_SUITE_P(Join, DirectoryReadOncePerRun, ::testing::ValuesIn(directory_read_rows), by_what());

namespace {

// What the program's own thread moved, by file, in an strace -f -y log of
// pread64, write and splice: a path is the last part of the one strace
// shows for a descriptor.
struct traffic {
  std::map<std::string, long long> read;                 // by pread64, from each file
  std::map<std::string, long long> spliced_from;         // by splice, from each file into the pipe
  std::map<std::string, long long> spliced_into;         // by splice, out of the pipe into each file
  std::map<std::string, std::vector<long long>> writes;  // each write's count, by file
};

// The name in the descriptor's <path> at or after at, and where it ends.
std::string fd_name(const std::string& line, std::size_t& at)
{
  const std::size_t open = line.find('<', at), close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos)
    return "";
  at = close;
  const std::string path = line.substr(open + 1, close - open - 1);
  return path.substr(path.rfind('/') + 1);
}

traffic traffic_of(const std::string& trace)
{
  traffic t;
  std::istringstream in(trace);
  std::string main_tid;
  for (std::string line; std::getline(in, line);) {
    const std::size_t space = line.find(' ');
    if (main_tid.empty())
      main_tid = line.substr(0, space);
    const std::size_t eq = line.rfind(") = ");
    if (line.substr(0, space) != main_tid || eq == std::string::npos)
      continue;
    const long long got = std::max(0LL, std::atoll(line.c_str() + eq + 4));
    // strace pads the thread id to a width.
    const std::size_t name = line.find_first_not_of(' ', space);
    const std::string call = line.substr(name, line.find('(') - name);
    std::size_t at = line.find('(');
    // The descriptor comes first; only splice has a second, and no string.
    const std::string first = fd_name(line, at);
    if (call == "pread64")
      t.read[first] += got;
    else if (call == "write")
      t.writes[first].push_back(got);
    else if (call == "splice") {
      const std::string second = fd_name(line, at);
      if (first.rfind("pipe:", 0) == 0)
        t.spliced_into[second] += got;
      else
        t.spliced_from[first] += got;
    }
  }
  return t;
}

long long sum(const std::vector<long long>& v)
{
  long long s = 0;
  for (long long n : v)
    s += n;
  return s;
}

}  // namespace

namespace {

struct whole_blocks_row {
  const char* what;
  std::string inject;
  bool piped;               // the large pieces' whole blocks reach the output through the pipe
  bool pipe_took;           // some of piece 1 went into the pipe
  std::size_t most_writes;  // write(2)s on the output
};

const whole_blocks_row whole_blocks_rows[] = {
    // Piece 2's blocks in one write, the tail in one.
    {.what = "through the pipe", .inject = "", .piped = true, .pipe_took = true, .most_writes = 2},
    // 232 blocks: each piece's in a few writes, never block by block.
    {.what = "the pipe refused at once: through the buffer",
     .inject = "splice:error=EINVAL:when=1",
     .piped = false,
     .pipe_took = false,
     .most_writes = 8},
    {.what = "refused as it writes: the buffer reads again what the pipe held",
     .inject = "splice:error=EINVAL:when=2",
     .piped = false,
     .pipe_took = true,
     .most_writes = 8},
};

class WholeBlocksGoThroughADeepPipeOrOneLargeBuffer : public ::testing::TestWithParam<whole_blocks_row> {};

}  // namespace

// Where blocks cannot be shared, the whole blocks go through a pipe a
// megabyte deep, page by page; where the pipe is refused, and for a piece
// of less than 32 KiB of them, through one large buffer, in few writes.
// Either way only the last, partial block goes by itself.
TEST_P(WholeBlocksGoThroughADeepPipeOrOneLargeBuffer, Row)
{
  const whole_blocks_row& row = GetParam();
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  // Whole blocks and then some, a piece of too few blocks for the pipe, and
  // one that ends the set with a partial block.
  const std::vector<piece> set = {
      {"MYFILE.001", 2048000 + 204800}, {"MYFILE.002", 30720}, {"MYFILE.003", 100000}};
  const long long tail = 100000 % 10240, blocks1 = 2048000 + 204800, blocks3 = 100000 - tail;
  temp_dir d(ext4_dir());
  std::string want;
  for (const piece& p : set) {
    spill(d / p.name, pattern(p.name, p.size));
    want += pattern(p.name, p.size);
  }
  const std::string log = d / "strace.log";
  run_opts o;
  o.wrap = {"strace", "-f", "-y", "-o", log, "-e", "trace=ioctl,pread64,write,splice"};
  if (!row.inject.empty())
    o.wrap.insert(o.wrap.end(), {"-e", "inject=" + row.inject});
  o.wrap.push_back("--");
  EXPECT_EQ(run(prog, {"MYFILE.EXT"}, d.path, o).status, 0);
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == want) << "not the set joined";
  const std::string trace = slurp(log);
  EXPECT_EQ(count(trace, "FICLONERANGE"), 1u) << trace;
  traffic t = traffic_of(trace);
  // The output is written under its temporary name until it is whole.
  const std::string joined_in = temporary("MYFILE.EXT");
  // Too few blocks for the pipe: piece 2 is never in it.
  EXPECT_EQ(t.spliced_from["MYFILE.002"], 0) << "a small piece went through the pipe\n" << trace;
  EXPECT_EQ(t.read["MYFILE.002"], 30720) << trace;
  EXPECT_EQ(t.spliced_from["MYFILE.001"] > 0, row.pipe_took) << trace;
  if (row.piped) {
    EXPECT_EQ(t.spliced_from["MYFILE.001"], blocks1) << trace;
    EXPECT_EQ(t.spliced_from["MYFILE.003"], blocks3) << trace;
    EXPECT_EQ(t.spliced_into[joined_in], blocks1 + blocks3) << trace;
    // Read here is only what the pipe did not carry: the tail.
    EXPECT_EQ(t.read["MYFILE.001"], 0) << trace;
    EXPECT_EQ(t.read["MYFILE.003"], tail) << trace;
  } else {
    EXPECT_EQ(t.spliced_into[joined_in], 0) << trace;
    EXPECT_EQ(t.read["MYFILE.001"], blocks1) << trace;
    EXPECT_EQ(t.read["MYFILE.003"], blocks3 + tail) << trace;
  }
  // What the output was written, it was written once.
  const std::vector<long long>& writes = t.writes[joined_in];
  EXPECT_EQ(sum(writes) + t.spliced_into[joined_in], static_cast<long long>(want.size())) << trace;
  EXPECT_LE(writes.size(), row.most_writes) << trace;
  // The partial block, written by itself, last.
  ASSERT_FALSE(writes.empty()) << trace;
  EXPECT_EQ(writes.back(), tail) << trace;
  EXPECT_EQ(count(trace, " = 10240\n"), 0u) << "a whole block went by itself\n" << trace;
}

INSTANTIATE_TEST_SUITE_P(Join, WholeBlocksGoThroughADeepPipeOrOneLargeBuffer,
                         ::testing::ValuesIn(whole_blocks_rows), by_what());

namespace {

const std::string in_the_pipe_first = pattern("a", 204800), in_the_pipe_second = pattern("b", 99);

struct in_the_pipe_row {
  const char* what;
  bool grown_back;     // the cut part put back, as it was, once the pass is written
  std::string inject;  // more, on the piece, and on the output if output_too; for a
                       // piece grown back, the hold of the look it is grown in
  bool output_too;
  int status;
  std::string ending;  // of the transcript
  std::string joined;
};

const std::string changed_001 = "\n\nERROR: MYFILE.001 changed while it was read.\n";
// The output's own error, not a full disk: the write's message.
const std::string write_error_001 = "\n DISK ERROR UNABLE TO WRITE TO DISK \n";
const in_the_pipe_row in_the_pipe_rows[] = {
    {.what = "cut",
     .grown_back = false,
     .inject = "",
     .output_too = false,
     .status = 1,
     .ending = changed_001,
     .joined = ""},
    // Its bytes as they were, but its change time moved: not the piece
    // its look saw, whose bytes were the ones met.
    {.what = "cut and grown back to what it was",
     .grown_back = true,
     .inject = "newfstatat:delay_enter=1000000:when=2",
     .output_too = false,
     .status = 1,
     .ending = changed_001,
     .joined = ""},
    // The looks at the piece's descriptor: at its open, after the pass.
    {.what = "cut, and a signal before the look after the pass",
     .grown_back = false,
     .inject = "newfstatat:signal=SIGTERM:when=2",
     .output_too = false,
     .status = 128 + SIGTERM,
     .ending = "Reading MYFILE.001       ",
     .joined = ""},
    // The output's cuts: to nothing at its open, then back over the pass;
    // its offset is set only there.
    {.what = "cut, and the output cannot be cut back",
     .grown_back = false,
     .inject = "ftruncate:error=EIO:when=2",
     .output_too = true,
     .status = 1,
     .ending = write_error_001,
     .joined = ""},
    {.what = "cut, and the output's offset cannot be set back",
     .grown_back = false,
     .inject = "lseek:error=EIO:when=1",
     .output_too = true,
     .status = 1,
     .ending = write_error_001,
     .joined = ""},
};

class PieceChangedWhileItsPagesAreInThePipe : public ::testing::TestWithParam<in_the_pipe_row> {};

}  // namespace

// A piece changed while its pages are in the pipe: the pipe holds the
// pages themselves, not a copy, and a cut zeroes the tail of the last
// one. None of that reaches the output, whatever else fails meanwhile: it
// holds what was joined before the change. Cut, even grown back as it
// was, the piece is not what its look saw: nothing of it stays.
TEST_P(PieceChangedWhileItsPagesAreInThePipe, Row)
{
  const in_the_pipe_row& row = GetParam();
  const std::string& first = in_the_pipe_first;
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  const std::string piece = d / "MYFILE.001", log = d / "trace";
  spill(piece, first);
  spill(d / "MYFILE.002", in_the_pipe_second);
  run_opts o;
  // Stopped as the piece's pages are in the pipe: it is cut meanwhile.
  o.wrap = {"strace", "-f", "-o", log, "-P", piece, "-e", "inject=splice:signal=SIGSTOP:when=1"};
  if (!row.inject.empty())
    o.wrap.insert(o.wrap.end(), {"-e", "inject=" + row.inject});
  if (row.output_too)
    o.wrap.insert(o.wrap.end(), {"-P", d / "MYFILE.EXT", "-P", d / temporary("MYFILE.EXT")});
  o.wrap.push_back("--");
  run_behind j(prog, {"MYFILE.EXT"}, d.path, o);
  const strace_stop in_pipe = stop_shows(log);
  const bool cut = in_pipe.tid > 0 && truncate(piece.c_str(), 100000) == 0;
  in_pipe.go_on();
  // Grown back while the look after the pass is held, the pages out in
  // the output by then.
  bool grown = !row.grown_back;
  if (cut && row.grown_back && call_under_way(log, "newfstatat", 2)) {
    const int fd = open(piece.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    grown = fd >= 0 && write(fd, first.data() + 100000, first.size() - 100000) == 104800;
    close(fd);
  }
  const run_result& r = j.result();
  ASSERT_TRUE(in_pipe.done) << "the piece never went into the pipe:\n" << slurp(log);
  ASSERT_TRUE(cut && grown) << "the piece was not changed:\n" << slurp(log);
  if (row.grown_back) {
    const std::string trace = slurp(log);
    EXPECT_LT(trace.find("splice("), trace.find("(DELAYED)")) << "grown back before the pass:\n" << trace;
  }
  EXPECT_EQ(r.status, row.status) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(row.ending)) << r.out;
  const std::string got = slurp(d / "MYFILE.EXT");
  EXPECT_TRUE(got == row.joined) << got.size() << " bytes, not what was joined";
  EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT")) << "allocated past the end";
}

INSTANTIATE_TEST_SUITE_P(Join, PieceChangedWhileItsPagesAreInThePipe, ::testing::ValuesIn(in_the_pipe_rows),
                         by_what());

namespace {

struct reserves_row {
  const char* what;
  std::vector<std::size_t> sizes;
  long long reserved;  // what the one fallocate asks for
  std::string stem = "MYFILE";
};

const reserves_row reserves_rows[] = {
    {.what = "998 blocks", .sizes = std::vector<std::size_t>(998, 10240), .reserved = 998LL * 10240},
    {.what = "short last", .sizes = {20480, 20480, 20480, 100}, .reserved = 3 * 20480 + 100},
    {.what = "one short piece", .sizes = {5000}, .reserved = 5000},
    {.what = "pieces of other sizes",
     .sizes = {10240, 20480, 30720, 7},
     .reserved = 10240 + 20480 + 30720 + 7},
    // Looked for under the name each piece was found by.
    {.what = "lower-case names",
     .sizes = {10240, 10240, 10240, 10240, 10},
     .reserved = 4 * 10240 + 10,
     .stem = "myfile"},
};

class ReservesWhatTheSetHolds : public ::testing::TestWithParam<reserves_row> {};

}  // namespace

// The set's space is asked for in one call, the sum of what its pieces
// hold, each piece looked at once before the output is touched.
TEST_P(ReservesWhatTheSetHolds, Row)
{
  const reserves_row& row = GetParam();
  if (ext4_dir().empty())
    GTEST_SKIP() << no_ext4;
  temp_dir d(ext4_dir());
  std::string want;
  for (std::size_t i = 0; i < row.sizes.size(); ++i) {
    const std::string name = piece_name(static_cast<int>(i + 1), row.stem);
    const std::string bytes = pattern(name, row.sizes[i]);
    spill(d / name, bytes);
    want += bytes;
  }
  const std::string log = trace_of({"MYFILE.EXT"}, d, "%stat,%fstat,fallocate");
  EXPECT_EQ(count(log, "fallocate("), 1u) << log;
  // The call's line is cut in two where a helper called meanwhile.
  const std::string asked = "FALLOC_FL_KEEP_SIZE, 0, " + std::to_string(row.reserved);
  EXPECT_EQ(count(log, asked + ")") + count(log, asked + " <unfinished ...>"), 1u) << log;
  std::size_t looks = 0;
  for (char digit = '0'; digit <= '9'; ++digit)
    looks += count(log, "(AT_FDCWD, \"" + row.stem + "." + digit);
  EXPECT_EQ(looks, row.sizes.size()) << log;
  const std::string got = slurp(d / "MYFILE.EXT");
  EXPECT_TRUE(got == want) << got.size() << " bytes for " << want.size();
  ASSERT_TRUE(exists(d / "MYFILE.EXT"));
  EXPECT_LE(allocated(d / "MYFILE.EXT"), size_in_blocks(d / "MYFILE.EXT")) << "allocated past the end";
}

INSTANTIATE_TEST_SUITE_P(Join, ReservesWhatTheSetHolds, ::testing::ValuesIn(reserves_rows), by_what());

// The permission bits are the quick answer to whether a piece may be
// read; an access list that grants it is asked before a piece is refused.
TEST(Join, PieceReadableThroughAnAccessList)
{
  if (package_build())
    GTEST_SKIP() << "needs root and setfacl, which a package build may lack";
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the program as another user";
  temp_dir d;
  chmod(d.path.c_str(), 0777);
  spill(d / "MYFILE.001", pattern("a", 10240));
  spill(d / "MYFILE.002", pattern("b", 99));
  chmod((d / "MYFILE.002").c_str(), 0600);
  const std::string grant = "setfacl -m u:65534:r " + d / "MYFILE.002";
  if (std::system(grant.c_str()) != 0)
    GTEST_SKIP() << "no setfacl, or no access lists on this file system";
  std::filesystem::copy_file(prog, d / "talven.bin");
  run_opts o;
  o.wrap = unprivileged();
  const run_result r = run(d / "talven.bin", ext, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(d / "MYFILE.EXT") == pattern("a", 10240) + pattern("b", 99));
  // And without the grant, refused before the output is touched.
  const std::string revoke = "setfacl -b " + d / "MYFILE.002";
  ASSERT_EQ(std::system(revoke.c_str()), 0);
  unlink((d / "MYFILE.EXT").c_str());
  const run_result no = run(d / "talven.bin", ext, d.path, o);
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(after_banner(no.out), "\n\nERROR: MYFILE.002 could not be opened.\n");
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

// The output's name is made to lead to a piece after it was looked at:
// what is open is checked before it is cut, and the piece stays whole.
TEST(Join, OutputLinkedToAPieceAfterTheLookIsNotCut)
{
  temp_dir d;
  for (const piece& p : full_blocks(2))
    spill(d / p.name, pattern(p.name, p.size));
  spill(d / "MYFILE.003", pattern("MYFILE.003", 300));
  const std::string log = d / "trace";
  run_opts o;
  // The look at the output is stopped as it returns: the link is made meanwhile.
  o.wrap = {"strace", "-f", "-o", log, "-P", "MYFILE.EXT", "-e", "inject=newfstatat:signal=SIGSTOP:when=1",
            "--"};
  run_behind j(prog, ext, d.path, o);
  const strace_stop looked = stop_shows(log);
  const bool linked = looked.tid > 0 && symlink("MYFILE.002", (d / "MYFILE.EXT").c_str()) == 0;
  looked.go_on();
  const run_result& r = j.result();
  ASSERT_TRUE(looked.done) << "the output was never looked at:\n" << slurp(log);
  ASSERT_TRUE(linked) << "the link was not made";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.out), creating() + untoned(bad_name));
  EXPECT_TRUE(slurp(d / "MYFILE.002") == pattern("MYFILE.002", 10240)) << "a piece was cut";
}

namespace {

struct name_of_output_row {
  const char* what;
  int (*make)(const temp_dir&, const std::string& name);
};

const name_of_output_row name_of_output_rows[] = {
    {.what = "a hard link",
     .make =
         [](const temp_dir& d, const std::string& name) {
           return link((d / temporary("MYFILE.EXT")).c_str(), (d / name).c_str());
         }},
    {.what = "a symbolic link",
     .make =
         [](const temp_dir& d, const std::string& name) {
           return symlink(temporary("MYFILE.EXT").c_str(), (d / name).c_str());
         }},
};

class PieceMadeANameOfTheOutputDuringTheJoinIsRefused : public ::testing::TestWithParam<name_of_output_row> {
};

}  // namespace

// A later piece made a name of the output while the join is in an earlier
// one: read, it would feed the output its own bytes, which it appends to
// as they are read. The join ends as it opens the piece, and no output
// is left: what it is joined under until it is whole is a name the
// program makes, beside the output's.
TEST_P(PieceMadeANameOfTheOutputDuringTheJoinIsRefused, Row)
{
  const name_of_output_row& row = GetParam();
  temp_dir d;
  // Piece 1 a pipe we write; the join waits in it past the look at piece 2.
  ASSERT_EQ(mkfifo((d / "MYFILE.001").c_str(), 0600), 0);
  const int writer = open((d / "MYFILE.001").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string fed = pattern("MYFILE.001", 20480);
  ASSERT_EQ(write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  spill(d / "MYFILE.002", pattern("MYFILE.002", 500));
  const std::string log = d / "log";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    // Should the piece be read after all, the output grows as it is read:
    // a limit ends that.
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    exec_program(prog, ext, d.path);
  }
  ASSERT_TRUE(blocked_in_read(pid)) << "the join never waited in piece 1";
  // The output stands by now; piece 2 is swapped for a name of it at once.
  ASSERT_EQ(row.make(d, "new"), 0);
  ASSERT_EQ(rename((d / "new").c_str(), (d / "MYFILE.002").c_str()), 0);
  close(writer);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << "status " << ws;
  EXPECT_EQ(after_banner(slurp(log)), creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                                          "\n\nERROR: MYFILE.002 is the output file.\n");
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
  EXPECT_FALSE(exists(d / temporary("MYFILE.EXT")));
}

INSTANTIATE_TEST_SUITE_P(Join, PieceMadeANameOfTheOutputDuringTheJoinIsRefused,
                         ::testing::ValuesIn(name_of_output_rows), by_what());

namespace {

// A reader of the FIFO at path, there before the program opens it: it
// waits for a writer, then keeps up to limit bytes in sink and goes away.
pid_t fifo_reader(const std::string& path, const std::string& sink, std::size_t limit)
{
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    fcntl(fd, F_SETFL, 0);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10000);
    std::string got;
    char buf[65536];
    ssize_t n;
    while (got.size() < limit && (n = read(fd, buf, std::min(sizeof buf, limit - got.size()))) > 0)
      got.append(buf, static_cast<std::size_t>(n));
    spill(sink, got);
    _exit(0);
  }
  close(fd);
  return pid;
}

}  // namespace

TEST(Join, OutputIntoAPipe)
{
  temp_dir d;
  spill(d / "MYFILE.001", pattern("a", 204800));
  spill(d / "MYFILE.002", pattern("b", 5000));
  ASSERT_EQ(mkfifo((d / "MYFILE.EXT").c_str(), 0600), 0);
  const pid_t reader = fifo_reader(d / "MYFILE.EXT", d / "sink", SIZE_MAX);
  const run_result r = run(prog, ext, d.path);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(after_banner(r.out), untoned(creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                                         reading("MYFILE.002") + talvenned("MYFILE.002") + done));
  EXPECT_TRUE(slurp(d / "sink") == pattern("a", 204800) + pattern("b", 5000));
}

namespace {

struct reader_gone_row {
  const char* what;
  std::size_t first, second;
  std::string ending;
};

const reader_gone_row reader_gone_rows[] = {
    // A reader gone is no full disk: the write's own message.
    {.what = "in a full block", .first = 4096000, .second = 0, .ending = reading("MYFILE.001") + disk_error},
    {.what = "in the short block",
     .first = 10240,
     .second = 5000,
     .ending = reading("MYFILE.001") + talvenned("MYFILE.001") + reading("MYFILE.002") + disk_error},
};

class PipeReaderThatGoesAwayIsAWriteError : public ::testing::TestWithParam<reader_gone_row> {};

}  // namespace

// The reader leaves after one block, while the join is in a full block
// of piece 1 or in piece 2's short one.
TEST_P(PipeReaderThatGoesAwayIsAWriteError, Row)
{
  const reader_gone_row& row = GetParam();
  temp_dir d;
  spill(d / "MYFILE.001", pattern("a", row.first));
  if (row.second)
    spill(d / "MYFILE.002", pattern("b", row.second));
  ASSERT_EQ(mkfifo((d / "MYFILE.EXT").c_str(), 0600), 0);
  const pid_t reader = fifo_reader(d / "MYFILE.EXT", d / "sink", 10240);
  // Piece 1 is all in the pipe before the reader is gone: the short
  // block's piece is stopped as the join opens it until then (its first
  // open asked whether another program writes it).
  const std::string log = d / "trace";
  run_opts o;
  if (row.second)
    o.wrap = {"strace", "-f",         "-o", log, "-e", "inject=openat:signal=SIGSTOP:when=2",
              "-P",     "MYFILE.002", "--"};
  run_behind j(prog, ext, d.path, o);
  const strace_stop held = row.second ? stop_shows(log) : strace_stop{};
  waitpid(reader, nullptr, 0);
  held.go_on();
  const run_result& r = j.result();
  ASSERT_TRUE(!row.second || held.done) << "piece 2 was never opened:\n" << slurp(log);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(after_banner(r.out), untoned(creating() + row.ending));
  EXPECT_EQ(without_strace(r.err), why("MYFILE.EXT", "Broken pipe"));
  EXPECT_TRUE(slurp(d / "sink") == pattern("a", 10240));
}

INSTANTIATE_TEST_SUITE_P(Join, PipeReaderThatGoesAwayIsAWriteError, ::testing::ValuesIn(reader_gone_rows),
                         by_what());

namespace {

struct no_file_row {
  const char* what;
  std::function<void(const std::string&)> make;
};

const no_file_row no_file_rows[] = {
    {.what = "a link to a device",
     .make = [](const std::string& at) { ASSERT_EQ(symlink("/dev/zero", at.c_str()), 0); }},
    {.what = "a FIFO", .make = [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
};

class ChecksumFileThatIsNoFileIsNeverOpened : public ::testing::TestWithParam<no_file_row> {};

}  // namespace

// A checksum file that is a device or a FIFO (a link to one, or one
// itself) is passed over with a line on standard error, and never opened:
// an open alone may act on a device (a tape rewinds).
TEST_P(ChecksumFileThatIsNoFileIsNeverOpened, Row)
{
  const no_file_row& row = GetParam();
  temp_dir d;
  spill(d / "MYFILE.001", pattern("1", 10240));
  spill(d / "MYFILE.002", pattern("2", 500));
  row.make(d / "MD5SUMS");
  const std::string log = d / "trace";
  run_opts o;
  o.wrap = {"strace", "-f", "-o", log, "-e", "trace=openat,open", "--"};
  const run_result r = run(prog, ext, d.path, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.err.find("talven: MD5SUMS: not a file; not used\n"), std::string::npos) << r.err;
  const std::string trace = slurp(log);
  EXPECT_NE(trace.find("\"MYFILE.002\""), std::string::npos) << "no opens traced:\n" << trace;
  EXPECT_EQ(trace.find("MD5SUMS"), std::string::npos) << trace;
}

INSTANTIATE_TEST_SUITE_P(Join, ChecksumFileThatIsNoFileIsNeverOpened, ::testing::ValuesIn(no_file_rows),
                         by_what());

namespace {

struct fifo_checked_row {
  const char* what;
  bool flipped;          // the list was made of piece 2 with a byte flipped
  std::string crc = "";  // a MYFILE.CRC beside them, if any
  std::string after;
  int status;
};

const std::string matched =
    "Every piece matches MD5SUMS.\nMYFILE.EXT matches MYFILE.EXT.sha256.\n" + untoned(done);
const fifo_checked_row fifo_checked_rows[] = {
    {.what = "matches", .flipped = false, .after = matched, .status = 0},
    {.what = "differs",
     .flipped = true,
     .after = "\n\nERROR: MYFILE.002 does not match MD5SUMS.\n",
     .status = 1},
    {.what = "the .CRC's size met",
     .flipped = false,
     .crc = "filename=MYFILE.EXT\nsize=25480\n",
     .after = matched,
     .status = 0},
    {.what = "the .CRC's size one more than the FIFO brought",
     .flipped = false,
     .crc = "filename=MYFILE.EXT\nsize=25481\n",
     .after = "\n\nERROR: The pieces of MYFILE.EXT do not hold the size MYFILE.CRC gives.\n",
     .status = 1},
};

class FifoPieceCheckedAsItIsRead : public ::testing::TestWithParam<fifo_checked_row> {};

}  // namespace

// A FIFO piece's entries are met as it is read, and the whole's sum takes
// its bytes in their place; a .CRC's size is met once its length shows.
// Its writer is a thread of the test's.
TEST_P(FifoPieceCheckedAsItIsRead, Row)
{
  const fifo_checked_row& row = GetParam();
  temp_dir d;
  const std::string first = pattern("1", 10240), second = pattern("2", 10240), third = pattern("3", 5000);
  spill(d / "MYFILE.001", first);
  // Its first byte another: made in place, as GCC 12 warns of "x" + s.
  std::string other = second;
  other[0] = 'x';
  spill(d / "MYFILE.002", row.flipped ? other : second);
  spill(d / "MYFILE.003", third);
  sh(d, "md5sum MYFILE.00? > MD5SUMS && cat MYFILE.00? | sha256sum | sed 's/ -$/ MYFILE.EXT/' > "
        "MYFILE.EXT.sha256 && rm MYFILE.002");
  if (row.flipped)
    spill(d / "MYFILE.EXT.sha256", "");
  if (!row.crc.empty())
    spill(d / "MYFILE.CRC", row.crc);
  ASSERT_EQ(mkfifo((d / "MYFILE.002").c_str(), 0600), 0);
  std::thread writer([&] { spill(d / "MYFILE.002", second); });
  const run_result r = run(prog, ext, d.path);
  writer.join();
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(after_banner(r.out), creating() + reading("MYFILE.001") + talvenned("MYFILE.001") +
                                     reading("MYFILE.002") + talvenned("MYFILE.002") +
                                     (row.flipped ? "" : reading("MYFILE.003") + talvenned("MYFILE.003")) +
                                     row.after)
      << r.out;
  // Only a whole that met its checks is put in place.
  if (row.status == 0)
    EXPECT_TRUE(slurp(d / "MYFILE.EXT") == (row.flipped ? first + second : first + second + third));
  else
    EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

INSTANTIATE_TEST_SUITE_P(Join, FifoPieceCheckedAsItIsRead, ::testing::ValuesIn(fifo_checked_rows), by_what());

namespace {

struct sizeless_row {
  const char* what;
  std::string file;        // what the last piece links to
  bool first_too;          // a piece on the disk before it
  bool listed;             // an MD5SUMS beside them names the pieces
  std::string after = "";  // the transcript's end, after the pieces
};

const sizeless_row sizeless_rows[] = {
    {.what = "a file of procfs, the only piece",
     .file = "/proc/version",
     .first_too = false,
     .listed = false},
    {.what = "a file of procfs after a piece", .file = "/proc/version", .first_too = true, .listed = false},
    // A page, whatever it holds.
    {.what = "a file of sysfs after a piece",
     .file = "/sys/devices/system/cpu/possible",
     .first_too = true,
     .listed = false},
    {.what = "a file of procfs, its entry met as it is read",
     .file = "/proc/version",
     .first_too = true,
     .listed = true,
     .after = "Every piece matches MD5SUMS.\n"},
};

class PieceWhoseFileSystemKeepsNoSizesIsReadToItsEnd : public ::testing::TestWithParam<sizeless_row> {};

}  // namespace

// A file of the kernel's own file systems says it holds 0 bytes, or a
// page, whatever it holds: it is read to its end, as a FIFO is, and its
// entry in a checksum file met as it is read.
TEST_P(PieceWhoseFileSystemKeepsNoSizesIsReadToItsEnd, Row)
{
  const sizeless_row& row = GetParam();
  if (access(row.file.c_str(), R_OK) != 0)
    GTEST_SKIP() << "no " << row.file << " to read";
  const std::string bytes = slurp(row.file);
  if (bytes.empty())
    GTEST_SKIP() << row.file << " holds nothing here";
  temp_dir d;
  const std::string first = pattern("V.001", 10240);
  const std::string last = row.first_too ? "V.002" : "V.001";
  if (row.first_too)
    spill(d / "V.001", first);
  ASSERT_EQ(symlink(row.file.c_str(), (d / last).c_str()), 0);
  if (row.listed)
    sh(d, "md5sum V.00? > MD5SUMS");
  const run_result r = run(prog, {"V.EXT"}, d.path);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string pieces =
      (row.first_too ? reading("V.001") + talvenned("V.001") : "") + reading(last) + talvenned(last);
  EXPECT_EQ(after_banner(r.out), creating("V.EXT") + pieces + row.after + untoned(done)) << r.out;
  EXPECT_TRUE(slurp(d / "V.EXT") == (row.first_too ? first : "") + bytes) << slurp(d / "V.EXT");
}

INSTANTIATE_TEST_SUITE_P(Join, PieceWhoseFileSystemKeepsNoSizesIsReadToItsEnd,
                         ::testing::ValuesIn(sizeless_rows), by_what());
