// Reading and writing whole blocks, and copying them through one large
// buffer: the same on every system, over each one's single read and write.

#include "platform/shared.h"

#include <algorithm>

namespace {

constexpr std::size_t buffer_size = 1024000;
alignas(4096) char buffer[buffer_size];
// Into a pipe (standard output into a reader, say), a step of 128 KiB at
// a time, which stays in the processor's cache while the reader takes it:
// `talven -c | cat` ran level with `cat | cat` so, 26% behind it with the
// whole buffer at once.
constexpr long long pipe_step = 128 << 10;

}  // namespace

// Short reads, as a pipe gives, are gathered until n bytes or the end; a failure returns -1 even
// after some bytes came, with pos already past them.
long read_block(stream& s, char* buf, std::size_t n)
{
  std::size_t got = 0;
  while (got < n) {
    const long long r = read_some(s, buf + got, n - got);
    if (r < 0)
      return -1;
    if (r == 0)
      break;
    got += static_cast<std::size_t>(r);
    file_of(s).pos += r;
  }
  return static_cast<long>(got);
}

std::size_t write_block(stream& s, const char* buf, std::size_t n)
{
  make_reservation(s);
  std::size_t put = 0;
  while (put < n) {
    const long long r = write_some(s, buf + put, n - put);
    // Zero also stops the loop, which would otherwise spin; the caller sees a count below n.
    if (r <= 0)
      break;
    put += static_cast<std::size_t>(r);
    file_of(s).pos += r;
  }
  return put;
}

copy_end buffer_copy(stream& in, stream& out, long long n, long long& copied)
{
  const long long step = out.id.fifo ? pipe_step : static_cast<long long>(buffer_size);
  while (copied < n) {
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(n - copied, step));
    const long got = read_block(in, buffer, want);
    if (got < 0)
      return copy_end::read_failed;
    const std::size_t put = write_block(out, buffer, static_cast<std::size_t>(got));
    copied += static_cast<long long>(put);
    if (put < static_cast<std::size_t>(got))
      return copy_end::write_failed;
    if (static_cast<std::size_t>(got) < want)
      break;
  }
  return copy_end::done;
}
