#pragma once
// Linux's speaker drivers (speaker_*.cpp beside this), listed in
// speaker_drivers.cpp.

#include "sound/speaker.h"

extern const speaker_driver evdev_driver;  // the PC speaker itself
extern const speaker_driver alsa_driver;   // the sound card, synthesized
extern const speaker_driver bell_driver;   // the terminal bell, or nothing

// For tests: the PC speaker driver writes its events to fd.
void evdev_use(int fd);
