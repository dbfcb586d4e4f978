// The end of the run: the outcome told and sounded, the join closed.

#include "cli/end.h"
#include "present/present.h"

int end_run(const report& r, transcript& t, join_state& j, disk& d)
{
  const ending_told e = told_of(r);
  t.take_back_progress();
  if (e.sound == tone::beep_first)
    beep();
  const std::string& m = e.message;
  if (!m.empty() && e.to_stderr)
    con_err(m);
  else if (!m.empty())
    out("%s", m.c_str());
  if (e.sound == tone::beep_after)
    beep();
  if (e.sound == tone::whistle)
    whistle();
  if (!r.failed_on.empty())
    con_warn(r.failed_on, r.cause);
  close_join(j, d);
  // As the GNU tools end: the joined file stands, the run's status says
  // its own messages were lost.
  int status = e.status;
  std::string why;
  // A usage error writes nothing to standard output: a closed one is no
  // message lost.
  if (!con_done(why) && r.what != outcome::usage) {
    con_warn("write error", why);
    status = done_error;
  }
  // The standard streams as they were before the run's checks, for
  // whatever comes after it.
  con_unroute();
  return status;
}
