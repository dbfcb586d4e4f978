// sound, nosound and delay, over the first speaker driver that works here:
// the PC speaker, the sound card, or the terminal bell.

#include "platform/platform.h"
#include "platform/linux/speaker.h"

namespace {

constexpr unsigned lowest_hz = 19;  // the speaker sounds nothing lower
const speaker_driver* driver = nullptr;
bool on = false;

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
