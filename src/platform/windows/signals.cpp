// Ctrl-C, Ctrl-Break and a closed console window, as the Linux build's
// signals: whatever the platform changed is put back, then the process
// ends as an interrupted console program does.

#include "platform/platform.h"

#include <windows.h>

namespace {

constexpr int max_hooks = 4;
constexpr DWORD control_c_exit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

void (*hooks[max_hooks])();
volatile LONG hook_count = 0;

BOOL WINAPI on_control(DWORD)
{
  for (LONG i = 0; i < hook_count; ++i)
    hooks[i]();
  ExitProcess(control_c_exit);
  return TRUE;
}

} // namespace

void at_fatal_signal(void (*hook)())
{
  for (LONG i = 0; i < hook_count; ++i)
    if (hooks[i] == hook)
      return;
  if (hook_count == max_hooks)
    return;
  hooks[hook_count] = hook;
  InterlockedIncrement(&hook_count);
  if (hook_count == 1)
    SetConsoleCtrlHandler(on_control, TRUE);
}

// A Windows console has no job control.
void at_job_stop(void (*)(), void (*)()) {}
