// Standard output and the text screen. Redirected, the messages go out a
// line at a time (a line longer than 512 bytes in blocks of that) from a
// buffer of the program's own, which a fatal signal writes out before the
// program ends: a log holds everything printed before the signal, and a
// program reading them sees each line as it comes.

#include "platform/linux/console.h"
#include "platform/linux/signals.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int done_panic = 1;
constexpr std::size_t block = 512;
bool tty = false;
bool quiet = false;

// Redirected text not yet written. Only the first count bytes are the
// messages': bytes are copied in first, then counted, so a signal that
// comes meanwhile leaves out only the message being added.
char held[block];
volatile std::sig_atomic_t count = 0;

// The first write of the messages that failed: the end of the run says so.
bool failed = false;
std::string failure;
// Standard output was closed at the start: every run's messages are lost.
std::string closed_cause;
// Standard error was: what is routed to it is lost as well.
bool err_closed = false;

// The standard streams as they were before con_route sent them elsewhere,
// each on a descriptor of its own; -1 where that stream is not routed.
int out_was = -1;
int err_was = -1;

void note_failure(ssize_t r)
{
  if (r == 0)
    errno = EIO;  // took nothing and said nothing: as good as an I/O error
  if (!failed)
    failure = sys_cause();
  failed = true;
}

// A reader that takes nothing in this long keeps the rest of the log:
// the signal ends the program all the same.
constexpr int reader_ms = 1000;
// How often a flush that waits for its reader looks for a fatal signal.
constexpr int look_again_ms = 100;

// Async-signal-safe: a fatal signal writes out what is held.
void write_on_signal()
{
  const std::size_t n = static_cast<std::size_t>(count);
  std::atomic_signal_fence(std::memory_order_acquire);
  for (std::size_t at = 0; at < n;) {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&p, 1, reader_ms) != 1 || !(p.revents & POLLOUT))
      return;
    const ssize_t r = write(STDOUT_FILENO, held + at, n - at);
    if (r <= 0)
      return;
    at += static_cast<std::size_t>(r);
  }
  count = 0;
}

// Write out what is held. A fatal signal waits meanwhile, so the hook
// neither writes a block again nor loses one: what a signal kept from
// going out stays held for the hook.
void write_held()
{
  hold_fatal();
  const std::size_t n = static_cast<std::size_t>(count);
  std::size_t at = 0;
  while (at < n && !fatal_waiting()) {
    // A signal just before a write that waits for the reader would be seen
    // only when it ends: wait in a poll that looks again now and then, and
    // write when the block fits.
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&p, 1, look_again_ms);
    if (ready == 0 || (ready < 0 && errno == EINTR))
      continue;
    const ssize_t r = write(STDOUT_FILENO, held + at, n - at);
    if (r > 0)
      at += static_cast<std::size_t>(r);
    else if (r < 0 && errno == EINTR)
      continue;
    else {
      // A failing standard output never stops the join.
      note_failure(r);
      at = n;
    }
  }
  std::memmove(held, held + at, n - at);
  std::atomic_signal_fence(std::memory_order_release);
  count = static_cast<std::sig_atomic_t>(n - at);
  let_fatal();
}

