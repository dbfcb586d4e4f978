// The end of the run: the outcome told and sounded, the join closed.

#include "cli/end.h"
#include "present/present.h"

namespace {

// The message as one line of standard error: "talven: " and its words,
// without the transcript's blank lines and "ERROR: ".
std::string one_line(std::string m)
{
  const std::size_t start = m.find_first_not_of("\n ");
  m.erase(0, start == std::string::npos ? m.size() : start);
  if (m.starts_with("ERROR: "))
    m.erase(0, 7);
  while (!m.empty() && (m.back() == '\n' || m.back() == ' '))
    m.pop_back();
  return m;
}

}  // namespace

int end_name(const report& r, const telling& how, transcript& t, join_state& j, disk& d)
{
  const ending_told e = told_of(r);
  t.take_back_progress();
  const std::string& m = e.message;
  if (how.quiet) {
    // A failure alone, in the words the transcript would have used.
    if (e.status != done_ok && !e.to_stderr)
      con_err("talven: " + one_line(m) + "\n");
    else if (!m.empty() && e.to_stderr)
      con_err(m);
  } else {
    if (e.sound == tone::beep_first)
      beep();
    if (!m.empty() && e.to_stderr)
      con_err(m);
    else if (!m.empty())
      out("%s", m.c_str());
    if (e.sound == tone::beep_after)
      beep();
    if (e.sound == tone::whistle && how.sweep)
      whistle();
  }
  if (!r.failed_on.empty())
    con_warn(r.failed_on, r.cause);
  close_join(j, d);
  // The standard streams as they were before the run's checks, for
  // whatever comes after it.
  con_unroute();
  return e.status;
}

void end_names(int joined, int failed, const telling& how)
{
  if (how.quiet)
    return;
  const auto files = [](int n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  const char* done = how.test ? "tested" : "talvenned";
  if (failed == 0)
    out("\n%s %s.\n", files(joined).c_str(), done);
  else
    out("\n%s %s, %d failed.\n", files(joined).c_str(), done, failed);
  if (failed == 0)
    whistle();
}

int end_run(int status, bool had_messages)
{
  // As the GNU tools end: the joined file stands, the run's status says
  // its own messages were lost.
  std::string why;
  if (!con_done(why) && had_messages) {
    con_warn("write error", why);
    return done_error;
  }
  return status;
}

int end_run(const report& r, transcript& t, join_state& j, disk& d)
{
  const int status = end_name(r, {}, t, j, d);
  // A usage error writes nothing to standard output: a closed one is no
  // message lost.
  return end_run(status, r.what != outcome::usage);
}
