// The keyboard: is a key waiting on standard input? The key is never
// read, so after the program it is still there for the shell; only the
// terminal's end-of-file key is taken, since it would end the shell.

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int nap_ms = 10;
// Input that rests this long has all come: a paste arrives faster.
constexpr int settle_ms = 50;
// The most kept to put back: far more than a terminal takes back. Past it
// a paste is still read to its end, so its tail cannot come in ahead of
// its beginning; an input that never rests is cut off after this long.
constexpr std::size_t most_kept = 1 << 16;
constexpr long long most_ms = 2000;

termios saved;
termios keys;
volatile sig_atomic_t raw_mode = 0;  // keys is set on the terminal
volatile sig_atomic_t wanted = 0;    // ... and should be while we wait

void restore()
{
  // TCSANOW: flushing would throw away the very key we waited for.
  if (raw_mode)
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  raw_mode = 0;
}

// Back in the foreground after a stop: the shell has the terminal in its
// own modes, and ours are set again. In the background, the terminal is
// the shell's: leave it.
// A stop we were not told of (SIGSTOP) left raw_mode as it was, while the
// shell set its own modes: set ours whenever we go on.
void again()
{
  if (!wanted || tcgetpgrp(STDIN_FILENO) != getpgrp())
    return;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0)
    raw_mode = 1;
}

// Put back the terminal however the program ends normally.
struct terminal_guard {
  ~terminal_guard()
  {
    wanted = 0;
    restore();
  }
} guard;

// A terminal delivers a key only at the end of a line, and echoes it:
// switch both off while we wait.
void keys_without_enter()
{
  if (wanted || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0)
    return;
  at_fatal_signal(restore);
  at_job_stop(restore, again);
  keys = saved;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  wanted = 1;
  again();
}

// Whether input can be put back on the terminal (TIOCSTI): the kernel may
// allow it to privileged processes only, and the capabilities of a user
// namespace do not count, so only the kernel can tell. Asked with no byte
// at all: the missing byte (EFAULT) is the answer once the call is allowed.
bool can_put_back() { return ioctl(STDIN_FILENO, TIOCSTI, nullptr) != 0 && errno == EFAULT; }

// Whether input arrives within ms; a signal does not end the wait.
bool more_within(int ms)
{
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r;
  do
    r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0 && p.revents == POLLIN;
}

// All that is waiting, and what is still arriving until the input rests a
// moment: a byte put back goes in behind whatever is there by then, so the
// rest of a paste must not come in between. Reading on past what the
// terminal can take back still keeps a long paste's tail from coming in
// ahead of its beginning.
std::vector<unsigned char> read_waiting()
{
  std::vector<unsigned char> got;
  unsigned char past[4096];
  const long long until = now_ms() + most_ms;
  while (now_ms() < until) {
    int n = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &n) != 0)
      break;
    if (n <= 0) {
      if (!more_within(settle_ms))
        break;
      continue;
    }
    const std::size_t had = got.size();
    const std::size_t room = most_kept - std::min(had, most_kept);
    ssize_t r;
    if (room > 0) {
      got.resize(had + std::min(static_cast<std::size_t>(n), room));
      r = read(STDIN_FILENO, got.data() + had, got.size() - had);
      got.resize(had + static_cast<std::size_t>(std::max<ssize_t>(r, 0)));
    } else {
      r = read(STDIN_FILENO, past, sizeof past);
    }
    if (r == 0 || (r < 0 && errno != EINTR))
      break;
  }
  return got;
}

// The end-of-file key at the head of what is waiting is taken; all the
// rest is put back as it was, in its order, as much as the terminal's
// input queue holds. A terminal cannot be peeked at: where input cannot
// be put back, nothing is read at all.
void take_end_of_file()
{
  static const bool allowed = can_put_back();
  const cc_t eof = saved.c_cc[VEOF];
  if (!allowed || eof == _POSIX_VDISABLE)
    return;
  const std::vector<unsigned char> got = read_waiting();
  for (std::size_t i = !got.empty() && got[0] == eof ? 1 : 0; i < got.size(); ++i) {
    int r;
    do
      r = ioctl(STDIN_FILENO, TIOCSTI, &got[i]);
    while (r != 0 && errno == EINTR);
    // Whatever came after a refused byte would come out of its order.
    if (r != 0)
      break;
  }
}

}  // namespace

bool keyboard_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool kbhit()
{
  keys_without_enter();
  // A short nap when nothing is there keeps a polling loop off the CPU.
  // End of input, or no input at all, counts as a key: never hang a script.
  // A signal is no key: after fg (SIGCONT) or a resize the wait goes on.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  const int r = poll(&p, 1, nap_ms);
  if (r < 0 && errno == EINTR)
    return false;
  if (r > 0 && raw_mode && (p.revents & POLLIN))
    take_end_of_file();
  return r != 0;
}
