// The joined bytes on standard output (-c, --stdout, -o -): into real
// pipes and files, after whatever they held, never among the run's own
// text, which goes to standard error.

#include "support/rows.h"
#include "support/run.h"
#include "support/strace.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const std::string prog = TALVEN_BIN;

// Pieces of this much: the set is larger than a pipe holds, so a reader
// that leaves early leaves the join with more to write.
constexpr std::size_t piece_size = 1024000;

// A real tar archive of one file, made by tar, cut into MYFILE.001 and
// on; the archive's bytes.
std::string make_tar_set(const temp_dir& d)
{
  temp_dir src;
  spill(src / "inside.bin", pattern("inside", 2500000));
  const std::string tar = src / "whole.tar";
  const std::string make = "tar cf '" + tar + "' -C '" + src.path + "' inside.bin";
  if (std::system(make.c_str()) != 0)
    return "";
  const std::string whole = slurp(tar);
  for (std::size_t at = 0, k = 1; at < whole.size(); at += piece_size, ++k)
    spill(d / piece_name(static_cast<int>(k)), whole.substr(at, piece_size));
  return whole;
}

std::string crc_hex(const std::string& bytes)
{
  const uLong c = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lx", c);
  return hex;
}

// The set's pieces, each with its CRC-32, as an .sfv lists them.
std::string pieces_sfv(const std::string& whole)
{
  std::string sfv;
  for (std::size_t at = 0, k = 1; at < whole.size(); at += piece_size, ++k)
    sfv += piece_name(static_cast<int>(k)) + " " + crc_hex(whole.substr(at, piece_size)) + "\n";
  return sfv;
}

std::string piece_of(const std::string& whole, int k)
{
  return whole.substr(static_cast<std::size_t>(k - 1) * piece_size, piece_size);
}

// A second set beside the first, for runs of several names.
const std::string other = pattern("OTHER.001", 20480) + pattern("OTHER.002", 500);
void other_set(const temp_dir& d, const std::string&)
{
  spill(d / "OTHER.001", other.substr(0, 20480));
  spill(d / "OTHER.002", other.substr(20480));
}

// Calls that would move, cut, reserve or share blocks of the output, or
// write it at an offset: standard output takes none of them.
const std::string no_seeks_calls = "lseek,ftruncate,fallocate,pwrite64,pwritev,pwritev2,copy_file_range,"
                                   "splice,sendfile,ioctl";
// LeakSanitizer cannot work under ptrace: the runs without strace check leaks.
const std::string traced = "ASAN_OPTIONS=detect_leaks=0 strace -f -o trace -e trace=" + no_seeks_calls + " ";

struct stdout_row {
  const char* what;
  // Run by bash in the set's directory, $T the program; it leaves the
  // program's status in the file status.
  std::string shell;
  int status = 0;
  std::function<void(const temp_dir&, const std::string& whole)> setup = {};
  std::string file = "out";  // the file the row looks at afterwards
  // What that file holds, from the set's bytes.
  std::function<std::string(const std::string& whole)> holds = [](const std::string& w) { return w; };
  std::string err_has = {};   // standard error (the file err) holds this
  bool err_as_plain = false;  // ... the whole of it as a plain run's standard output (plain)
  bool only_writes = false;   // the strace log shows none of no_seeks_calls on the output
  bool output_made = false;   // MYFILE.EXT may be made (by a plain run the row makes)
};

void PrintTo(const stdout_row& row, std::ostream* os) { *os << row.what; }

const std::string done_line = "Talvenning completed.\n";

