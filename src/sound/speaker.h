#pragma once
// Inside the sound: the speaker's front end (speaker.cpp), the same on
// every system, and the drivers behind it. Each system's drivers reach its
// devices, so they live in its platform folder, one file each; the order
// they are tried in is the sound's, in drivers_SYSTEM.cpp here.

#include "sound/sound.h"

// One way to make the tones. open says whether it works here; tone takes
// the frequency asked for (0: off); wait lets ms go by with the speaker as
// it is; hush, from a signal handler, silences it at once (null: nothing
// to silence).
struct speaker_driver {
  bool (*open)();
  void (*tone)(unsigned f);
  void (*wait)(unsigned ms);
  void (*hush)();
};

// This system's drivers in the order tried, ending in nullptr. With none
// that opens, the speaker is silent and takes no time.
extern const speaker_driver* const speaker_drivers[];

// Play through this driver instead of looking for one (a driver that
// records, say).
void speaker_use(const speaker_driver& d);

// Sleep until ms after the previous deadline: a run of short waits does
// not drift.
void sleep_ms(unsigned ms);
