// Files as plain descriptors: the copy works in whole blocks, so a
// user-space buffer would only add a copy.

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

file_id id_of(const struct stat& st)
{
  return {st.st_dev, st.st_ino, st.st_size, S_ISREG(st.st_mode), S_ISFIFO(st.st_mode),
          S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)};
}

bool remember(stream& s)
{
  struct stat st;
  if (fstat(s.fd, &st) != 0)
    return false;
  s.id = id_of(st);
  s.reserved = false;
  return true;
}

// Off once the kernel has said it cannot copy between these files.
bool kernel_copies = true;

// The output while it holds reserved space, for the signal handler.
volatile sig_atomic_t reserved_fd = -1;

// Async-signal-safe: a signal that ends the join frees the reservation.
void release_on_signal()
{
  const int fd = reserved_fd;
  if (fd < 0)
    return;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  // Nothing more can be done about a failure here: the signal ends us.
  if (at >= 0)
    [[maybe_unused]] const int r = ftruncate(fd, at);
}

} // namespace

stream::~stream() { close(); }

int stream::close()
{
  if (fd < 0)
    return 0;
  // The number may name another file soon: the handler must not touch it.
  if (reserved_fd == fd)
    reserved_fd = -1;
  reserved = false;
  // Linux releases the descriptor even when close fails: never retry it.
  // An interrupted close has lost nothing.
  int r = ::close(fd);
  fd = -1;
  return r == 0 || errno == EINTR ? 0 : errno;
}

open_result look(const std::string& name, file_id& id)
{
  struct stat st;
  if (stat(name.c_str(), &st) != 0)
    return errno == ENOENT ? open_result::missing : open_result::failed;
  id = id_of(st);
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
  const int flags = fcntl(s.fd, F_GETFL);
  return flags >= 0 && fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

open_result open_read(stream& s, const std::string& name)
{
  s.close();
  s.fd = open_retry(name, O_RDONLY | O_NONBLOCK);
  if (s.fd < 0) {
    if (errno != ENOENT)
      return open_result::failed;
    struct stat st;
    return lstat(name.c_str(), &st) == 0 ? open_result::failed : open_result::missing;
  }
  if (!remember(s)) {
    s.close();
    return open_result::failed;
  }
  if (!s.id.regular && !s.id.fifo) {
    s.close();
    return open_result::not_file;
  }
  // A regular file's reads never wait, whatever the flag says.
  if (s.id.fifo && !waiting(s)) {
    s.close();
    return open_result::failed;
  }
  return open_result::ok;
}

bool open_create(stream& s, const std::string& name)
{
  s.close();
  // Opened for reading too, a FIFO would have the program for its reader
  // and swallow the join; and even a brief such open would end the read
  // of someone waiting on it. Without a reader, the open fails at once.
  struct stat st;
  const bool fifo = stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  if (fifo)
    s.fd = open_retry(name, O_WRONLY | O_NONBLOCK);
  else
    s.fd = open_retry(name, O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (s.fd < 0)
    return false;
  // Replaced by a FIFO after the look: not a file to be its own reader of.
  if (!remember(s) || s.id.fifo != fifo || (!s.id.regular && !waiting(s))) {
    s.close();
    return false;
  }
  return true;
}

bool stdout_id(file_id& id)
{
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0)
    return false;
  id = id_of(st);
  return true;
}

long long copy_range(stream& in, stream& out, long long n)
{
  long long done = 0;
  while (kernel_copies && in.id.regular && done < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(n - done, SSIZE_MAX));
    const ssize_t r = copy_file_range(in.fd, nullptr, out.fd, nullptr, want, 0);
    if (r > 0) {
      done += r;
      continue;
    }
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                  errno == EBADF))
      kernel_copies = false;
    // Anything else (a full disk, an I/O error): read and write from here
    // on tell which side failed, and the outcome follows from that.
    break;
  }
  return done;
}

void reserve(stream& out, long long n)
{
  if (!out.id.regular || n <= 0)
    return;
  const off_t at = lseek(out.fd, 0, SEEK_CUR);
  if (at < 0)
    return;
  at_fatal_signal(release_on_signal);
  out.reserved = true;
  reserved_fd = out.fd;
  int r;
  do
    r = fallocate(out.fd, FALLOC_FL_KEEP_SIZE, at, n);
  while (r != 0 && errno == EINTR);
  if (r != 0)
    release(out);  // a failed fallocate may still have taken some blocks
}

void release(stream& out)
{
  if (out.fd < 0 || !out.reserved)
    return;
  // Cutting the file at its own length frees what lies past it.
  const off_t at = lseek(out.fd, 0, SEEK_CUR);
  int r = -1;
  if (at >= 0)
    do
      r = ftruncate(out.fd, at);
    while (r != 0 && errno == EINTR);
  if (r == 0) {
    out.reserved = false;
    reserved_fd = -1;
  }
}

long read_block(stream& s, char* buf, std::size_t n)
{
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(s.fd, buf + got, n - got);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (r == 0)
      break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

std::size_t write_block(stream& s, const char* buf, std::size_t n)
{
  std::size_t put = 0;
  while (put < n) {
    ssize_t r = ::write(s.fd, buf + put, n - put);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    put += static_cast<std::size_t>(r);
  }
  return put;
}

bool is_linked(const std::string& name)
{
  struct stat st;
  if (lstat(name.c_str(), &st) != 0)
    return false;
  return S_ISLNK(st.st_mode) || st.st_nlink > 1;
}

std::vector<std::string> list_dir(const std::string& dir)
{
  std::vector<std::string> names;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return names;
  while (dirent* e = readdir(d))
    names.emplace_back(e->d_name);
  closedir(d);
  return names;
}
