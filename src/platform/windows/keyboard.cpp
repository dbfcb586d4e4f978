// The keyboard: is a key waiting? The console's input events are looked
// at, never taken, so the key is still there for the shell.

#include "platform/platform.h"

#include <windows.h>

namespace {

constexpr DWORD nap_ms = 10;

// Shift, Ctrl, Alt and the lock keys type nothing: on their own they are
// no key, or the Ctrl of a Ctrl-C would end the wait as one.
constexpr WORD silent[] = {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL, VK_RCONTROL, VK_MENU,
                           VK_LMENU, VK_RMENU,  VK_LWIN,   VK_RWIN,    VK_CAPITAL,  VK_NUMLOCK,  VK_SCROLL};

bool types_nothing(WORD vk)
{
  for (WORD k : silent)
    if (k == vk)
      return true;
  return false;
}

}  // namespace

bool keyboard_is_terminal()
{
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool kbhit()
{
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
    // The wait keeps a polling loop off the processor.
    if (WaitForSingleObject(in, nap_ms) != WAIT_OBJECT_0)
      return false;
    INPUT_RECORD rec[64];
    DWORD n = 0;
    if (!PeekConsoleInputW(in, rec, 64, &n))
      return true;
    for (DWORD i = 0; i < n; ++i)
      if (rec[i].EventType == KEY_EVENT && rec[i].Event.KeyEvent.bKeyDown &&
          !types_nothing(rec[i].Event.KeyEvent.wVirtualKeyCode))
        return true;
    // Only mouse, focus, resize, key-up or lone Shift, Ctrl and Alt events:
    // no key, and they would keep the wait from waiting.
    if (n > 0)
      ReadConsoleInputW(in, rec, n, &n);
    return false;
  }
  // Not a console: a pipe with data or at its end, a file, or an input
  // that cannot be asked all count as a key; never hang a script.
  if (in == nullptr || in == INVALID_HANDLE_VALUE || GetFileType(in) != FILE_TYPE_PIPE)
    return true;
  DWORD avail = 0;
  if (!PeekNamedPipe(in, nullptr, 0, nullptr, &avail, nullptr) || avail > 0)
    return true;
  Sleep(nap_ms);
  return false;
}
