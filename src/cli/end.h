#pragma once
// The end of every run: the outcome's message and tone from the one table
// of outcomes, the join closed, and the status for the process to end with.

#include "cli/outcome.h"
#include "cli/transcript.h"
#include "join/join.h"

int end_run(const report& r, transcript& t, join_state& j, disk& d);
