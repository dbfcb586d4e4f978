#pragma once
// What the console knows of the standard streams that the files' layer
// needs too.

// Standard output was closed as the program started: /dev/null stands in
// for it, and nothing written there reaches anyone.
bool stdout_closed_at_start();
