// Whole blocks through one large buffer, the same on every system.

#include "platform/shared.h"

#include <algorithm>

namespace {

constexpr std::size_t buffer_size = 1024000;
alignas(4096) char buffer[buffer_size];

} // namespace

copy_end buffer_copy(stream& in, stream& out, long long n, long long& copied)
{
  while (copied < n) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<long long>(n - copied, static_cast<long long>(buffer_size)));
    const long got = read_block(in, buffer, want);
    if (got < 0)
      return copy_end::read_failed;
    const std::size_t put = write_block(out, buffer, static_cast<std::size_t>(got));
    copied += static_cast<long long>(put);
    if (put < static_cast<std::size_t>(got)) {
      // What was read and not written is read again by whoever goes on.
      step_back(in, static_cast<long long>(static_cast<std::size_t>(got) - put));
      return copy_end::write_failed;
    }
    if (static_cast<std::size_t>(got) < want)
      break;
  }
  return copy_end::done;
}
