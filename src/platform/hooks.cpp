// The hooks that put things back, kept alike on every system.

#include "platform/shared.h"

#include <atomic>
#include <cstdlib>

namespace {

// A signal handler may read these halfway through an add, and on Windows
// the console's handler reads them on a thread of its own: each slot is
// written before the count that publishes it, and read after.
constexpr int max_hooks = 8;
std::atomic<void (*)()> hooks[max_hooks];
std::atomic<int> hook_count{0};
static_assert(std::atomic<void (*)()>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a handler may only touch what needs no lock");

} // namespace

bool add_hook(void (*hook)())
{
  const int n = hook_count.load(std::memory_order_relaxed);  // only this thread adds
  for (int i = 0; i < n; ++i)
    if (hooks[i].load(std::memory_order_relaxed) == hook)
      return false;
  // A hook left out would leave something unput back, silently: more hooks
  // than slots is this program's own mistake, so it ends here and now.
  if (n == max_hooks)
    std::abort();
  hooks[n].store(hook, std::memory_order_relaxed);
  hook_count.store(n + 1, std::memory_order_release);
  return n == 0;
}

// The last added first, as atexit runs its functions: the console's,
// added at the start, writes out the messages once everything else is
// put back, so a reader slow to take them holds up nothing else.
void run_hooks()
{
  for (int i = hook_count.load(std::memory_order_acquire) - 1; i >= 0; --i)
    hooks[i].load(std::memory_order_relaxed)();
}
