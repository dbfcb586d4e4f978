// Files as plain descriptors, and the copy of a piece's whole blocks:
// shared with the piece where the file system can (a clone, which moves
// no data and takes no space), by the kernel on a tmpfs, else through a
// pipe of a megabyte, which on ext4 beat both the kernel's own copy and
// a buffer.

#include "platform/linux/console.h"
#include "platform/linux/output.h"
#include "platform/linux/signals.h"
#include "platform/shared.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

// The output's pipe for copies page by page; closed with the output.
struct splice_pipe {
  int rd = -1, wr = -1;
  bool tried = false;
  splice_pipe() = default;
  splice_pipe(const splice_pipe&) = delete;
  splice_pipe& operator=(const splice_pipe&) = delete;
  ~splice_pipe() { drop(); }
  // Whatever it still holds goes with it.
  void drop()
  {
    if (rd >= 0)
      ::close(rd);
    if (wr >= 0)
      ::close(wr);
    rd = wr = -1;
  }
};

// What the copy needs to know of a stream besides, here: whether the
// output's file system can share blocks, or is memory; and its pipe. What
// one output met is that output's: the next starts with every way open.
struct stream::sys : open_file {
  long block = 0;      // the file system's block, for shared copies
  bool tmpfs = false;  // in memory: nothing to lay out on a disk
  timespec changed{};  // its status change time when it was opened
  splice_pipe pipe;
  // Off once its file system has refused to share blocks, or the kernel
  // to copy into it.
  bool clones = true;
  bool kernel_copies = true;
  // A share worked: from then on, what is copied rather than shared is
  // reserved as it is copied, exactly that much.
  bool shared_any = false;
};

open_file& file_of(stream& s) { return *s.own; }

namespace {

int fd_of(const stream& s) { return static_cast<int>(s.own->fd); }

file_id id_of(const struct stat& st)
{
  file_id id{st.st_dev,
             st.st_ino,
             static_cast<long long>(st.st_size),
             S_ISREG(st.st_mode),
             S_ISFIFO(st.st_mode),
             S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)};
  // The status change time: a write moves it, and no one can set it back
  // (a modification time can be, with touch -r).
  id.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// File systems whose files tell no size: a kernel's own tables and
// switches, made as they are read (procfs and sysfs report 0 or a page).
constexpr long configfs_magic = 0x62656570, fusectl_magic = 0x65735543;
bool keeps_no_sizes(long type)
{
  switch (type) {
  case PROC_SUPER_MAGIC:
  case SYSFS_MAGIC:
  case DEBUGFS_MAGIC:
  case TRACEFS_MAGIC:
  case SECURITYFS_MAGIC:
  case CGROUP_SUPER_MAGIC:
  case CGROUP2_SUPER_MAGIC:
  case SELINUX_MAGIC:
  case SMACK_MAGIC:
  case BINFMTFS_MAGIC:
  case BPF_FS_MAGIC:
  case RDTGROUP_SUPER_MAGIC:
  case configfs_magic:
  case fusectl_magic:
    return true;
  default:
    return false;
  }
}

// A regular file there is read to its end, as a FIFO is. Such file
// systems have no disk behind them, and their device's major number is
// 0: only those are asked their type, and a device once (each thread
// keeps its last answer), so a piece on a disk costs no call.
struct sizes_kept {
  bool asked = false;
  unsigned long long dev = 0;
  bool none = false;
};
thread_local sizes_kept last_asked;

template <typename ask_type>
void as_fifo_if_no_sizes(file_id& id, ask_type ask)
{
  if (!id.regular || major(static_cast<dev_t>(id.dev)) != 0)
    return;
  sizes_kept& k = last_asked;
  if (!k.asked || k.dev != id.dev) {
    struct statfs fs {};
    if (!ask(fs))
      return;
    k = {true, id.dev, keeps_no_sizes(static_cast<long>(fs.f_type))};
  }
  if (!k.none)
    return;
  id.fifo = true;
  id.regular = false;
  id.size = 0;
}

// A descriptor just opened becomes s, with what fstat says of it.
bool remember(stream& s, int fd)
{
  s.own = new stream::sys;
  s.own->fd = fd;
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  s.id = id_of(st);
  s.own->block = st.st_blksize;
  s.own->changed = st.st_ctim;
  return true;
}

}  // namespace