// On a terminal each message goes out at once.
void write_now(const char* p, std::size_t n)
{
  while (n > 0) {
    const ssize_t r = write(STDOUT_FILENO, p, n);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0) {
      note_failure(r);
      return;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

void text(const char* p, std::size_t n)
{
  if (quiet)
    return;
  if (tty) {
    write_now(p, n);
    return;
  }
  while (n > 0) {
    const std::size_t have = static_cast<std::size_t>(count);
    const std::size_t k = std::min(n, block - have);
    std::memcpy(held + have, p, k);
    std::atomic_signal_fence(std::memory_order_release);
    count = static_cast<std::sig_atomic_t>(have + k);
    const bool line_ends = std::memchr(p, '\n', k) != nullptr;
    p += k;
    n -= k;
    if (have + k == block || line_ends)
      write_held();
  }
}

void text(const std::string& s) { text(s.data(), s.size()); }

}  // namespace

void con_init()
{
  // A closed standard descriptor would be handed to the output file, and
  // the messages written into it: hold each one open on /dev/null. The
  // messages themselves then go nowhere, which the end of the run says.
  const bool out_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
  err_closed = fcntl(STDERR_FILENO, F_GETFD) < 0 && errno == EBADF;
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
      _exit(done_panic);
  if (out_closed) {
    errno = EBADF;
    note_failure(-1);
    closed_cause = failure;
  }
  // A reader that goes away, or a file-size limit, must not end the join
  // unannounced: the write fails instead, and its outcome follows.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  tty = isatty(STDOUT_FILENO) == 1;
  if (!tty)
    at_fatal_signal(write_on_signal);
}

// A leading slash is a path.
bool slash_switches() { return false; }

void con_quiet() { quiet = true; }

bool con_is_terminal() { return tty; }

bool con_is_own() { return false; }

// A terminal tells its cursor only in answer to an escape sequence, read
// back from its input: the program does not ask.
int con_room() { return -1; }

void out(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  char small[block];
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0)
    return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    text(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  text(big.data(), static_cast<std::size_t>(n));
}

void clrscr()
{
  if (tty)
    text("\x1b[H\x1b[2J");
}

void con_flush()
{
  if (count > 0)
    write_held();
}

bool con_lost()
{
  con_flush();
  return failed;
}

bool con_done(std::string& why)
{
  con_flush();
  why = failure;
  const bool ok = !failed;
  failed = !closed_cause.empty();
  failure = closed_cause;
  return ok;
}

std::string sys_cause() { return std::strerror(errno); }

bool sys_out_of_room() { return errno == ENOSPC || errno == EDQUOT || errno == EFBIG; }

namespace {

// A second name of fd, above the standard three. Where none can be had,
// the stream stays routed after con_unroute: never written, as the run
// needed.
int keep(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

// fd becomes what kept names again, and kept goes.
void put_back(int& kept, int fd)
{
  if (kept < 0)
    return;
  int r;
  do
    r = dup2(kept, fd);
  while (r < 0 && errno == EINTR);
  close(kept);
  kept = -1;
}

}  // namespace

bool stdout_closed_at_start() { return !closed_cause.empty(); }

void con_route(bool out_ok, bool err_ok)
{
  if (out_ok && err_ok)
    return;
  // The messages go to a standard error that was closed: they are lost.
  if (!out_ok && err_ok && err_closed) {
    errno = EBADF;
    note_failure(-1);
  }
  // As they were first: a second route within the run keeps that.
  if (!out_ok && out_was < 0)
    out_was = keep(STDOUT_FILENO);
  if (!err_ok && err_was < 0)
    err_was = keep(STDERR_FILENO);
  // Each one a second name of the other, or of nothing at all.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (!out_ok)
    dup2(err_ok ? STDERR_FILENO : null, STDOUT_FILENO);
  if (!err_ok)
    dup2(out_ok ? STDOUT_FILENO : null, STDERR_FILENO);
  if (null >= 0)
    close(null);
  tty = isatty(STDOUT_FILENO) == 1;
}

void con_unroute()
{
  if (out_was < 0 && err_was < 0)
    return;
  // What the run's messages hold goes where they were sent, never into
  // the file that stream is.
  con_flush();
  put_back(out_was, STDOUT_FILENO);
  put_back(err_was, STDERR_FILENO);
  tty = isatty(STDOUT_FILENO) == 1;
}

void con_err(const std::string& text)
{
  // After the message on standard output, where both go to one place.
  con_flush();
  fputs(text.c_str(), stderr);
}

void con_warn(const std::string& what, const std::string& why)
{
  con_err("talven: " + what + (why.empty() ? "" : ": " + why) + "\n");
}
