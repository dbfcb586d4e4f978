#pragma once
// A section no fatal signal interrupts: one that comes meanwhile waits
// for let_fatal, then ends the program as it would have. Nothing blocks
// it (no system call), so a slow write inside still ends at the signal.
// The program's own faults never wait.

void hold_fatal();
// A fatal signal came since hold_fatal: leave the section soon.
bool fatal_waiting();
void let_fatal();
