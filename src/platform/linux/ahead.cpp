// Reading ahead: while the join copies one piece, two helper threads bring
// the next ones into the page cache, on descriptors of their own, at most
// a window ahead of the copy. They never touch the output, and what they
// meet (a piece gone, unreadable, no memory) they let be: the join opens
// and reads every piece itself and meets it there. They serve one set:
// the join's end, or the next set, stops them and waits for them.

#include "platform/shared.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace {

// How far ahead of the copy, in the set's bytes.
constexpr long long window = 64LL << 20;
// Less than this past piece 1 is joined in milliseconds even from disk:
// no threads for it (README, Performance).
constexpr long long least_set = 4LL << 20;
// Pieces this large are read into a throwaway buffer: the kernel already
// reads far ahead of one large piece's reader, and advice only queues
// behind it, where two more readers do gain (README, Performance).
constexpr long long read_from = 4LL << 20;
// What a helper asks for, or reads, at a time: one readahead(2) brings in
// at most the device's readahead or request size (8 MiB here, 128 KiB on
// many), so a large piece is asked for in steps.
constexpr long long step = 1LL << 20;
constexpr int helpers = 2;
// A reading helper's buffer: small, since the kernel's own readahead for
// the helper's descriptor does the work, and all of it counts as memory.
constexpr long long throwaway = 128 << 10;
// Pieces found in memory in a row, after which the helpers end.
constexpr int warm_run = 8;
// Descriptors left free for the join beside the helpers' own: its next
// piece, its pipe, the sound at the end, and room to spare.
constexpr long join_needs = 16;

struct plan {
  std::vector<std::string> names;
  std::vector<long long> sizes;
  std::vector<long long> start;      // each piece's offset in the set
  std::atomic<long long> at{0};      // where the copy is, in the set
  std::atomic<std::size_t> next{1};  // the piece a helper takes next
  std::atomic<int> warm{0};          // pieces found in memory, one after another
  std::atomic<bool> over{false};     // the join is done with the set
  bool gone = false;                 // the helpers were started
  std::vector<std::thread> threads;
};
// The set being joined. Left as it is when the program exits: its helpers
// may still run then, and their threads must not be destroyed under them.
plan* ahead = nullptr;

// Until the copy is within a window of end; false once the set is over.
bool wait_for(plan& p, long long end)
{
  long long at = p.at.load();
  while (!p.over.load() && end > at + window) {
    p.at.wait(at);
    at = p.at.load();
  }
  return !p.over.load();
}

