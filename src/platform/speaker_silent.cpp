// The speaker of a machine that has none: silent, and no time passes.

#include "platform/platform.h"

void sound(unsigned) {}
void nosound() {}
void delay(unsigned) {}
