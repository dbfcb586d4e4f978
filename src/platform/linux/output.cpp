// The output's temporary: a regular output is written under a name of its
// own beside the output's, claimed by a lock there, and renamed over the
// output's name only once it is whole. Until then what is under that
// name stays as it was; on any other end the temporary goes.

#include "platform/linux/output.h"
#include "platform/linux/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary's name while it is unfinished, for the hook that removes
// it as a signal ends the program.
std::atomic<const char*> unfinished{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "a handler may only touch what needs no lock");

void remove_unfinished()
{
  if (const char* name = unfinished.load())
    unlink(name);
}

void disarm()
{
  unfinished.store(nullptr);
  drop_fatal_signal(remove_unfinished);
}

int open_retry(const std::string& name, int flags, mode_t mode = 0)
{
  int fd;
  do
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the file system under fd writes a file's data out before a
// rename over another file reaches the disk: tmpfs has no disk; ext4 does
// it itself (its replace-on-rename), but only mounted as ext4 with ordered
// or journalled data and auto_da_alloc, which ext2 and ext3 share its
// magic number without. Where the mount cannot be told, it does not.
bool orders_data_before_rename(int fd)
{
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0)
    return false;
  if (fs.f_type == TMPFS_MAGIC)
    return true;
  struct stat st;
  if (fs.f_type != EXT4_SUPER_MAGIC || fstat(fd, &st) != 0)
    return false;
  // Read whole, on the heap: the program runs in a small stack.
  std::string mounts;
  const int m = open_retry("/proc/self/mountinfo", O_RDONLY);
  if (m < 0)
    return false;
  char chunk[512];
  for (ssize_t n; (n = ::read(m, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    mounts.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(m);
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // Each line: id parent major:minor root point options ... - type source super-options.
  for (std::size_t at = 0; at < mounts.size();) {
    const std::size_t end = std::min(mounts.find('\n', at), mounts.size());
    std::vector<std::string> fields;
    for (std::size_t f = at; f < end;) {
      const std::size_t blank = std::min(mounts.find(' ', f), end);
      fields.push_back(mounts.substr(f, blank - f));
      f = blank + 1;
    }
    at = end + 1;
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || fields[2] != device || fields.end() - dash < 4)
      continue;
    const std::string all = "," + fields[5] + "," + dash[3] + ",";
    return dash[1] == "ext4" && all.find(",noauto_da_alloc,") == std::string::npos &&
           all.find(",data=writeback,") == std::string::npos;
  }
  return false;
}

}  // namespace

int fsync_retry(int fd)
{
  int r;
  do
    r = fsync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

std::string followed(const std::string& name)
{
  std::string at = name;
  // As many links as the system itself follows; a loop is left to the
  // open, which tells it.
  // On the heap: the program runs in a small stack.
  std::string to(PATH_MAX, '\0');
  for (int hops = 0; hops < 40; ++hops) {
    const ssize_t n = readlink(at.c_str(), to.data(), to.size());
    if (n <= 0)
      return at;
    const std::string next(to, 0, static_cast<std::size_t>(n));
    at = next[0] == '/' ? next : at.substr(0, dir_part(at)) + next;
  }
  return name;
}

std::string temporary_for(const std::string& target)
{
  const std::size_t dir = dir_part(target);
  const std::string own = target.substr(dir);
  // Its name comes from the output's, so that every run into that output
  // meets it; a long name is told by a hash of it, within the system's
  // limit for one name.
  if (own.size() <= 200)
    return target.substr(0, dir) + "." + own + ".talven";
  unsigned long long h = 14695981039346656037ull;
  for (const char c : own)
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 60; i >= 0; i -= 4)
    hex += digits[(h >> i) & 15];
  return target.substr(0, dir) + "." + hex + ".talven";
}

lock_got lock_whole(int fd)
{
  // The open file description's own lock: it holds until the output is
  // closed, and no other close of the file lets it go.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int r;
  do
    r = fcntl(fd, F_OFD_SETLK, &whole);
  while (r != 0 && errno == EINTR);
  if (r == 0)
    return lock_got::ours;
  // Where the file system takes no locks (ENOLCK, EOPNOTSUPP on some
  // network file systems), the join goes on without one.
  return errno == EAGAIN || errno == EACCES ? lock_got::theirs : lock_got::none;
}

int claim_temporary(const std::string& temp, bool& busy, bool& fresh)
{
  busy = false;
  for (int tries = 0; tries < 100; ++tries) {
    int fd = open_retry(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    fresh = fd >= 0;
    if (fd < 0 && errno != EEXIST)
      return -1;
    // There already: another run's, or one left by a run that ended
    // without its hooks (SIGKILL, a power cut), which is taken over.
    if (fd < 0 && (fd = open_retry(temp, O_RDWR | O_NOFOLLOW | O_NONBLOCK)) < 0) {
      if (errno == ENOENT)
        continue;
      return -1;
    }
    if (lock_whole(fd) == lock_got::theirs) {
      ::close(fd);
      busy = true;
      return -1;
    }
    if (fresh)
      return fd;
    // Still the file under that name: a run that ended meanwhile renamed
    // or removed the one this opened.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(temp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // Only a file of one name that is this user's is a run's leftover:
      // one linked to another file, or someone else's, would be written
      // into (and cut) through that name.
      if (S_ISREG(held.st_mode) && held.st_nlink == 1 && held.st_uid == geteuid())
        return fd;
      ::close(fd);
      errno = EEXIST;
      return -1;
    }
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

void keep_owner_and_mode(int fd, const struct stat& was, bool replacing, bool fresh)
{
  // Nothing more can be done where the system will not: the file is made
  // as the program may make it.
  if (replacing) {
    if (fchown(fd, was.st_uid, was.st_gid) != 0) [[maybe_unused]]
      const int r = fchown(fd, static_cast<uid_t>(-1), was.st_gid);
    [[maybe_unused]] const int r = fchmod(fd, was.st_mode & 07777);
  } else if (!fresh) {
    // Taken over, it is made as a new file would have been.
    const mode_t mask = umask(0);
    umask(mask);
    [[maybe_unused]] const int r = fchmod(fd, 0666 & ~mask);
  }
}

void arm_temporary(open_file& f, const std::string& temp, const std::string& target, bool replacing,
                   const file_id& was)
{
  f.temporary = temp;
  f.final_name = target;
  f.replacing = replacing;
  f.replaces = was;
  f.flush_first = replacing && !orders_data_before_rename(static_cast<int>(f.fd));
  at_fatal_signal(remove_unfinished);
  unfinished.store(f.temporary.c_str());
}

void drop_temporary(open_file& f)
{
  if (f.temporary.empty())
    return;
  // Removed while it is still held: no other run takes it meanwhile.
  disarm();
  unlink(f.temporary.c_str());
  f.temporary.clear();
}

bool put_in_place(stream& s, std::string& joined_at)
{
  joined_at.clear();
  if (!s.is_open())
    return true;
  open_file& f = file_of(s);
  if (f.temporary.empty())
    return true;
  const int fd = static_cast<int>(f.fd);
  if (f.flush_first && fsync_retry(fd) != 0)
    return false;
  // No signal between the rename and the hook's end: it would remove a
  // name that is another run's by then.
  hold_fatal();
  const int r = rename(f.temporary.c_str(), f.final_name.c_str());
  const int e = errno;
  // Renamed, it is the output; not renamed, it is the joined file still,
  // kept where it is for the user.
  disarm();
  if (r != 0)
    joined_at = f.temporary;
  f.temporary.clear();
  let_fatal();
  errno = e;
  return r == 0;
}
