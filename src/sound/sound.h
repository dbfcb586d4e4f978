#pragma once
// The PC speaker as the program plays it, the same on every system: over
// the first of the system's drivers that works (speaker.cpp), or, in the
// traced program, a stand-in that reports each call.

// Start or retune a continuous tone of f Hz; f of 18 or less does nothing.
void sound(unsigned f);
void nosound();
void delay(unsigned ms);
