#pragma once
// Inside the platform: Windows's speaker drivers, listed in speaker.cpp.

#include "sound/speaker.h"

extern const speaker_driver wave_driver;  // the sound card, through waveOut
