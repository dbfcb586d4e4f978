// The ways a join could move a piece's bytes, each by itself, to time one
// against another with hyperfine: every piece into one output, its space
// reserved first as talven does.
//
//   ways WAY OUTPUT PIECE...
//
// WAY: buffer (1,024,000 bytes through read and write), pipe[:BYTES]
// (splice through a pipe that deep, 1 MiB unless told), kernel
// (copy_file_range), map (each piece mapped, populated, and written).

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Times one copying method per run: the pieces are measured first, their total is reserved in the
// output, and then each is opened and handed to the chosen routine in argument order. The routines
// keep their own read position in the piece but write at the output's shared file offset, so each
// piece lands right after the one before. A failed system call ends the run through die with
// status 1; bad usage returns 2.
alignas(4096) char buffer[1024000];

[[noreturn]] void die(const char* what, const char* name)
{
  std::fprintf(stderr, "ways: %s: %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

void put(int out, const char* p, std::size_t n, const char* name)
{
  // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
  while (n > 0) {
    const ssize_t w = write(out, p, n);
    if (w <= 0)
      die("write", name);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void by_buffer(int in, int out, const char* name)
{
  off_t at = 0;
  for (ssize_t r; (r = pread(in, buffer, sizeof buffer, at)) != 0; at += r) {
    if (r < 0)
      die("read", name);
    put(out, buffer, static_cast<std::size_t>(r), name);
  }
}

void by_pipe(int in, int out, long long size, int depth, const char* name)
{
  // Static, so one pipe serves every piece and its setup is paid for once.
  static int p[2] = {-1, -1};
  if (p[0] < 0) {
    // F_SETPIPE_SZ returns the capacity really set, which may be rounded up; a failure gives -1,
    // which is below depth too.
    if (pipe2(p, O_CLOEXEC) != 0 || fcntl(p[1], F_SETPIPE_SZ, depth) < depth)
      die("pipe", name);
  }
  loff_t from = 0;
  while (from < size) {
    // With a depth of 1048576, a piece of 2500000 bytes asks for at most 1048576, 1048576 and then
    // 402848, if each splice is filled.
    ssize_t got = splice(in, &from, p[1], nullptr,
                         static_cast<std::size_t>(std::min<long long>(size - from, depth)), 0);
    if (got <= 0)
      die("splice in", name);
    // The pipe is emptied before it is filled again, so no bytes are left over for the next piece.
    while (got > 0) {
      const ssize_t w = splice(p[0], nullptr, out, nullptr, static_cast<std::size_t>(got), 0);
      if (w <= 0)
        die("splice out", name);
      got -= w;
    }
  }
}

void by_kernel(int in, int out, long long size, const char* name)
{
  loff_t from = 0;
  // The kernel advances from; a return of 0, as when the piece has shrunk since stat, must stop
  // the loop or it would never end.
  while (from < size)
    if (copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(size - from), 0) <= 0)
      die("copy_file_range", name);
}

void by_map(int in, int out, long long size, const char* name)
{
  // mmap refuses a length of zero.
  if (size == 0)
    return;
  void* m = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
  if (m == MAP_FAILED)
    die("mmap", name);
  put(out, static_cast<const char*>(m), static_cast<std::size_t>(size), name);
  munmap(m, static_cast<std::size_t>(size));
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 4) {
    std::fprintf(stderr, "usage: ways buffer|pipe[:BYTES]|kernel|map OUTPUT PIECE...\n");
    return 2;
  }
  const std::string way = argv[1];
  // For pipe:65536 the number starts after the five characters of the prefix.
  const int depth = way.rfind("pipe:", 0) == 0 ? std::atoi(way.c_str() + 5) : 1 << 20;
  long long total = 0;
  std::vector<long long> sizes;
  for (int i = 3; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0)
      die("stat", argv[i]);
    sizes.push_back(st.st_size);
    total += st.st_size;
  }
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0)
    die("open", argv[2]);
  // KEEP_SIZE reserves blocks without changing the file's length; fallocate rejects a zero length,
  // and a filesystem that lacks it is tolerated.
  if (total > 0 && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, total) != 0 && errno != EOPNOTSUPP)
    die("fallocate", argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0)
      die("open", argv[i]);
    const long long size = sizes[static_cast<std::size_t>(i - 3)];
    if (way == "buffer")
      by_buffer(in, out, argv[i]);
    else if (way == "pipe" || way.rfind("pipe:", 0) == 0)
      by_pipe(in, out, size, depth, argv[i]);
    else if (way == "kernel")
      by_kernel(in, out, size, argv[i]);
    else if (way == "map")
      by_map(in, out, size, argv[i]);
    else {
      std::fprintf(stderr, "ways: no way called %s\n", argv[1]);
      return 2;
    }
    close(in);
  }
  // Some filesystems report a failed write only at close.
  if (close(out) != 0)
    die("close", argv[2]);
  return 0;
}
