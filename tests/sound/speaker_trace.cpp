// A speaker for tests: every call goes to standard error, in order with
// what the program printed before it.

#include "platform/platform.h"
#include "sound/sound.h"

#include <cstdio>

void sound(unsigned f)
{
  con_flush();
  std::fprintf(stderr, "[sound %u]", f);
}

void nosound()
{
  con_flush();
  std::fprintf(stderr, "[nosound]");
}

void delay(unsigned ms)
{
  con_flush();
  std::fprintf(stderr, "[delay %u]", ms);
}
