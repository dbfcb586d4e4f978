/*
 * Runs the program under test in a controlled child process and gives tests the files, file
 * systems and screens to judge it by. The argument vector and environment are built before the
 * fork; the child then resets its signals and limits and executes quiet_room, which starts the
 * program. Output comes back through capture files, through a pseudo-terminal that the test has to
 * keep draining, or through a tmux server that is asked for its screen. The file helpers report
 * failure by value, mostly -1, false or an empty string.
 */
#include "support/run.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string quiet_room = QUIET_BIN;

temp_dir::temp_dir(const std::string& parent)
{
  std::string where = parent;
  if (where.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    where = tmp && *tmp ? tmp : "/tmp";
  }
  std::string tmpl = where + "/talven-test-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so tmpl is the real path afterwards.
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed in " + where);
  path = tmpl;
}

temp_dir::~temp_dir()
{
  std::error_code ec;
  // Tests take permissions away; give them back so everything goes.
  for (auto& e : fs::recursive_directory_iterator(path, ec))
    if (!e.is_symlink())
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

const char* const no_ext4 =
    "needs ext4: set TALVEN_TEST_DIR to a directory on ext4, or run as root with loop devices";

namespace {

bool on_ext4(const std::string& dir)
{
  struct statfs s;
  return statfs(dir.c_str(), &s) == 0 && s.f_type == EXT4_SUPER_MAGIC;
}

// An ext4 image of this process's own, mounted while it runs.
struct ext4_image {
  std::string dir, image;
  ~ext4_image()
  {
    // An empty dir means that no image was mounted. Otherwise the unmount comes first, since a
    // mount point in use cannot be removed.
    if (dir.empty())
      return;
    [[maybe_unused]] const int r = std::system(("umount '" + dir + "' 2>/dev/null").c_str());
    rmdir(dir.c_str());
    unlink(image.c_str());
  }
};

}  // namespace

const std::string& ext4_dir()
{
  // A static of the function, so that it outlives the lambda that fills it and its destructor
  // unmounts the image at normal exit.
  static ext4_image made;
  // Runs once, on the first call, and the answer holds for the whole process. The first choice
  // that applies wins: the pinned directory, the temporary directory if it is on ext4, then a new
  // loop image. An empty string means that none was to be had.
  static const std::string dir = [] {
    if (const char* pinned = std::getenv("TALVEN_TEST_DIR"); pinned && *pinned)
      return std::string(pinned);
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && *tmp ? tmp : "/tmp";
    if (on_ext4(parent))
      return parent;
    if (geteuid() != 0 || access("/dev/loop-control", F_OK) != 0 || package_build())
      return std::string();
    temp_dir scratch;  // only for a unique name; the image lives beside it
    made.image = scratch.path + ".img";
    made.dir = scratch.path + ".mnt";
    const std::string make = "truncate -s 256M '" + made.image + "' && mkfs.ext4 -q -F '" + made.image +
                             "' >/dev/null 2>&1 && mkdir -p '" + made.dir + "' && mount -o loop '" +
                             made.image + "' '" + made.dir + "' && chmod 1777 '" + made.dir + "'";
    if (std::system(make.c_str()) != 0 || !on_ext4(made.dir)) {
      rmdir(made.dir.c_str());
      unlink(made.image.c_str());
      // Keeps the destructor of made from cleaning up a second time.
      made.dir.clear();
      return std::string();
    }
    return made.dir;
  }();
  return dir;
}

loop_fs::loop_fs(const std::string& mkfs, long long mb, const std::string& options)
{
  const std::string make = "truncate -s " + std::to_string(mb) + "M " + image + " && " + mkfs + " " + image +
                           " >/dev/null 2>&1 && mkdir " + mnt + " && mount -o loop" +
                           (options.empty() ? "" : "," + options) + " " + image + " " + mnt + " 2>/dev/null";
  // The mount is the last link of the chain, so up is true only when every step worked, and only
  // then does the destructor unmount.
  up = std::system(make.c_str()) == 0;
}

loop_fs::~loop_fs()
{
  if (up) [[maybe_unused]]
    const int r = std::system(("umount " + mnt).c_str());
}

long long loop_fs::used()
{
  // File systems with delayed allocation give data its blocks at writeback; without the sync,
  // bytes just written could be missing from the count.
  sync();
  struct statvfs v {};
  statvfs(mnt.c_str(), &v);
  return static_cast<long long>(v.f_blocks - v.f_bfree) * static_cast<long long>(v.f_frsize);
}

bool have(const std::string& tool)
{
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> help_screen(const std::string& file)
{
  const std::string shade = "\u2591";
  std::ifstream f(file);
  std::vector<std::string> box;
  for (std::string l; std::getline(f, l);) {
    // A border is whole already; a line of text gets its closing one.
    std::size_t glyphs = 0;
    // UTF-8 continuation bytes are passed over, so characters are counted, not bytes: the
    // three-byte shade counts once.
    for (const char ch : l)
      glyphs += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    // A line of 10 glyphs gets 64 spaces and the shade, 75 columns in all; one of 74 gets the
    // shade alone.
    if (glyphs < 75)
      l += std::string(74 - std::min<std::size_t>(glyphs, 74), ' ') + shade;
    box.push_back(l);
  }
  return box;
}

// A file that cannot be opened reads as an empty string. run relies on this when output was sent
// elsewhere and its capture file was never made.
std::string slurp(const std::string& path)
{
  // A case may make a file unreadable for the program; the test, its owner,
  // reads it back all the same, as root would.
  struct stat st;
  // The order matters: errno is read straight after access, and st is filled before its mode and
  // owner are looked at. chmod comes last, so grant is true only if the mode was changed and has
  // to be put back.
  const bool grant = access(path.c_str(), R_OK) != 0 && errno == EACCES && lstat(path.c_str(), &st) == 0 &&
                     S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                     chmod(path.c_str(), st.st_mode | S_IRUSR) == 0;
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  // st still holds the mode from before the grant; the mask drops the file type bits.
  if (grant)
    chmod(path.c_str(), st.st_mode & 07777);
  return s.str();
}

// Matches do not overlap: "aa" is found twice in "aaaa". The needle must not be empty, since the
// search moves on by its length.
std::size_t count(const std::string& hay, const std::string& needle)
{
  std::size_t n = 0;
  for (std::size_t at = 0; (at = hay.find(needle, at)) != std::string::npos; at += needle.size())
    ++n;
  return n;
}

// Counts the range clones that succeeded in strace's output: a failed call's line does not end in
// = 0.
std::size_t shares(const std::string& trace)
{
  std::size_t n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    n += line.find("FICLONERANGE") != std::string::npos && line.ends_with(" = 0");
  return n;
}

void spill(const std::string& path, const std::string& bytes)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entries(const std::string& dir)
{
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    v.push_back(e.path().filename().string());
  // A directory is read in no set order; sorted, the names can be compared with a fixed list.
  std::sort(v.begin(), v.end());
  return v;
}

bool exists(const std::string& path)
{
  struct stat st;
  // lstat looks at the name itself, so a symbolic link whose target is gone still exists.
  return lstat(path.c_str(), &st) == 0;
}

long long allocated(const std::string& path)
{
  struct stat st;
  // st_blocks counts units of 512 bytes, whatever the file system's block size.
  return stat(path.c_str(), &st) == 0 ? st.st_blocks * 512LL : -1;
}

long long size_in_blocks(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return -1;
  const long long bs = st.st_blksize;
  // Rounds up to whole blocks: with blocks of 4096, 5000 bytes give 8192, while 8192 stays and 0
  // stays 0.
  return (st.st_size + bs - 1) / bs * bs;
}

// Sums the mapped bytes beyond the file's last block, such as space set aside and not given back;
// -1 if the file cannot be opened or mapped.
long long allocated_past_end(const std::string& path)
{
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  const long long end = size_in_blocks(path);
  constexpr unsigned batch = 64;
  // The extents follow the fiemap header in memory, so one buffer holds the header and a full
  // batch.
  std::vector<char> buf(sizeof(fiemap) + batch * sizeof(fiemap_extent));
  long long past = 0;
  for (std::uint64_t from = 0;;) {
    auto* m = reinterpret_cast<fiemap*>(buf.data());
    *m = fiemap{};
    m->fm_start = from;
    // Reaches to the largest offset, not to the file's size, because the extents looked for lie
    // past the end.
    m->fm_length = ~0ULL - from;
    // Writes dirty data out first, so that delayed allocations have their extents by the time they
    // are listed.
    m->fm_flags = FIEMAP_FLAG_SYNC;
    m->fm_extent_count = batch;
    if (ioctl(fd, FS_IOC_FIEMAP, m) != 0) {
      past = -1;
      break;
    }
    if (m->fm_mapped_extents == 0)
      break;
    bool last = false;
    for (unsigned i = 0; i < m->fm_mapped_extents; ++i) {
      const fiemap_extent& e = m->fm_extents[i];
      const long long a = static_cast<long long>(e.fe_logical);
      const long long b = a + static_cast<long long>(e.fe_length);
      // Only the part past end counts: with end at 8192, an extent from 4096 to 20480 adds 12288,
      // and one that stops at 8192 adds nothing.
      past += std::max(0LL, b - std::max(a, end));
      // The next batch starts where this extent stops, so a file with more than 64 extents is
      // walked without counting one twice.
      from = static_cast<std::uint64_t>(b);
      last = last || (e.fe_flags & FIEMAP_EXTENT_LAST);
    }
    if (last)
      break;
  }
  close(fd);
  return past;
}

// Finds out by trying, on two probe files it removes again: true only where a clone is refused but
// space can be allocated beyond a file's size. tmpfs is ruled out by its type before that.
bool reserves_here(const std::string& dir)
{
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC)
    return false;
  const std::string a = dir + "/.reserve-probe-a", b = dir + "/.reserve-probe-b";
  spill(a, std::string(65536, 'r'));
  const int from = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool shares = ioctl(to, FICLONE, from) == 0;
  const bool sets_aside = fallocate(to, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  close(from);
  close(to);
  unlink(a.c_str());
  unlink(b.c_str());
  return !shares && sets_aside;
}

std::string pattern(const std::string& seed, std::size_t n)
{
  std::string s(n, '\0');
  // The lowest bit is set because a state of zero would stay zero through every shift and xor.
  // Within a run the same seed gives the same bytes, and a shorter pattern is the start of a
  // longer one.
  unsigned long x = std::hash<std::string>{}(seed) | 1;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string piece_name(int k, const std::string& stem)
{
  const std::string n = std::to_string(k);
  // Pads to three digits and never cuts: 7 gives .007 and 1000 gives .1000.
  return stem + "." + std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n;
}

// Drops the first three lines; output with fewer than three line ends gives an empty string.
std::string after_banner(const std::string& out)
{
  std::size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = out.find('\n', at);
    if (at != std::string::npos)
      ++at;
  }
  return at == std::string::npos ? std::string() : out.substr(at);
}

namespace {

// What a child needs to become the program, all made before the fork: a
// test with a thread of its own (a FIFO's writer) may hold the
// allocator's lock as it forks, and a child that allocated would wait on
// it for ever.
struct prepared_exec {
  // These own the characters that argv and envp point into. Moving the struct keeps the pointers
  // good; a copy's pointers would still lead into the original.
  std::vector<std::string> words, env;
  std::vector<char*> argv, envp;
};

// Without what points a program at a sound server or a sound
// configuration of the user running the tests.
bool forgotten(const std::string& entry)
{
  // The = belongs to the match, so HOME does not take a longer name such as HOMEPAGE with it.
  for (const char* v : {"ALSA_CONFIG_PATH", "XDG_RUNTIME_DIR", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                        "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "AUDIODEV", "HOME"})
    if (entry.rfind(std::string(v) + "=", 0) == 0)
      return true;
  return false;
}

prepared_exec prepare_exec(const std::string& prog, const std::vector<std::string>& args,
                           const run_opts& opts)
{
  prepared_exec x;
  const auto key_of = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
  // Each later one in place of an earlier of its name.
  std::vector<std::string> added;
  const auto add = [&](const std::string& entry) {
    std::erase_if(added, [&](const std::string& a) { return key_of(a) == key_of(entry); });
    added.push_back(entry);
  };
  // Added first, so that a HOME in opts.env replaces it.
  add("HOME=/nonexistent");
  for (const std::string& e : opts.env)
    add(e);
  // LeakSanitizer cannot work under ptrace; the runs without strace check leaks.
  if (!opts.wrap.empty())
    add("ASAN_OPTIONS=detect_leaks=0");
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Only inherited entries are filtered here. An ALSA_CONFIG_PATH given in opts.env still
    // reaches the program.
    if (forgotten(entry) || std::any_of(added.begin(), added.end(),
                                        [&](const std::string& a) { return key_of(a) == key_of(entry); }))
      continue;
    x.env.push_back(entry);
  }
  x.env.insert(x.env.end(), added.begin(), added.end());
  // execve searches no PATH, so the first word is quiet_room's own path; quiet_room then finds the
  // next word, such as strace, through PATH. The order is quiet_room, wrapper, program, arguments.
  x.words = {quiet_room};
  x.words.insert(x.words.end(), opts.wrap.begin(), opts.wrap.end());
  // Under memcheck, every run without a wrapper of its own.
  if (opts.wrap.empty() && std::getenv("TALVEN_VALGRIND"))
    x.words.insert(x.words.end(), {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                                   "--errors-for-leak-kinds=definite", "--"});
  x.words.push_back(prog);
  x.words.insert(x.words.end(), args.begin(), args.end());
  // Pointers are taken only once words is complete, as a growing vector may move its strings.
  for (std::string& w : x.words)
    x.argv.push_back(w.data());
  x.argv.push_back(nullptr);
  for (std::string& e : x.env)
    x.envp.push_back(e.data());
  x.envp.push_back(nullptr);
  return x;
}

// In the child: only calls that take no lock, up to the program's start.
[[noreturn]] void exec_prepared(const prepared_exec& x, const std::string& cwd, const run_opts& opts)
{
  if (chdir(cwd.c_str()) != 0)
    _exit(126);
  // The test's own dispositions are not the program's: it starts as a
  // shell would start it.
  for (int sig = 1; sig < NSIG; ++sig)
    signal(sig, SIG_DFL);
  // Has to follow the reset above. An ignored signal stays ignored across execve, so this reaches
  // the program.
  for (int sig : opts.ignored)
    signal(sig, SIG_IGN);
  // The mask of blocked signals also survives execve, so a signal blocked in the test would never
  // arrive in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A negative limit means none; 0 is a real one. It is inherited by quiet_room and the wrapper as
  // well as the program.
  if (opts.fsize_limit >= 0) {
    rlimit rl{static_cast<rlim_t>(opts.fsize_limit), static_cast<rlim_t>(opts.fsize_limit)};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  execve(x.argv[0], x.argv.data(), x.envp.data());
  _exit(127);
}

// One number for both ways to end, as in a shell: exit 3 gives 3, death by SIGTERM (15) gives 143.
int decode(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws); }

}  // namespace

// Does not fork: the calling process itself becomes the program, so nothing after the call runs.
void exec_program(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd)
{
  exec_prepared(prepare_exec(prog, args, run_opts{}), cwd, run_opts{});
}

run_result run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
               const run_opts& opts)
{
  run_result r;
  // Apart from cwd, so that the capture files do not show up among the files a test lists there.
  temp_dir cap;
  const std::string outp = cap / "out", errp = cap / "err";
  const prepared_exec x = prepare_exec(prog, args, opts);
  const std::string& to = opts.stdout_to.empty() ? outp : opts.stdout_to;

  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(to.c_str(), O_WRONLY | O_CREAT | (opts.append ? O_APPEND : O_TRUNC), 0600);
    // Merged, both streams share one open file and its offset, so the text lies in the order it
    // was written.
    int e = opts.merge_stderr        ? o
            : opts.stderr_to.empty() ? open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                     : open(opts.stderr_to.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    exec_prepared(x, cwd, opts);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = decode(ws);
  r.out = slurp(outp);
  r.err = slurp(errp);
  return r;
}

#include <chrono>
#include <poll.h>
#include <thread>

pty_run::pty_run(const std::string& prog, const std::vector<std::string>& args, const std::string& cwd,
                 const std::string& typed_ahead)
{
  // The parent keeps its slave end open as well, so reading master does not fail with EIO once the
  // program has gone.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(slave, &initial);
  // Written before the fork, the keys already wait in the terminal's queue when the program first
  // reads.
  if (!typed_ahead.empty())
    type(typed_ahead);
  const prepared_exec x = prepare_exec(prog, args, run_opts{});
  pid = fork();
  if (pid == 0) {
    // Only a session leader may take a controlling terminal, so setsid comes before TIOCSCTTY.
    // With it, a typed Ctrl-C can become SIGINT.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    exec_prepared(x, cwd, run_opts{});
  }
}

pty_run::~pty_run()
{
  if (running()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  close(slave);
}

// screen gathers everything since the start, so text that was shown earlier is found at once, even
// if the program has since erased it.
bool pty_run::shows(const std::string& want, int ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (screen.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    // Waits in short turns, so that the deadline is looked at even when nothing arrives.
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0)
        screen.append(buf, static_cast<std::size_t>(n));
    }
  }
  return screen.find(want) != std::string::npos;
}

bool pty_run::running()
{
  if (pid <= 0)
    return false;
  int ws = 0;
  pid_t r = waitpid(pid, &ws, WNOHANG);
  if (r == 0)
    return true;
  if (r == pid) {
    status = decode(ws);
    // The process is reaped and its number may be used again; with -1 no later call waits for it
    // or kills it.
    pid = -1;
  }
  return false;
}

int pty_run::wait(int ms)
{
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (running()) {
    if (std::chrono::steady_clock::now() >= end)
      return -1;
    // A terminal holds only so much unread output. Undrained, the program would block in its write
    // and never end.
    shows("\x01never", 5);  // keep draining the screen
  }
  // The last output may still be unread here; a call to shows brings it into screen.
  return status;
}

void pty_run::type(const std::string& keys)
{
  if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("typing failed");
}

tmux_session::tmux_session(const std::string& command, int w, int h)
{
  // The command goes into a file, so its quotes need not survive the shell and tmux.
  const std::string script = dir_ / "command.sh";
  spill(script, command + "\n");
  // A server of its own per session: kill-server returns before the old
  // server is gone, and a new session on its socket would meet it dying.
  static int sessions = 0;
  // The process id keeps test programs that run side by side apart, and /dev/null in place of a
  // configuration leaves the user's tmux settings out.
  tmux_ = "LANG=C.UTF-8 tmux -u -L talven-test-" + std::to_string(getpid()) + "-" +
          std::to_string(++sessions) + " -f /dev/null ";
  const std::string start = tmux_ + "new-session -d -x " + std::to_string(w) + " -y " + std::to_string(h) +
                            " '" + quiet_room + " sh " + script + "'";
  if (std::system(start.c_str()) != 0)
    throw std::runtime_error("tmux would not start");
}

tmux_session::~tmux_session()
{
  [[maybe_unused]] const int r = std::system((tmux_ + "kill-server 2>/dev/null").c_str());
}

std::string tmux_session::screen(const std::string& want, int ms, bool trailing_spaces)
{
  std::string screen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    FILE* p = popen((tmux_ + "capture-pane -p" + (trailing_spaces ? " -N" : "")).c_str(), "r");
    // Each capture replaces the one before, so this is the screen as it stands. On timeout the
    // last capture is returned, and the caller has to look for want itself.
    screen.clear();
    char buf[4096];
    std::size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
      screen.append(buf, n);
    if (p)
      pclose(p);
    if (screen.find(want) != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return screen;
}

void tmux_session::keys(const std::string& names)
{
  // The shell splits names at spaces, so "Down Enter" sends two keys.
  if (std::system((tmux_ + "send-keys " + names).c_str()) != 0)
    throw std::runtime_error("tmux send-keys failed");
}

std::string tmux_screen(const std::string& command, const std::string& want, int w, int h)
{
  tmux_session t(command, w, h);
  return t.screen(want);
}

bool package_build()
{
  const char* v = std::getenv("TALVEN_PACKAGE_BUILD");
  return v && *v;
}

bool blocked_in_read(int pid)
{
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  // The file starts with the number of the call the process is blocked in; the space ends that
  // number, so 63 does not match 631. 500 tries 10 ms apart give it about five seconds.
  const std::string in_read = std::to_string(SYS_read) + " ";
  for (int i = 0; i < 500; ++i) {
    if (slurp(path).rfind(in_read, 0) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
