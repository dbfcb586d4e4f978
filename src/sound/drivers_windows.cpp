// Windows's speaker drivers, tried in this order: the sound card.

#include "sound/drivers_windows.h"

const speaker_driver* const speaker_drivers[] = {&wave_driver, nullptr};
