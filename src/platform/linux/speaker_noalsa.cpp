// Built without ALSA: no sound card driver.

#include "platform/linux/speaker_drivers.h"

namespace {
bool no_open() { return false; }
void no_tone(unsigned) {}
void no_wait(unsigned) {}
void no_hush() {}
}  // namespace

const speaker_driver alsa_driver = {no_open, no_tone, no_wait, no_hush};
