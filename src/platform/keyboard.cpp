// The keyboard: is a key waiting on standard input?

#include "platform/platform.h"

#include <poll.h>
#include <unistd.h>

bool kbhit()
{
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int r = poll(&p, 1, 0);
  // Input ready, at its end, or no input at all: never wait forever.
  return r != 0;
}
