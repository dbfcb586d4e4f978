/*
 * Waits on an strace log by reading the whole file again every few milliseconds until a condition
 * holds, and picks out of it the thread and the call that a SIGSTOP met. The waits for a text, a
 * call or a stop end in the same polling loop and share its deadline. Apart from the log, a
 * program can be run in a second thread, whose result is handed over by joining it.
 */
#include "support/strace.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>

std::string without_strace(std::string s)
{
  while (s.rfind("strace: ", 0) == 0)
    s.erase(0, s.find('\n') + 1);
  return s;
}

bool log_until(const std::string& path, const std::function<bool(const std::string&)>& want)
{
  // Only how long a failing test takes: a run that gets there is met at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    if (want(slurp(path)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

bool log_shows(const std::string& path, const std::string& what, int times)
{
  return log_until(
      path, [&](const std::string& log) { return count(log, what) >= static_cast<std::size_t>(times); });
}

bool call_under_way(const std::string& path, const std::string& call, int when)
{
  return log_shows(path, " " + call + "(", when);
}

strace_stop stop_shows(const std::string& path, int n)
{
  strace_stop s;
  const std::string signal = " --- SIGSTOP {", stopped = " --- stopped by SIGSTOP ---";
  if (!log_shows(path, stopped, n))
    return s;
  const std::string log = slurp(path);
  std::size_t at = log.find(signal);
  for (int k = 1; k < n && at != std::string::npos; ++k)
    at = log.find(signal, at + 1);
  if (at == std::string::npos)
    return s;
  // Each line starts with its thread's id; the call is that thread's line
  // before the signal's.
  const std::size_t line = at == 0 ? 0 : log.rfind('\n', at) + 1;
  s.tid = std::atoi(log.c_str() + line);
  std::istringstream before(log.substr(0, line));
  for (std::string l; std::getline(before, l);)
    if (std::atoi(l.c_str()) == s.tid)
      s.call = l;
  // strace writes " = ?" for a call with no result to show, such as one to be restarted, so that
  // does not count as returned.
  s.done = s.call.find(" = ") != std::string::npos && s.call.find(" = ?") == std::string::npos;
  return s;
}

void strace_stop::go_on() const
{
  // The default tid of -1 must not reach kill(), which takes -1 as every process it may signal.
  if (tid > 0)
    kill(tid, SIGCONT);
}

// The lambda holds copies of the arguments, so the caller's may go while the thread runs; r_ is
// declared before thread_ and so exists before run() can fill it.
run_behind::run_behind(const std::string& prog, const std::vector<std::string>& args, const std::string& dir,
                       const run_opts& opts)
    : thread_([this, prog, args, dir, opts] { r_ = run(prog, args, dir, opts); })
{
}

run_behind::~run_behind()
{
  if (thread_.joinable())
    thread_.join();
}

const run_result& run_behind::result()
{
  if (thread_.joinable())
    thread_.join();
  return r_;
}
