// The hooks that put things back, kept alike on every system.

#include "platform/shared.h"

#include <atomic>
#include <cstdlib>

namespace {

// A signal handler may read these halfway through an add or a drop, and
// on Windows the console's handler reads them on a thread of its own. A
// slot holds a hook, or none; its number says when the hook came, so a
// slot freed by a drop serves the next hook without changing the order.
// The number is written before the hook that publishes it, and read after.
constexpr int max_hooks = 8;
std::atomic<void (*)()> hooks[max_hooks];
std::atomic<unsigned long long> came[max_hooks];
static_assert(std::atomic<void (*)()>::is_always_lock_free &&
                  std::atomic<unsigned long long>::is_always_lock_free,
              "a handler may only touch what needs no lock");

// Only this thread adds and drops.
unsigned long long adds = 0;
bool handled = false;

}  // namespace

bool add_hook(void (*hook)())
{
  int empty = -1;
  for (int i = 0; i < max_hooks; ++i) {
    void (*h)() = hooks[i].load(std::memory_order_relaxed);
    if (h == hook)
      return false;
    if (!h && empty < 0)
      empty = i;
  }
  // A hook left out would leave something unput back, silently: more hooks
  // than slots is this program's own mistake, so it ends here and now.
  if (empty < 0)
    std::abort();
  came[empty].store(++adds, std::memory_order_relaxed);
  hooks[empty].store(hook, std::memory_order_release);
  const bool first = !handled;
  handled = true;
  return first;
}

void drop_hook(void (*hook)())
{
  for (auto& slot : hooks)
    if (slot.load(std::memory_order_relaxed) == hook)
      slot.store(nullptr, std::memory_order_release);
}

// The last added first, as atexit runs its functions: the console's,
// added at the start, writes out the messages once everything else is
// put back, so a reader slow to take them holds up nothing else.
void run_hooks()
{
  void (*now[max_hooks])();
  unsigned long long when[max_hooks];
  int n = 0;
  for (int i = 0; i < max_hooks; ++i) {
    void (*h)() = hooks[i].load(std::memory_order_acquire);
    if (!h)
      continue;
    const unsigned long long w = came[i].load(std::memory_order_relaxed);
    // Kept newest first as they are taken.
    int at = n++;
    for (; at > 0 && when[at - 1] < w; --at) {
      now[at] = now[at - 1];
      when[at] = when[at - 1];
    }
    now[at] = h;
    when[at] = w;
  }
  for (int i = 0; i < n; ++i)
    now[i]();
}
