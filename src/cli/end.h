#pragma once
// The end of each name's join and of the run: the outcome's message and
// tone from the one table of outcomes, the join closed, and the status for
// the process to end with.

#include "cli/command.h"
#include "cli/outcome.h"
#include "cli/transcript.h"
#include "join/join.h"

// How a name's end is told: quietly (a failure's one line on standard
// error, no tone), and whether a join that completed plays the sweep (a
// run of several names plays it once, at the end).
struct telling {
  bool quiet = false;
  bool sweep = true;
  bool test = false;  // the names were tested, not joined
};
// One name's join over: told, closed, the standard streams back as they
// were; its status.
int end_name(const report& r, const telling& how, transcript& t, join_state& j, disk& d);
// A run of several names over: the count of those that failed, then the
// sweep where none did.
void end_names(int joined, int failed, const telling& how);
// The run's end: the status, or a write error's where the messages of a
// run that had any were lost.
int end_run(int status, bool had_messages);
// A run that is one report (a screen, a usage error), from start to end.
int end_run(const report& r, transcript& t, join_state& j, disk& d);
