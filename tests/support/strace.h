#pragma once
// The program under strace: what strace adds to its standard error, the
// calls it holds as they show in its log, and the program run behind the
// test while the test acts on its files.

#include "support/run.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

// strace notes the paths it watches before the program starts.
std::string without_strace(std::string s);

// Until the strace log at path, as it stands, meets want (for at most
// 10 s).
bool log_until(const std::string& path, const std::function<bool(const std::string&)>& want);
// Until the strace log at path holds what, times times or more.
bool log_shows(const std::string& path, const std::string& what, int times = 1);

// Until the when-th call named call has begun in the strace log at path.
// strace writes a call's start before a delay injected at its entry, and
// its whole line before one injected at its exit: the call is then being
// held, and a change made now comes while it waits, however slowly this
// test was scheduled.
bool call_under_way(const std::string& path, const std::string& call, int when = 1);

// A stop strace makes of the program at a call (-e inject=CALL:signal=
// SIGSTOP): it stays stopped, however long the test takes, until it is
// sent SIGCONT. The signal is sent as the call begins and taken as it
// returns; a call that waits, and sees the signal first, is put off until
// after the stop, having done nothing yet.
struct strace_stop {
  int tid = -1;       // the thread stopped; -1 if no stop showed
  bool done = false;  // the call had returned before the stop, not been put off
  std::string call;   // its line in the log
  // Let the program go on.
  void go_on() const;
};

// The n-th stop, once it shows in the strace log at path.
strace_stop stop_shows(const std::string& path, int n = 1);

// A program run in a thread of its own, as run() runs it, while the test
// acts meanwhile.
class run_behind {
public:
  run_behind(const std::string& prog, const std::vector<std::string>& args, const std::string& dir,
             const run_opts& opts = {});
  ~run_behind();
  run_behind(const run_behind&) = delete;
  run_behind& operator=(const run_behind&) = delete;
  // What it did, once it has ended.
  const run_result& result();

private:
  run_result r_;
  std::thread thread_;
};
