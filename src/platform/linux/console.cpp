// Standard output and the text screen.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int done_panic = 1;
bool tty = false;
char outbuf[512];

} // namespace

void con_init()
{
  // A closed standard descriptor would be handed to the output file, and
  // the messages written into it: hold each one open on /dev/null.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd)
      _exit(done_panic);
  // A reader that goes away, or a file-size limit, must not end the join
  // unannounced: the write fails instead, and its outcome follows.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  tty = isatty(STDOUT_FILENO) == 1;
  if (tty)
    setvbuf(stdout, nullptr, _IONBF, 0);
  else
    setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
}

bool con_is_terminal() { return tty; }

void out(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void out437(const std::string& text)
{
  const std::string s = cp437(text);
  fwrite(s.data(), 1, s.size(), stdout);
}

void clrscr()
{
  if (tty)
    fputs("\x1b[H\x1b[2J", stdout);
}

void con_flush() { fflush(stdout); }

std::string sys_cause() { return std::strerror(errno); }

void con_warn(const std::string& what, const std::string& why)
{
  // After the message on standard output, where both go to one place.
  fflush(stdout);
  const std::string line = "talven: " + what + ": " + why + "\n";
  fputs(line.c_str(), stderr);
}
