// Ctrl-C, Ctrl-Break and a closed console window, as the Linux build's
// signals: whatever the platform changed is put back, then the process
// ends as an interrupted console program does.

#include "platform/shared.h"

#include <windows.h>

namespace {

constexpr DWORD control_c_exit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI on_control(DWORD)
{
  run_hooks();
  ExitProcess(control_c_exit);
  return TRUE;
}

// From the start, hooks or none: a script must tell an interrupted join,
// or help screen, from one that ended.
const bool caught = SetConsoleCtrlHandler(on_control, TRUE);

}  // namespace

void at_fatal_signal(void (*hook)()) { add_hook(hook); }

void drop_fatal_signal(void (*hook)()) { drop_hook(hook); }

// A Windows console has no job control.
void at_job_stop(void (*)(), void (*)()) {}
