// An allocator that leaves errno changed each time it succeeds, as C and
// POSIX let any library call do: preloaded into the program, it shows
// whether the cause a message tells was taken from the failed call itself,
// before the program went on to anything that allocates.

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t n);

extern "C" void* malloc(std::size_t n) noexcept
{
  void* p = __libc_malloc(n);
  errno = ENOMEM;
  return p;
}