const stdout_row rows[] = {
    {.what = "tar lists the archive it reads from the pipe",
     .shell = "\"$T\" -c MYFILE.EXT 2>err | tar tf - >out; echo ${PIPESTATUS[0]} >status",
     .holds = [](const std::string&) { return std::string("inside.bin\n"); },
     .err_has = done_line},
    {.what = "a reader that leaves early ends the join with a write error",
     .shell = "\"$T\" -c MYFILE.EXT 2>err | head -c 100 >out; echo ${PIPESTATUS[0]} >status",
     .status = 1,
     .holds = [](const std::string& w) { return w.substr(0, 100); },
     .err_has = "\n\nERROR: Standard output could not be written.\ntalven: standard output: Broken pipe\n"},
    {.what = "appended after what the file held",
     .shell = "\"$T\" -c MYFILE.EXT >>out 2>err; echo $? >status",
     .setup = [](const temp_dir& d, const std::string&) { spill(d / "out", "logged before\n"); },
     .holds = [](const std::string& w) { return "logged before\n" + w; },
     .err_has = done_line},
    {.what = "written after what the shell wrote first",
     .shell = "{ echo head; \"$T\" -c MYFILE.EXT 2>err; echo $? >status; } >out",
     .holds = [](const std::string& w) { return "head\n" + w; },
     .err_has = done_line},
    {.what = "the long option",
     .shell = "\"$T\" --stdout MYFILE.EXT >out 2>err; echo $? >status",
     .err_has = done_line},
    {.what = "an output named with a dash",
     .shell = "\"$T\" -o - MYFILE.EXT >out 2>err; echo $? >status",
     .err_has = done_line},
    {.what = "the transcript on standard error is a plain runs standard output",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>err; echo $? >status; \"$T\" MYFILE.EXT >plain 2>&1",
     .err_as_plain = true,
     .output_made = true},
    {.what = "several names join in turn into the one standard output",
     .shell = "\"$T\" -c MYFILE.EXT OTHER.EXT >out 2>err; echo $? >status",
     .setup = other_set,
     .holds = [](const std::string& w) { return w + other; },
     .err_has = "\n2 files talvenned.\n"},
    {.what = "a checksum file of the set as standard output is refused",
     .shell = "\"$T\" -c MYFILE.EXT >>MYFILE.sfv 2>err; echo $? >status",
     .status = 1,
     .setup = [](const temp_dir& d, const std::string& w) { spill(d / "MYFILE.sfv", pieces_sfv(w)); },
     .file = "MYFILE.sfv",
     .holds = pieces_sfv,
     .err_has = "\n\nERROR: MYFILE.sfv is standard output.\n"},
    {.what = "a piece as standard output is refused",
     .shell = "\"$T\" -c MYFILE.EXT >>MYFILE.002 2>err; echo $? >status",
     .status = 1,
     .file = "MYFILE.002",
     .holds = [](const std::string& w) { return piece_of(w, 2); },
     .err_has = "\n\nERROR: MYFILE.002 is standard output.\n"},
    {.what = "standard error into standard output is refused",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>&1; echo $? >status",
     .status = 1,
     .holds = [](const std::string&) { return std::string(); }},
    // With several names, a standard stream that is a piece or a checksum
    // file of any one of the sets takes none of the run's text or bytes.
    {.what = "several names, standard output a piece of the first set",
     .shell = "\"$T\" -c MYFILE.EXT OTHER.EXT >>MYFILE.002 2>err; echo $? >status",
     .status = 1,
     .setup = other_set,
     .file = "MYFILE.002",
     .holds = [](const std::string& w) { return piece_of(w, 2); },
     .err_has = "\n\nERROR: MYFILE.002 is standard output.\n"},
    {.what = "several names, standard output a piece of the last set",
     .shell = "\"$T\" -c OTHER.EXT MYFILE.EXT >>MYFILE.001 2>err; echo $? >status",
     .status = 1,
     .setup = other_set,
     .file = "MYFILE.001",
     .holds = [](const std::string& w) { return piece_of(w, 1); },
     .err_has = "\n\nERROR: MYFILE.001 is standard output.\n"},
    {.what = "several names, standard error into standard output: not even the count",
     .shell = "\"$T\" -c MYFILE.EXT OTHER.EXT >out 2>&1; echo $? >status",
     .status = 1,
     .setup = other_set,
     .holds = [](const std::string&) { return std::string(); }},
    {.what = "standard error into a checksum file of the set is refused",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>>MYFILE.sfv; echo $? >status",
     .status = 1,
     .setup = [](const temp_dir& d, const std::string& w) { spill(d / "MYFILE.sfv", pieces_sfv(w)); },
     .file = "MYFILE.sfv",
     .holds = pieces_sfv},
    {.what = "one set named twice goes out once",
     .shell = "\"$T\" -c MYFILE.EXT ./MYFILE.EXT >out 2>err; echo $? >status",
     .err_has = "\n1 file talvenned.\n"},
    // Bytes or lines that reach no one are no success.
    {.what = "standard output closed, quiet",
     .shell = "\"$T\" -q -c MYFILE.EXT >&- 2>err; echo $? >status",
     .status = 1,
     .holds = [](const std::string&) { return std::string(); },
     .err_has = "talven: standard output: Bad file descriptor\n"},
    {.what = "standard error closed, the run's lines lost",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>&-; echo $? >status",
     .status = 1},
    {.what = "a whole that matches its checksum file",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>err; echo $? >status",
     .setup = [](const temp_dir& d,
                 const std::string& w) { spill(d / "MYFILE.sfv", "MYFILE.EXT " + crc_hex(w) + "\n"); },
     .err_has = "MYFILE.EXT matches MYFILE.sfv.\n"},
    {.what = "a whole that does not match its checksum file fails once its bytes went out",
     .shell = "\"$T\" -c MYFILE.EXT >out 2>err; echo $? >status",
     .status = 1,
     .setup = [](const temp_dir& d,
                 const std::string& w) { spill(d / "MYFILE.sfv", "MYFILE.EXT " + crc_hex(w + "x") + "\n"); },
     .err_has = "\n\nERROR: MYFILE.EXT does not match MYFILE.sfv.\n"},
    {.what = "quiet, standard error holds nothing",
     .shell = "\"$T\" -qc MYFILE.EXT >out 2>err; echo $? >status; test -s err || echo empty >err",
     .err_has = "empty\n"},
    {.what = "the null device takes the bytes",
     .shell = traced + "\"$T\" -c MYFILE.EXT >/dev/null 2>err; echo $? >status",
     .holds = [](const std::string&) { return std::string(); },
     .only_writes = true},
    {.what = "a file appended to is only written",
     .shell = traced + "\"$T\" -c MYFILE.EXT >>out 2>err; echo $? >status",
     .setup = [](const temp_dir& d, const std::string&) { spill(d / "out", "logged before\n"); },
     .holds = [](const std::string& w) { return "logged before\n" + w; },
     .only_writes = true},
    {.what = "a file written from its start is only written",
     .shell = traced + "\"$T\" -c MYFILE.EXT >out 2>err; echo $? >status",
     .only_writes = true},
    {.what = "a pipe is only written",
     .shell = traced + "\"$T\" -c MYFILE.EXT 2>err | cat >out; echo ${PIPESTATUS[0]} >status",
     .only_writes = true},
    {.what = "a file whose whole is checked is only written",
     .shell = traced + "\"$T\" -c MYFILE.EXT >out 2>err; echo $? >status",
     .setup = [](const temp_dir& d,
                 const std::string& w) { spill(d / "MYFILE.sfv", "MYFILE.EXT " + crc_hex(w) + "\n"); },
     .only_writes = true},
};

