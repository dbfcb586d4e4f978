// The warning tone and the completion sweep, as PC-speaker call sequences.

#include "present/present.h"
#include "sound/sound.h"

namespace {

constexpr unsigned beep_hz = 440;
constexpr unsigned beep_ms = 500;
constexpr unsigned sweep_top = 3000;
constexpr unsigned sweep_step = 26;

}  // namespace

void beep()
{
  sound(beep_hz);
  delay(beep_ms);
  nosound();
}

void whistle()
{
  // The first step, 1 Hz, is below what the speaker sounds: heard from 27 Hz.
  for (unsigned f = 1; f < sweep_top; f += sweep_step) {
    sound(f);
    delay(1);
  }
  for (unsigned f = sweep_top; f > sweep_step; f -= sweep_step) {
    sound(f);
    delay(1);
  }
  nosound();
}