namespace {

// Bytes the pipe wrote and the piece has not yet been found to still hold:
// from where on the output is cut, should the program end meanwhile. The
// hook may run in a signal handler.
std::atomic<int> unsure_fd{-1};
std::atomic<long long> unsure_from{-1};
static_assert(std::atomic<long long>::is_always_lock_free, "a handler may only touch what needs no lock");

void cut_unsure()
{
  const int fd = unsure_fd.load();
  const long long at = unsure_from.load();
  if (fd >= 0 && at >= 0)
    cut_back(fd, at);
}

// Unsure bytes not cut yet get one more cut as the output closes; the
// hook goes with it, and the next output's pipe arms it again.
void settle_unsure(int fd)
{
  if (unsure_fd.load() != fd)
    return;
  if (unsure_from.load() >= 0)
    cut_unsure();
  unsure_from.store(-1);
  unsure_fd.store(-1);
  drop_fatal_signal(cut_unsure);
}

}  // namespace

int close_file(stream& s)
{
  const int fd = fd_of(s);
  settle_unsure(fd);
  drop_temporary(*s.own);
  delete s.own;
  s.own = nullptr;
  // Linux releases the descriptor even when close fails: never retry it.
  // An interrupted close has lost nothing.
  const int r = ::close(fd);
  return r == 0 || errno == EINTR ? 0 : errno;
}

bool look_again(stream& s, file_id& id)
{
  struct stat st;
  if (!s.is_open() || fstat(fd_of(s), &st) != 0)
    return false;
  id = id_of(st);
  return true;
}

open_result look(const std::string& name, file_id& id)
{
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    if (errno != ENOENT)
      return open_result::failed;
    // A link that leads nowhere is there, and broken.
    return lstat(name.c_str(), &st) == 0 ? (errno = ENOENT, open_result::failed) : open_result::missing;
  }
  id = id_of(st);
  as_fifo_if_no_sizes(id, [&](struct statfs& fs) { return statfs(name.c_str(), &fs) == 0; });
  // The system's own answer: an access list may say no where the mode
  // bits say yes, and yes where they say no.
  id.readable = faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) == 0;
  return open_result::ok;
}

