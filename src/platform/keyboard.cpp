// The keyboard: is a key waiting on standard input? The key is never
// read, so after the program it is still there for the shell.

#include "platform/platform.h"

#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int nap_ms = 10;

termios saved;
volatile sig_atomic_t raw_mode = 0;

void restore()
{
  // TCSANOW: flushing would throw away the very key we waited for.
  if (raw_mode)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  raw_mode = 0;
}

// Put back the terminal however the program ends normally.
struct terminal_guard {
  ~terminal_guard() { restore(); }
} guard;

// A terminal delivers a key only at the end of a line, and echoes it:
// switch both off while we wait.
void keys_without_enter()
{
  if (raw_mode || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
    return;
  at_fatal_signal(restore);
  termios t = saved;
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw_mode = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0)
    raw_mode = 0;
}

} // namespace

bool kbhit()
{
  keys_without_enter();
  // A short nap when nothing is there keeps a polling loop off the CPU.
  // End of input, or no input at all, counts as a key: never hang a script.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, nap_ms) != 0;
}
