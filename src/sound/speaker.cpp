// sound, nosound and delay, over the first of this system's speaker
// drivers that works here.

#include "sound/speaker.h"
#include "platform/platform.h"
#include "sound/pit.h"

namespace {

constexpr long long ns_per_ms = 1000000;
const speaker_driver* driver = nullptr;
bool on = false;
long long deadline = 0;

void nothing(unsigned) {}
bool there() { return true; }
// No driver works: silence, and it takes no time.
const speaker_driver silent = {there, nothing, nothing, nullptr};

const speaker_driver& pick()
{
  if (!driver) {
    const speaker_driver* found = &silent;
    for (const speaker_driver* const* d = speaker_drivers; *d; ++d)
      if ((*d)->open()) {
        found = *d;
        break;
      }
    speaker_use(*found);
  }
  return *driver;
}

}  // namespace

void speaker_use(const speaker_driver& d)
{
  driver = &d;
  if (d.hush)
    at_fatal_signal(d.hush);
}

void sound(unsigned f)
{
  if (f < pit_lowest_hz)
    return;
  pick().tone(f);
  on = true;
}

void nosound()
{
  if (!on && !driver)
    return;
  pick().tone(0);
  on = false;
}

// Before any tone too: the sweep's first step, below what the timer
// plays, still takes its millisecond.
void delay(unsigned ms) { pick().wait(ms); }

void sleep_ms(unsigned ms)
{
  // After a pause longer than a step, count from now rather than catch up.
  const long long now = mono_ns();
  if (now - deadline > 20 * ns_per_ms)
    deadline = now;
  deadline += ms * ns_per_ms;
  sleep_until(deadline);
}
