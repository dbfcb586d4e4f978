// One handler for the signals that end the program: whatever the platform
// changed (terminal modes, a sounding speaker, reserved disk space) is put
// back, then the signal ends the program as it would have.

#include "platform/platform.h"

#include <csignal>

namespace {

constexpr int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int max_hooks = 4;

void (*hooks[max_hooks])();
volatile sig_atomic_t hook_count = 0;

void on_signal(int sig)
{
  for (int i = 0; i < hook_count; ++i)
    hooks[i]();
  signal(sig, SIG_DFL);
  raise(sig);
}

} // namespace

void at_fatal_signal(void (*hook)())
{
  for (int i = 0; i < hook_count; ++i)
    if (hooks[i] == hook)
      return;
  if (hook_count == max_hooks)
    return;
  hooks[hook_count] = hook;
  hook_count = hook_count + 1;
  if (hook_count > 1)
    return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : fatal)
    sigaddset(&sa.sa_mask, sig);
  for (int sig : fatal)
    sigaction(sig, &sa, nullptr);
}
