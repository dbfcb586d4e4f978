#include "support/strace.h"

#include <chrono>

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
  return log_until(path, [&](const std::string& log) {
    return count(log, what) >= static_cast<std::size_t>(times);
  });
}

bool call_under_way(const std::string& path, const std::string& call, int when)
{
  return log_shows(path, " " + call + "(", when);
}

run_behind::run_behind(const std::string& prog, const std::vector<std::string>& args,
                       const std::string& dir, const run_opts& opts)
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
