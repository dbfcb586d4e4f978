// A joined output made lasting, and a piece's name removed once it is.

#include "platform/linux/output.h"
#include "platform/shared.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder a name is in, and the name there.
std::string folder_of(const std::string& name)
{
  const std::size_t at = dir_part(name);
  return at == 0 ? "." : name.substr(0, at);
}

int open_folder(const std::string& dir, int flags)
{
  int fd;
  do
    fd = ::open(dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Still the file that was read: the same one, of its size, not changed
// since (a write or a new name moves its change time).
bool still(const struct stat& st, const file_id& id)
{
  const long long changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return S_ISREG(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino && st.st_size == id.size &&
         (id.changed == 0 || changed == id.changed);
}

}  // namespace

bool make_lasting(stream& s)
{
  if (!s.is_open() || !s.id.regular) {
    errno = EBADF;
    return false;
  }
  open_file& f = file_of(s);
  if (fsync_retry(static_cast<int>(f.fd)) != 0)
    return false;
  // Written where it was, it has no new entry to write out.
  if (f.final_name.empty())
    return true;
  // The rename is its folder's to keep.
  const int d = open_folder(folder_of(f.final_name), O_RDONLY);
  if (d < 0)
    return false;
  const int r = fsync_retry(d);
  const int e = errno;
  ::close(d);
  errno = e;
  // A file system that keeps no folder of its own on a disk takes no
  // fsync of one.
  return r == 0 || e == EINVAL;
}

removal remove_name_of(const std::string& name, const file_id& id)
{
  // The name is looked at, and removed, in the one folder held open:
  // whatever is renamed above it meanwhile. Between the look and the
  // removal another file can still be put under the name; the system has
  // no removal of a name only while it is a given file.
  const int d = open_folder(folder_of(name), O_PATH);
  if (d < 0)
    return removal::failed;
  const std::string own = name.substr(dir_part(name));
  struct stat st;
  removal r = removal::failed;
  // Links followed: a link's piece is the file it leads to, and the
  // link is what goes.
  if (fstatat(d, own.c_str(), &st, 0) != 0)
    r = removal::failed;
  else if (!still(st, id))
    r = removal::not_that_file;
  else if (unlinkat(d, own.c_str(), 0) == 0)
    r = removal::removed;
  const int e = errno;
  ::close(d);
  errno = e;
  return r;
}
