// Linux's speaker drivers, tried in this order: the PC speaker, the sound
// card, and the terminal bell, which always works.

#include "platform/linux/speaker_drivers.h"

const speaker_driver* const speaker_drivers[] = {&evdev_driver, &alsa_driver, &bell_driver, nullptr};
