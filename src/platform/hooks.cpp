// The hooks that put things back, kept alike on every system.

#include "platform/shared.h"

#include <csignal>

namespace {

constexpr int max_hooks = 8;
void (*hooks[max_hooks])();
volatile std::sig_atomic_t hook_count = 0;

} // namespace

bool add_hook(void (*hook)())
{
  for (int i = 0; i < hook_count; ++i)
    if (hooks[i] == hook)
      return false;
  if (hook_count == max_hooks)
    return false;
  hooks[hook_count] = hook;
  hook_count = hook_count + 1;
  return hook_count == 1;
}

// The last added first, as atexit runs its functions: the console's,
// added at the start, writes out the messages once everything else is
// put back, so a reader slow to take them holds up nothing else.
void run_hooks()
{
  for (int i = hook_count - 1; i >= 0; --i)
    hooks[i]();
}
