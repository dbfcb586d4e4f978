// Windows's speaker drivers, tried in this order: the sound card.

#include "platform/windows/speaker_drivers.h"

const speaker_driver* const speaker_drivers[] = {&wave_driver, nullptr};
