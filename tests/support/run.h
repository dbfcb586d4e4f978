#pragma once
// Running the built program for real: a fresh directory, real files, a
// real child process, and what it wrote.

#include <string>
#include <vector>

struct run_opts {
  std::vector<std::string> wrap;  // e.g. strace ... -- ; the program comes after
  long fsize_limit = -1;          // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  bool merge_stderr = false;      // stderr into the same file as stdout
  bool terminal = false;          // stdout (and stdin) on a pseudo-terminal
};

struct run_result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // what reached standard output
  std::string err;
};

run_result run(const std::string& prog, const std::vector<std::string>& args,
               const std::string& cwd, const run_opts& opts = {});

// A directory under /tmp that removes itself.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string slurp(const std::string& path);
void spill(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// n bytes that differ from piece to piece and from block to block.
std::string pattern(const std::string& seed, std::size_t n);
// The program's banner and help text aside: from the first line end
// after the banner on.
std::string after_banner(const std::string& out);
