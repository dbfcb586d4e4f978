// The clock that the join's progress goes by.

#include "platform/platform.h"

#include <ctime>

long long now_ms()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
