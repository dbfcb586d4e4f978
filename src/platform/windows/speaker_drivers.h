#pragma once
// Windows's speaker drivers (speaker_*.cpp beside this), listed
// in speaker_drivers.cpp.

#include "sound/speaker.h"

extern const speaker_driver wave_driver;  // the sound card, through waveOut