// A piece's descriptor of a helper's own, or -1 if it is no regular file
// now. Its name is opened by path alone first: a FIFO put there since
// must not have a reader come and go (its writer would write into the
// void, and the join find it empty), nor a device be opened at all.
int open_regular(const std::string& name)
{
  const int path = open(name.c_str(), O_PATH | O_CLOEXEC);
  if (path < 0)
    return -1;
  struct stat st;
  int fd = -1;
  if (fstat(path, &st) == 0 && S_ISREG(st.st_mode))
    fd = open(("/proc/self/fd/" + std::to_string(path)).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  close(path);
  return fd;
}

// Descriptors the process may still open. Each helper holds two at most;
// the join must never find the one it needs next taken by a helper.
long spare_descriptors()
{
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
    return 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d)
    return 0;
  long open = -3;  // ".", ".." and the directory's own
  while (readdir(d))
    ++open;
  closedir(d);
  if (lim.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<long>::max();
  return static_cast<long>(lim.rlim_cur) - open;
}

void help(plan* p)
{
  std::unique_ptr<char[]> buf;
  while (!p->over.load()) {
    const std::size_t k = p->next.fetch_add(1);
    if (k >= p->names.size())
      return;
    const long long size = p->sizes[k], from = p->start[k];
    // Behind the copy already, or not a file to read.
    if (size <= 0 || from + size <= p->at.load())
      continue;
    if (!wait_for(*p, from + std::min(size, step)))
      return;
    const int fd = open_regular(p->names[k]);
    if (fd < 0)
      continue;
    if (readahead(fd, 0, 0) != 0) {
      close(fd);
      continue;
    }
    // A piece whose last byte is in memory already was read whole, most
    // likely; a run of them is a set in memory, which helpers only slow.
    char last;
    iovec v{&last, 1};
    if (preadv2(fd, &v, 1, size - 1, RWF_NOWAIT) == 1) {
      close(fd);
      if (p->warm.fetch_add(1) + 1 >= warm_run)
        return;
      continue;
    }
    p->warm.store(0);
    const bool reads = size >= read_from;
    if (reads && !buf)
      buf.reset(new (std::nothrow) char[throwaway]);
    for (long long off = 0; off < size; off += step) {
      const long long n = std::min(step, size - off);
      if (!wait_for(*p, from + off + n))
        break;
      if (from + off + n <= p->at.load())
        continue;
      if (reads && buf) {
        long long got = 0;
        for (long long r = 1; got < n && r > 0; got += r)
          r = pread(fd, buf.get(), static_cast<std::size_t>(std::min(n - got, throwaway)), off + got);
        if (got < n)
          break;
      } else if (readahead(fd, off, static_cast<std::size_t>(n)) != 0) {
        break;
      }
    }
    close(fd);
  }
}

// File systems whose files never share blocks with one another, so that
// the pieces are read, not shared, whatever the output.
bool never_shares(const struct statfs& fs)
{
  switch (fs.f_type) {
  case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
  case F2FS_SUPER_MAGIC:
  case MSDOS_SUPER_MAGIC:
  case EXFAT_SUPER_MAGIC:
    return true;
  default:
    return false;
  }
}

// The helpers, once a set, from piece index first on.
void go(std::size_t first)
{
  if (ahead->gone)
    return;
  ahead->gone = true;
  if (spare_descriptors() < 2 * helpers + join_needs)
    return;
  ahead->next.store(first);
  // The helpers take no signal: a fatal one goes to the join's thread,
  // whose handler cuts the output where the copy stands.
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  for (int i = 0; i < helpers; ++i) {
    try {
      ahead->threads.emplace_back(help, ahead);
    } catch (...) {
      // Fewer helpers, or none: the join reads all the same.
    }
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

}  // namespace

void read_ahead_start(const std::vector<std::string>& names, const std::vector<long long>& sizes)
{
  read_ahead_end();
  if (names.size() < 2)
    return;
  auto p = std::make_unique<plan>();
  long long total = 0;
  for (const long long s : sizes) {
    p->start.push_back(total);
    // Sparse pieces may claim more than a file can hold.
    if (__builtin_add_overflow(total, std::max(s, 0LL), &total))
      return;
  }
  if (total - std::max(sizes[0], 0LL) < least_set)
    return;
  struct statfs fs;
  const bool known = statfs(names[0].c_str(), &fs) == 0;
  // Pieces in memory already (a tmpfs) have nothing to bring in.
  if (known && fs.f_type == TMPFS_MAGIC)
    return;
  p->names = names;
  p->sizes = sizes;
  ahead = p.release();
  // Where the pieces' blocks can never be shared, they are read whatever
  // the output: the helpers begin with piece 1, while the output is still
  // being emptied (an overwrite's cut waits on the disk for as long as a
  // floppy set takes to read). Elsewhere the first copy decides.
  if (known && never_shares(fs))
    go(0);
}

void read_ahead_end()
{
  plan* p = ahead;
  if (!p)
    return;
  ahead = nullptr;
  // A helper waiting for the copy wakes to a change of where it stands.
  p->over.store(true);
  p->at.fetch_add(1);
  p->at.notify_all();
  for (std::thread& t : p->threads)
    t.join();
  delete p;
}

void read_ahead_go()
{
  // The join has piece 1 in hand: the helpers begin with piece 2.
  if (ahead)
    go(1);
}

void read_ahead_at(int k, long long at)
{
  if (!ahead || k < 1 || static_cast<std::size_t>(k) > ahead->start.size())
    return;
  ahead->at.store(ahead->start[static_cast<std::size_t>(k - 1)] + at);
  ahead->at.notify_all();
}
