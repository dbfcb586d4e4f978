#pragma once
// The run from its top, started by each system's entry point.

// argv in UTF-8, whatever the system's own command line is; the status
// the process ends with.
int talven_main(int argc, char** argv);
