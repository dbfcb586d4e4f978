// The monotonic clock: the join's progress goes by it, and the speaker's
// waits are deadlines on it.

#include "platform/platform.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr long long ns_per_ms = 1000000;

}  // namespace

long long mono_ns()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

long long now_ms() { return mono_ns() / ns_per_ms; }

void sleep_until(long long ns)
{
  const timespec at{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}
