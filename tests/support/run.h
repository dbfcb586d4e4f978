#pragma once
// Running the built program for real: a fresh directory, real files, a
// real child process, and what it wrote.

#include <string>
#include <termios.h>
#include <vector>

struct run_opts {
  std::vector<std::string> wrap;  // e.g. strace ... -- ; the program comes after
  long fsize_limit = -1;          // RLIMIT_FSIZE in bytes
  bool merge_stderr = false;      // stderr into the same file as stdout
  std::vector<std::string> env;   // NAME=value, added for the child
  std::string stdout_to;          // standard output into this file instead
  bool append = false;            // ... opened as >> opens it
  std::string stderr_to;          // standard error appended to this file instead
  std::vector<int> ignored;       // signals the program starts with ignored
};

// Every program a test runs goes through the quiet room: no speaker, no
// sound card and no sound server can be reached from it, whatever this
// machine has (tests/support/quiet.cpp).
extern const std::string quiet_room;

struct run_result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // what reached standard output
  std::string err;
};

run_result run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
               const run_opts& opts = {});

// In a child of the test's own making: become the program, in the quiet
// room, as run() starts it; the standard descriptors are the child's.
[[noreturn]] void exec_program(const std::string& prog, const std::vector<std::string>& args,
                               const std::string& cwd = ".");

// A directory that removes itself: under parent, or under TMPDIR (else
// /tmp) when none is given.
struct temp_dir {
  std::string path;
  explicit temp_dir(const std::string& parent = "");
  ~temp_dir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A directory on ext4, for tests that pin the copy path the program takes
// there (its buffer and its reservation): TALVEN_TEST_DIR, else TMPDIR's
// (or /tmp's) own where that is ext4, else, as root, an image mounted once
// for the process and removed at its end. Empty where none can be had.
const std::string& ext4_dir();
// Why a test that needs ext4_dir() is skipped without it.
extern const char* const no_ext4;

// A file system of its own, in an image file made by mkfs, mounted for
// the test as root and unmounted with the object; up says it is there.
struct loop_fs {
  temp_dir d;
  std::string image = d / "fs.img", mnt = d / "mnt";
  bool up = false;
  // options: mount's -o besides loop.
  loop_fs(const std::string& mkfs, long long mb, const std::string& options = "");
  ~loop_fs();
  loop_fs(const loop_fs&) = delete;
  loop_fs& operator=(const loop_fs&) = delete;
  // Bytes of the file system in use.
  long long used();
};
// The tool is on the PATH.
bool have(const std::string& tool);

std::string slurp(const std::string& path);
// How often needle stands in hay, not overlapping.
std::size_t count(const std::string& hay, const std::string& needle);
// The block shares (FICLONERANGE) that succeeded, in an strace log.
std::size_t shares(const std::string& trace);
void spill(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// The names in directory dir, sorted.
std::vector<std::string> entries(const std::string& dir);
// Bytes of disk the file at path holds, -1 if there is none.
long long allocated(const std::string& path);
// Bytes the file's extents hold past its last block (FIEMAP): space set
// aside and never given back. Unlike allocated(), blind to the file
// system's own metadata. -1 if it cannot be told.
long long allocated_past_end(const std::string& path);
// Its size rounded up to whole blocks of its file system: the most a file
// with nothing set aside past its end holds. -1 if there is none.
long long size_in_blocks(const std::string& path);
// A join into dir has space set aside past its output's end while it runs:
// dir's file system takes fallocate, and neither shares blocks (btrfs,
// XFS with reflink) nor keeps files in memory (tmpfs), where the program
// sets nothing aside.
bool reserves_here(const std::string& dir);
// n bytes that differ from piece to piece and from block to block.
std::string pattern(const std::string& seed, std::size_t n);
// Piece k of a numbered set: MYFILE.001, or stem.001.
std::string piece_name(int k, const std::string& stem = "MYFILE");
// The help box as it must look, line by line, as a terminal shows it:
// the text of the picture in file, each line framed 75 glyphs wide.
std::vector<std::string> help_screen(const std::string& file);
// The program's banner and help text aside: from the first line end
// after the banner on.
std::string after_banner(const std::string& out);

// The program on a pseudo-terminal of its own, as its controlling terminal;
// the test keeps the terminal's other side open too, so whatever the
// program leaves in the input queue can be read afterwards.
struct pty_run {
  int master = -1;
  int slave = -1;
  int pid = -1;        // -1 once it has ended
  int status = -1;     // exit status, or 128 + signal, once it has ended
  std::string screen;  // everything the program wrote so far
  termios initial{};   // the terminal's modes before the program could change them

  pty_run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
          const std::string& typed_ahead = "");
  ~pty_run();
  pty_run(const pty_run&) = delete;
  pty_run& operator=(const pty_run&) = delete;

  // Read the terminal until the screen holds want, for at most ms.
  bool shows(const std::string& want, int ms = 5000);
  bool running();
  // The exit status (128 + signal), or -1 if still running after ms.
  int wait(int ms = 5000);
  void type(const std::string& keys);
};

// Wait (up to 5 s) until process pid sits in read(2), blocked on input.
bool blocked_in_read(int pid);

// Set by debian/rules for the tests at package build time, where root,
// loop devices and tmux are not to be counted on: the tests that need them
// skip themselves there.
bool package_build();

// A shell command, in the quiet room, in a detached tmux session of w x h
// cells; the session goes with the object.
struct tmux_session {
  tmux_session(const std::string& command, int w = 90, int h = 40);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;
  // The screen once it shows want, or as it is after ms; spaces at the
  // ends of lines kept or not.
  std::string screen(const std::string& want, int ms = 5000, bool trailing_spaces = false);
  // Keys as tmux send-keys names them ("C-z", "Enter", "x").
  void keys(const std::string& names);

private:
  temp_dir dir_;
  std::string tmux_;
};

// The screen of a shell command once it shows want (or after 5 s).
std::string tmux_screen(const std::string& command, const std::string& want, int w = 90, int h = 40);
