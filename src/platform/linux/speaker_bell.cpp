// No speaker and no sound card: the warning tone rings the terminal bell,
// everything else is silent and takes no time.

#include "platform/linux/speaker_drivers.h"
#include "platform/platform.h"

namespace {

// A steady tone is the warning; a sweep retunes all the time and is not.
unsigned tone_hz = 0;
bool steady = false;

bool bell_open() { return true; }

void bell_tone(unsigned f)
{
  if (f == 0) {
    if (tone_hz && steady && con_is_terminal())
      out("\a");
    tone_hz = 0;
    return;
  }
  steady = tone_hz == 0 || (steady && tone_hz == f);
  tone_hz = f;
}

void bell_wait(unsigned) {}
void bell_hush() {}

}  // namespace

const speaker_driver bell_driver = {bell_open, bell_tone, bell_wait, bell_hush};
