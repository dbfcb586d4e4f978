// Files as plain descriptors: the copy works in whole blocks, so a
// user-space buffer would only add a copy.

#include "platform/platform.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

stream::~stream() { close(); }

int stream::close()
{
  if (fd < 0)
    return 0;
  // Linux releases the descriptor even when close fails: never retry it.
  int r = ::close(fd);
  fd = -1;
  return r == 0 ? 0 : errno;
}

open_result open_read(stream& s, const std::string& name)
{
  s.close();
  do
    s.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (s.fd < 0 && errno == EINTR);
  if (s.fd >= 0)
    return open_result::ok;
  return errno == ENOENT ? open_result::missing : open_result::failed;
}

bool open_create(stream& s, const std::string& name)
{
  s.close();
  do
    s.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (s.fd < 0 && errno == EINTR);
  return s.fd >= 0;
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

namespace {

bool same(const struct stat& a, const struct stat& b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool same_file(const stream& a, const stream& b)
{
  struct stat sa, sb;
  return fstat(a.fd, &sa) == 0 && fstat(b.fd, &sb) == 0 && same(sa, sb);
}

bool names_file(const std::string& name, const stream& s)
{
  struct stat sn, ss;
  return stat(name.c_str(), &sn) == 0 && fstat(s.fd, &ss) == 0 && same(sn, ss);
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
