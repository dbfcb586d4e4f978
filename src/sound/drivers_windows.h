#pragma once
// Windows's speaker drivers (src/platform/windows/speaker_*.cpp), listed
// in drivers_windows.cpp.

#include "sound/speaker.h"

extern const speaker_driver wave_driver;  // the sound card, through waveOut