class JoinedToStdout : public testing::TestWithParam<stdout_row> {};

}  // namespace

TEST_P(JoinedToStdout, JoinedBytesAloneOnStandardOutput)
{
  const stdout_row& row = GetParam();
  if (!have("tar") || !have("bash") || (row.only_writes && !have("strace")))
    GTEST_SKIP() << "needs tar, bash" << (row.only_writes ? " and strace" : "");
  temp_dir d;
  const std::string whole = make_tar_set(d);
  ASSERT_FALSE(whole.empty()) << "tar made no archive";
  ASSERT_GT(whole.size(), 2 * piece_size);
  if (row.setup)
    row.setup(d, whole);
  run_opts o;
  o.env = {"T=" + prog};
  const run_result r = run("/bin/bash", {"-c", row.shell}, d.path, o);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(slurp(d / "status"), std::to_string(row.status) + "\n") << slurp(d / "err");
  const std::string held = slurp(d / row.file), want = row.holds(whole);
  EXPECT_EQ(held.size(), want.size()) << held.substr(0, 400);
  EXPECT_TRUE(held == want) << "other bytes than the set's";
  const std::string err = slurp(d / "err");
  if (!row.err_has.empty()) {
    EXPECT_NE(err.find(row.err_has), std::string::npos) << err;
  }
  if (row.err_as_plain) {
    EXPECT_EQ(err, slurp(d / "plain"));
    EXPECT_TRUE(err.ends_with(done_line)) << err;
  }
  if (row.only_writes) {
    const std::string trace = slurp(d / "trace");
    for (const char* call : {"lseek(", "ftruncate(", "fallocate(", "pwrite", "copy_file_range(", "splice(",
                             "sendfile(", "FICLONE"})
      EXPECT_EQ(trace.find(call), std::string::npos) << call << " in\n" << trace;
    EXPECT_NE(err.find(done_line), std::string::npos) << err;
  }
  if (!row.output_made) {
    EXPECT_FALSE(exists(d / "MYFILE.EXT")) << "the output was made as a file";
  }
  EXPECT_FALSE(exists(d / ".MYFILE.EXT.talven"));
}

INSTANTIATE_TEST_SUITE_P(ToStdout, JoinedToStdout, testing::ValuesIn(rows), by_what());