namespace {

int open_retry(const std::string& name, int flags, mode_t mode = 0)
{
  int fd;
  do
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes and reads on a pipe or a device wait for the other side, as for
// any slow file; only the open must not.
bool waiting(stream& s)
{
  const int flags = fcntl(fd_of(s), F_GETFL);
  return flags >= 0 && fcntl(fd_of(s), F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

open_result open_read(stream& s, const std::string& name)
{
  s.close();
  const int fd = open_retry(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT)
      return open_result::failed;
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? open_result::failed : open_result::missing;
  }
  // A regular file's reads never wait, whatever the flag says; a file
  // read as a FIFO waits as one (a kernel's trace pipe).
  const bool known = remember(s, fd);
  if (known)
    as_fifo_if_no_sizes(s.id, [&](struct statfs& fs) { return fstatfs(fd, &fs) == 0; });
  if (!known || (s.id.fifo && !waiting(s))) {
    const int e = errno;
    s.close();
    errno = e;  // the cause is the call that failed, not the close
    return open_result::failed;
  }
  return open_result::ok;
}

bool written_elsewhere(const std::string& name)
{
  const int fd = open_retry(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  // A read lease is refused (EAGAIN) while any open file description
  // writes the file. Held, it would make a writer that comes meanwhile
  // wait, and tell it by a signal: one whose default ends nothing, and the
  // close lets the writer go at once.
  int r = fcntl(fd, F_SETSIG, SIGURG);
  if (r == 0)
    do
      r = fcntl(fd, F_SETLEASE, F_RDLCK);
    while (r != 0 && errno == EINTR);
  const bool written = r != 0 && errno == EAGAIN;
  ::close(fd);
  return written;
}

namespace {

// Opened as it is: a FIFO, a device, or a file of other hard links.
create_result open_as_it_is(stream& s, const std::string& name, bool fifo, bool regular)
{
  // Nothing reads a FIFO or a device the output is: opened for reading
  // too, a FIFO would have the program for its reader and swallow the
  // join; and even a brief such open would end the read of someone
  // waiting on it. Without a reader, the open fails at once; a FIFO is
  // never created or cut. A file is read back.
  const int fd = open_retry(name, (regular ? O_RDWR : O_WRONLY) | O_NONBLOCK);
  if (fd < 0)
    return create_result::failed;
  // Replaced by another kind of file after the look: not the one to write.
  if (!remember(s, fd) || s.id.fifo != fifo || s.id.regular != regular || (!s.id.regular && !waiting(s))) {
    const int e = s.id.fifo != fifo || s.id.regular != regular ? ENXIO : errno;
    s.close();
    errno = e;
    return create_result::failed;
  }
  // A FIFO or a device has no bytes of its own to protect.
  if (s.id.regular && lock_whole(fd) == lock_got::theirs) {
    s.close();
    return create_result::busy;
  }
  return create_result::ok;
}

// A file made under a temporary name beside target, whatever is there
// (was) kept as it is until the rename.
create_result open_temporary(stream& s, const std::string& target, bool there, const struct stat& was)
{
  // Refused, as an existing file opened to be written over would be,
  // where it may not be written; opened, nothing of it changes.
  file_id replaced;
  if (there) {
    const int probe = open_retry(target, O_WRONLY | O_NONBLOCK);
    if (probe < 0)
      return create_result::failed;
    struct stat st;
    const bool seen = fstat(probe, &st) == 0;
    const int e = errno;
    ::close(probe);
    if (!seen) {
      errno = e;
      return create_result::failed;
    }
    replaced = id_of(st);
  }
  const std::string temp = temporary_for(target);
  bool busy = false, fresh = false;
  // No signal between its making and the hook that removes it: one that
  // comes meanwhile ends the program once the hook is there.
  hold_fatal();
  const int fd = claim_temporary(temp, busy, fresh);
  int e = errno;
  bool seen = false;
  if (fd >= 0) {
    seen = remember(s, fd);
    e = errno;
    arm_temporary(*s.own, temp, target, there, replaced);
  }
  let_fatal();
  errno = e;
  if (busy)
    return create_result::busy;
  if (fd < 0)
    return errno == EEXIST || errno == ELOOP || errno == EISDIR || errno == ENXIO ? create_result::in_the_way
                                                                                  : create_result::failed;
  keep_owner_and_mode(fd, was, there, fresh);
  if (!seen) {
    s.close();
    errno = e;
    return create_result::failed;
  }
  return create_result::ok;
}

}  // namespace

create_result open_create(stream& s, const std::string& name)
{
  s.close();
  const std::string target = followed(name);
  struct stat st;
  const bool there = stat(target.c_str(), &st) == 0;
  if (!there && errno != ENOENT)
    return create_result::failed;
  create_result r = there && (!S_ISREG(st.st_mode) || st.st_nlink > 1)
                        ? open_as_it_is(s, target, S_ISFIFO(st.st_mode), S_ISREG(st.st_mode))
                        : open_temporary(s, target, there, st);
  // A file it may write in a folder it may not add to is written in
  // place, as it always was.
  if (r == create_result::failed && there && S_ISREG(st.st_mode) && (errno == EACCES || errno == EPERM))
    r = open_as_it_is(s, target, false, true);
  if (r != create_result::ok)
    return r;
  struct statfs fs;
  s.own->tmpfs = fstatfs(fd_of(s), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
  s.own->output = true;
  return create_result::ok;
}

bool open_again(stream& out, stream& back)
{
  back.close();
  if (!out.is_open() || !out.id.regular || out.own->only_written)
    return false;
  // One open file, read at offsets of its own.
  const int fd = fcntl(fd_of(out), F_DUPFD_CLOEXEC, 0);
  if (fd < 0)
    return false;
  if (!remember(back, fd)) {
    back.close();
    return false;
  }
  return true;
}

bool cut_to_nothing(stream& s)
{
  if (!s.id.regular || s.own->only_written)
    return true;
  int r;
  do
    r = ftruncate(fd_of(s), 0);
  while (r != 0 && errno == EINTR);
  if (r == 0)
    s.id.size = 0;
  return r == 0;
}

namespace {

bool std_id(int fd, file_id& id)
{
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  id = id_of(st);
  return true;
}

}  // namespace

bool stdout_id(file_id& id) { return std_id(STDOUT_FILENO, id); }
bool stderr_id(file_id& id) { return std_id(STDERR_FILENO, id); }

bool open_stdout(stream& s)
{
  s.close();
  // Closed as the program started, it is /dev/null's now: the bytes would
  // reach no one.
  if (stdout_closed_at_start()) {
    errno = EBADF;
    return false;
  }
  // A second descriptor of the one open file: its offset (or O_APPEND) is
  // the shell's, and the console may route descriptor 1 elsewhere.
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0)
    return false;
  if (!remember(s, fd)) {
    const int e = errno;
    s.close();
    errno = e;
    return false;
  }
  s.own->output = true;
  s.own->only_written = true;
  return true;
}

// On a tmpfs, a reservation is memory filled with zeros, for nothing.
bool worth_reserving(stream& out) { return !out.own->tmpfs; }

bool allocate_at(std::intptr_t fd, long long at, long long n)
{
  int r;
  do
    r = fallocate(static_cast<int>(fd), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

bool truncate_at(std::intptr_t fd, long long at)
{
  int r;
  do
    r = ftruncate(static_cast<int>(fd), static_cast<off_t>(at));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// The output ends at, and its offset is there too: where the
// reservation's hook cuts, and where the next write goes.
bool cut_back(std::intptr_t fd, long long at)
{
  return truncate_at(fd, at) && lseek(static_cast<int>(fd), static_cast<off_t>(at), SEEK_SET) == at;
}

void truncate_here(std::intptr_t fd)
{
  const off_t at = lseek(static_cast<int>(fd), 0, SEEK_CUR);
  if (at >= 0) [[maybe_unused]]
    const int r = ftruncate(static_cast<int>(fd), at);
}

namespace {

// Share the whole file-system blocks of the next n bytes; how many were.
// Offsets off the file system's blocks leave this piece to the buffer,
// and the next may share again; a refusal (another file system, one that
// cannot, an error) leaves the rest of this output to it.
long long share(stream& in, stream& out, long long n)
{
  const long block = out.own->block;
  if (!out.own->clones || block <= 0 || !out.id.regular || out.own->only_written)
    return 0;
  const long long from = in.own->pos, to = out.own->pos, len = n - n % block;
  if (from % block != 0 || to % block != 0 || len <= 0)
    return 0;
  file_clone_range r{};
  r.src_fd = fd_of(in);
  r.src_offset = static_cast<std::uint64_t>(from);
  r.src_length = static_cast<std::uint64_t>(len);
  r.dest_offset = static_cast<std::uint64_t>(to);
  int rc;
  do
    rc = ioctl(fd_of(out), FICLONERANGE, &r);
  while (rc != 0 && errno == EINTR);
  // The output's own offset moves too: the signal handler cuts the file
  // there. The piece is read at its position, not at its offset.
  if (rc != 0 || lseek(fd_of(out), static_cast<off_t>(to + len), SEEK_SET) < 0) {
    out.own->clones = false;
    return 0;
  }
  in.own->pos += len;
  out.own->pos += len;
  // Shared blocks need no space of their own: the set's reservation,
  // asked for before anything was shared, is not made.
  if (!out.own->shared_any)
    drop_reservation(out);
  out.own->shared_any = true;
  return len;
}

// Memory to memory (a tmpfs), the kernel's copy moves each page once where
// the buffer moves it twice. How many bytes it copied; anything it will
// not or cannot do is left to the buffer from there.
long long kernel_copy(stream& in, stream& out, long long n)
{
  long long done = 0;
  while (out.own->kernel_copies && out.own->tmpfs && done < n) {
    loff_t from = static_cast<loff_t>(in.own->pos);
    const ssize_t r =
        copy_file_range(fd_of(in), &from, fd_of(out), nullptr, static_cast<std::size_t>(n - done), 0);
    if (r > 0) {
      done += r;
      in.own->pos += r;
      out.own->pos += r;
      continue;
    }
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      out.own->kernel_copies = false;
    break;
  }
  return done;
}

// Disk to disk, the pages go into a pipe of our own and out of it into the
// output: each moved once, where the buffer moves them twice. Only a pipe
// a megabyte deep gains: one of the usual 64 KiB lost to the buffer, one
// of 2 MiB too (README, Performance).
constexpr int splice_depth = 1 << 20;
// Below this the pipe's three calls (in, out, the look after) cost more
// than the buffer's two and its second copy of the bytes: a set of
// one-block pieces joins faster through the buffer (the figures are in
// the performance notes, README, Performance).
constexpr long long pipe_least = 32 << 10;

// Made at the output's first copy, and kept by it until it is closed or
// fails; none after that.
bool make_pipe(splice_pipe& p)
{
  p.tried = true;
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0)
    return false;
  p.rd = fd[0];
  p.wr = fd[1];
  if (fcntl(p.wr, F_SETPIPE_SZ, splice_depth) < splice_depth)
    p.drop();
  return p.rd >= 0;
}

// Only a change time finer than hundredths of a second, as most file
// systems keep them, tells a piece cut and grown back soon after its last
// change. A piece whose file system keeps whole seconds (ext4 with small
// inodes, FAT) or hundredths (exFAT) goes through the buffer; so does one
// whose fine time happens to end in seven zeros, one in ten million.
bool fine_times(stream& in) { return in.own->changed.tv_nsec % 10000000 != 0; }

// What the pipe took of a piece was the piece's pages themselves, not a
// copy: a piece cut meanwhile had the tail of its last page zeroed, and
// that went out. Cut, or changed in any way, since it was opened, the
// piece tells by its size and its status change time; neither moved, all
// that went through was the piece's.
bool still_there(stream& in, long long end)
{
  struct stat st;
  return fstat(fd_of(in), &st) == 0 && st.st_size >= end && st.st_ctim.tv_sec == in.own->changed.tv_sec &&
         st.st_ctim.tv_nsec == in.own->changed.tv_nsec;
}

// Of the next n bytes, those that went through the pipe, added to copied.
// Anything that fails turns the pipe off for this output and leaves the
// rest, from the first byte not written, to the buffer, whose own read or
// write then meets the fault and tells it, or finds there was none. False
// only when the output could not be cut back to the piece as it is.
bool splice_copy(stream& in, stream& out, long long n, long long& copied)
{
  splice_pipe& p = out.own->pipe;
  // Standard output is never cut back: what reaches it goes through the
  // buffer, whose bytes are those the piece held when read.
  if (n < pipe_least || !in.id.regular || !out.id.regular || out.own->only_written || !fine_times(in) ||
      (!p.tried && !make_pipe(p)))
    return true;
  bool mended = true;
  while (p.rd >= 0 && copied < n) {
    const long long from = in.own->pos, to = out.own->pos;
    loff_t at = static_cast<loff_t>(from);
    const ssize_t got = splice(fd_of(in), &at, p.wr, nullptr,
                               static_cast<std::size_t>(std::min<long long>(n - copied, splice_depth)), 0);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      // The end of the piece, or a fault: nothing is in the pipe.
      if (got < 0)
        p.drop();
      break;
    }
    if (unsure_fd.load() != fd_of(out)) {
      at_fatal_signal(cut_unsure);
      unsure_fd.store(fd_of(out));
    }
    unsure_from.store(to);
    long long left = got;
    while (left > 0) {
      const ssize_t put = splice(p.rd, nullptr, fd_of(out), nullptr, static_cast<std::size_t>(left), 0);
      if (put < 0 && errno == EINTR)
        continue;
      if (put <= 0)
        break;
      left -= put;
      out.own->pos += put;
    }
    if (!still_there(in, from + got)) {
      // All of it again, from the piece as it is now. Where the output
      // cannot be cut back, the join ends, and the close cuts it.
      out.own->pos = to;
      mended = cut_back(fd_of(out), to);
      if (mended)
        unsure_from.store(-1);
      p.drop();
      break;
    }
    unsure_from.store(-1);
    // What the pipe still holds is read again from the piece.
    copied += got - left;
    in.own->pos = from + (got - left);
    if (left > 0)
      p.drop();
  }
  return mended;
}

}  // namespace

copy_end copy_blocks(stream& in, stream& out, long long n, long long& copied)
{
  copied = share(in, out, n);
  if (copied > 0)
    return copy_end::done;
  if (out.own->shared_any)
    reserve(out, n);
  make_reservation(out);
  read_ahead_go();
  copied = 0;
  if (out.own->tmpfs)
    copied = kernel_copy(in, out, n);
  else if (!splice_copy(in, out, n, copied))
    return copy_end::write_failed;
  return buffer_copy(in, out, n, copied);
}

long long read_some(stream& s, char* buf, std::size_t n)
{
  for (;;) {
    // A regular file is read at its position: no seek after a share.
    const ssize_t r =
        s.id.regular ? pread(fd_of(s), buf, n, static_cast<off_t>(s.own->pos)) : ::read(fd_of(s), buf, n);
    if (r >= 0 || errno != EINTR)
      return r;
  }
}

long long write_some(stream& s, const char* buf, std::size_t n)
{
  for (;;) {
    const ssize_t r = ::write(fd_of(s), buf, n);
    if (r >= 0 || errno != EINTR)
      return r;
  }
}

std::size_t dir_part(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string path_in(const std::string& dir, const std::string& name)
{
  return dir.empty() || dir_part(dir) == dir.size() ? dir + name : dir + "/" + name;
}

bool list_dir(const std::string& dir, std::vector<std::string>& names)
{
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return false;
  errno = 0;
  while (dirent* e = readdir(d))
    names.emplace_back(e->d_name);
  const bool whole = errno == 0;
  closedir(d);
  return whole;
}

std::string name_as_stored(const std::string& name) { return name; }

bool has_other_names(const std::string& name)
{
  struct stat st;
  if (lstat(name.c_str(), &st) != 0)
    return false;
  return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

long same_file_among(const std::vector<std::string>& names, const file_id& id)
{
  for (std::size_t i = 0; i < names.size(); ++i) {
    file_id other;
    if (look(names[i], other) == open_result::ok && other.same(id))
      return static_cast<long>(i);
  }
  return -1;
}

std::string working_dir()
{
  // glibc sizes the buffer itself.
  char* here = getcwd(nullptr, 0);
  const std::string name = here ? here : "";
  std::free(here);
  return name;
}

// Any byte but the separator and NUL, and an argument holds no NUL.
bool name_allowed(const std::string&) { return true; }

std::string link_target(const std::string& name) { return followed(name); }

std::string temporary_name(const std::string& name) { return temporary_for(followed(name)); }
