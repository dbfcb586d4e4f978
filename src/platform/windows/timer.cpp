// The clocks: the join's progress goes by the tick count, and the
// speaker's waits are deadlines on the performance counter.

#include "platform/platform.h"

#include <windows.h>

long long now_ms() { return static_cast<long long>(GetTickCount64()); }

long long mono_ns()
{
  static const long long per_s = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<long long>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // In two parts, so that a long uptime does not overflow.
  const long long n = static_cast<long long>(c.QuadPart);
  return n / per_s * 1000000000LL + n % per_s * 1000000000LL / per_s;
}

void sleep_until(long long ns)
{
  for (long long now = mono_ns(); now < ns; now = mono_ns())
    Sleep(static_cast<DWORD>((ns - now + 999999) / 1000000));
}