// Joined bytes are no text for a screen: on a terminal the run is refused
// before a piece is read, and says what to do.
TEST(StdoutTerminal, IsRefusedBeforeAnythingIsRead)
{
  temp_dir d;
  const std::string first = pattern("MYFILE.001", 10240);
  spill(d / "MYFILE.001", first);
  spill(d / "MYFILE.002", pattern("MYFILE.002", 500));
  pty_run p(prog, {"-c", "MYFILE.EXT"}, d.path);
  EXPECT_EQ(p.wait(), 1) << p.screen;
  p.shows("a pipe.", 1000);
  EXPECT_NE(p.screen.find("ERROR: Standard output is a terminal, and the joined file would go there: send it "
                          "into a file or a pipe."),
            std::string::npos)
      << p.screen;
  EXPECT_EQ(p.screen.find("Reading"), std::string::npos) << p.screen;
  EXPECT_EQ(p.screen.find(first.substr(0, 40)), std::string::npos) << "piece bytes on the screen";
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

// A piece written over while the join is under way, after bytes before it
// went out: they stay out (a pipe cannot be taken back, nor is standard
// output ever cut), and the run ends in the error.
TEST(StdoutChanged, APieceWrittenOverAfterBytesWentOutIsAnError)
{
  if (!have("strace"))
    GTEST_SKIP() << "needs strace";
  temp_dir d;
  const std::string p1 = pattern("MYFILE.001", 102400), p2 = pattern("MYFILE.002", 102400),
                    p3 = pattern("MYFILE.003", 500);
  spill(d / "MYFILE.001", p1);
  spill(d / "MYFILE.002", p2);
  spill(d / "MYFILE.003", p3);
  const std::string log = d / "trace", out = d / "out";
  spill(out, "logged before\n");
  run_opts o;
  // Traced: the second piece and standard output's file. The first read
  // of the second piece is held until the test has written it over.
  o.wrap = {"strace",
            "-f",
            "-y",
            "-o",
            log,
            "-P",
            d / "MYFILE.002",
            "-P",
            out,
            "-e",
            "inject=pread64:signal=SIGSTOP:when=1",
            "--"};
  o.stdout_to = out;
  o.append = true;
  run_behind j(prog, {"-c", "MYFILE.EXT"}, d.path, o);
  const strace_stop stop = stop_shows(log);
  const std::string written = pattern("written over", p2.size());
  const int fd = open((d / "MYFILE.002").c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(pwrite(fd, written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
  close(fd);
  stop.go_on();
  const run_result& r = j.result();
  const std::string trace = slurp(log);
  ASSERT_TRUE(stop.done) << "the join never got there:\n" << trace;
  EXPECT_NE(stop.call.find("MYFILE.002"), std::string::npos) << stop.call;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("\n\nERROR: MYFILE.002 changed while it was read.\n"), std::string::npos) << r.err;
  const std::string held = slurp(out);
  EXPECT_TRUE(held.starts_with("logged before\n" + p1))
      << "what went before was not kept, or piece 1 not sent";
  EXPECT_LE(held.size(), 14 + p1.size() + p2.size());
  for (const char* call : {"lseek(", "ftruncate(", "fallocate(", "pwrite", "FICLONE"})
    EXPECT_EQ(trace.find(call), std::string::npos) << call << " in\n" << trace;
  EXPECT_FALSE(exists(d / "MYFILE.EXT"));
}

// Standard error a terminal, standard output a file: the screen shows the
// run as it goes, progress and all, and none of the bytes.
TEST(StdoutTerminal, StandardErrorShowsTheRunAsItGoes)
{
  if (!have("tmux") || package_build())
    GTEST_SKIP() << "needs tmux";
  temp_dir d;
  ASSERT_EQ(mkfifo((d / "MYFILE.001").c_str(), 0600), 0);
  // Read and write end in one: the program's open does not wait for us.
  const int writer = open((d / "MYFILE.001").c_str(), O_RDWR | O_CLOEXEC);
  const std::string fed = pattern("MYFILE.001", 10240 + 100);
  tmux_session t("cd " + d.path + " && " + prog + " -c MYFILE.EXT >out; echo status $?; sleep 10");
  EXPECT_NE(t.screen("Reading MYFILE.001").find("Reading MYFILE.001"), std::string::npos);
  EXPECT_EQ(write(writer, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
  close(writer);
  const std::string screen = t.screen("status");
  EXPECT_NE(screen.find("MYFILE.001 talvenned."), std::string::npos) << screen;
  EXPECT_NE(screen.find("Talvenning completed."), std::string::npos) << screen;
  EXPECT_NE(screen.find("status 0"), std::string::npos) << screen;
  EXPECT_TRUE(slurp(d / "out") == fed) << "not the piece's bytes";
}
