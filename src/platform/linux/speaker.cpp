// sound, nosound and delay, over the first speaker driver that works here:
// the PC speaker, the sound card, or the terminal bell.

#include "platform/platform.h"
#include "platform/linux/speaker.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr unsigned lowest_hz = 19;  // the speaker sounds nothing lower
const speaker_driver* driver = nullptr;
bool on = false;
timespec deadline{};

const speaker_driver& pick()
{
  if (!driver)
    for (const speaker_driver* d : {&evdev_driver, &alsa_driver, &bell_driver})
      if (d->open()) {
        speaker_use(*d);
        break;
      }
  return *driver;
}

} // namespace

void speaker_use(const speaker_driver& d)
{
  driver = &d;
  at_fatal_signal(d.hush);
}

void sound(unsigned f)
{
  if (f < lowest_hz)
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

void delay(unsigned ms) { pick().wait(ms); }

void sleep_ms(unsigned ms)
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // After a pause longer than a step, count from now rather than catch up.
  const long long late_ns = (now.tv_sec - deadline.tv_sec) * 1000000000LL +
                            (now.tv_nsec - deadline.tv_nsec);
  if (late_ns > 20000000LL)
    deadline = now;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  deadline.tv_sec += ms / 1000 + deadline.tv_nsec / 1000000000L;
  deadline.tv_nsec %= 1000000000L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

long long mono_ns()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleep_until(long long ns)
{
  const timespec at{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}
