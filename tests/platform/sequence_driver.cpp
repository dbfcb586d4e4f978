// One process, several joins one after another, through the platform
// alone: each argument is one step, run in order. sequence_test runs it,
// under strace where the calls are what counts.
//
//   console            con_init
//   say:TEXT           TEXT and a line end through out
//   err:TEXT           TEXT and a line end through con_err
//   flush              con_flush
//   route:O:E          con_route(O == 1, E == 1)
//   unroute            con_unroute
//   done               con_done; "ok" or "lost: WHY" to the report
//   join:OUT,P,...     the pieces joined into OUT, and OUT closed
//   begin:OUT,P,...    OUT opened, the whole set reserved, the first piece
//                      copied; OUT left open
//   create:OUT         OUT opened and cut, left open
//   close              the open output released and closed
//   ahead:P,...        read_ahead_start over the pieces as they are now
//   at:K:OFF           read_ahead_at(K, OFF)
//   threads            "threads N" to the report: threads besides this one
//   settle             until no thread is left besides this one (20 s at
//                      most); "settled N" to the report
//   report:FD|PATH     reports go to descriptor FD, or are added to PATH
//   marker:PATH        the numbered hooks add their lines to PATH
//   hooks:N            hooks 1 to N, each writing "K\n" to the marker
//   drop:K             hook K dropped
//   ready              "ready" to the report, then wait for a signal
//   short:NAME         (Windows) NAME's 8.3 name to the report, as
//                      GetShortPathNameW gives it
//   hold:PATH          (Windows) PATH kept open for reading as another
//                      program may, without delete sharing, to the end;
//                      "held" to the report
//   until:PATH         until PATH exists (60 s at most)
//
// Any step that fails ends the driver with status 3, its cause on
// standard error; an unknown step, with status 2. On Windows (under wine,
// for windows_test) threads and settle are unknown: the system reads
// ahead itself.

#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
constexpr int file_flags = O_NOINHERIT | O_BINARY;
[[noreturn]] void wait_for_the_end()
{
  for (;;)
    Sleep(INFINITE);
}
#else
constexpr int file_flags = O_CLOEXEC;
[[noreturn]] void wait_for_the_end()
{
  for (;;)
    pause();
}
#endif

int report_fd = -1;
int marker_fd = -1;
stream out_file;

// Text to a descriptor as it is; what becomes of the write is no concern
// here. write counts in unsigned int on Windows.
void put(int fd, const std::string& s)
{
#ifdef _WIN32
  [[maybe_unused]] const auto r = write(fd, s.data(), static_cast<unsigned>(s.size()));
#else
  [[maybe_unused]] const ssize_t r = write(fd, s.data(), s.size());
#endif
}

void say(const std::string& line)
{
  if (report_fd >= 0)
    put(report_fd, line + "\n");
}

[[noreturn]] void fail(const std::string& what)
{
  put(STDERR_FILENO, "sequence_driver: " + what + "\n");
  _exit(3);
}

template <int N>
void numbered()
{
  const char line[] = {static_cast<char>('0' + N), '\n'};
  [[maybe_unused]] const ssize_t r = write(marker_fd, line, sizeof line);
}

using hook_fn = void (*)();
constexpr hook_fn numbered_hooks[] = {numbered<1>, numbered<2>, numbered<3>, numbered<4>, numbered<5>,
                                      numbered<6>, numbered<7>, numbered<8>, numbered<9>};

hook_fn hook_of(const std::string& k)
{
  const int n = std::atoi(k.c_str());
  if (n < 1 || n > 9)
    fail("no hook " + k);
  return numbered_hooks[n - 1];
}

std::vector<std::string> split(const std::string& s, char sep)
{
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
    parts.push_back(s.substr(from, at - from));
  parts.push_back(s.substr(from));
  return parts;
}

void open_output(const std::string& name)
{
  if (open_create(out_file, name) != create_result::ok)
    fail("open_create " + name + ": " + sys_cause());
  if (!cut_to_nothing(out_file))
    fail("cut_to_nothing " + name + ": " + sys_cause());
}

long long size_of(const std::string& name)
{
  struct stat st;
  if (stat(name.c_str(), &st) != 0)
    fail("stat " + name + ": " + sys_cause());
  return st.st_size;
}

// One piece as the join copies it: its whole blocks the platform's fast
// way, whatever that leaves through read_block and write_block.
void copy_piece(const std::string& name)
{
  stream in;
  if (open_read(in, name) != open_result::ok)
    fail("open_read " + name + ": " + sys_cause());
  long long copied = 0;
  if (copy_blocks(in, out_file, in.id.size, copied) != copy_end::done)
    fail("copy_blocks " + name + ": " + sys_cause());
  static char buf[65536];
  for (long got; (got = read_block(in, buf, sizeof buf)) > 0;)
    if (write_block(out_file, buf, static_cast<std::size_t>(got)) != static_cast<std::size_t>(got))
      fail("write_block " + name + ": " + sys_cause());
}

// OUT,P,...: the output opened and the whole set reserved; the pieces.
std::vector<std::string> start_join(const std::string& arg)
{
  std::vector<std::string> parts = split(arg, ',');
  if (parts.size() < 2)
    fail("no pieces in " + arg);
  open_output(parts[0]);
  long long total = 0;
  for (std::size_t i = 1; i < parts.size(); ++i)
    total += size_of(parts[i]);
  reserve(out_file, total);
  return {parts.begin() + 1, parts.end()};
}

void close_output()
{
  if (!release(out_file))
    fail("release: " + sys_cause());
  std::string joined_at;
  if (!put_in_place(out_file, joined_at))
    fail("put_in_place: " + sys_cause());
  if (out_file.close() != 0)
    fail("close: " + sys_cause());
}

#ifndef _WIN32
int threads_besides()
{
  DIR* d = opendir("/proc/self/task");
  if (!d)
    fail("/proc/self/task: " + sys_cause());
  int n = -3;  // ".", "..", and this thread
  while (readdir(d))
    ++n;
  closedir(d);
  return n;
}
#endif

void step(const std::string& s)
{
  const std::size_t colon = s.find(':');
  const std::string verb = s.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : s.substr(colon + 1);
  if (verb == "console") {
    con_init();
  } else if (verb == "say") {
    out("%s\n", arg.c_str());
  } else if (verb == "err") {
    con_err(arg + "\n");
  } else if (verb == "flush") {
    con_flush();
  } else if (verb == "route") {
    con_route(arg.substr(0, 1) == "1", arg.substr(2, 1) == "1");
  } else if (verb == "unroute") {
    con_unroute();
  } else if (verb == "done") {
    std::string why;
    say(con_done(why) ? "ok" : "lost: " + why);
  } else if (verb == "join") {
    for (const std::string& p : start_join(arg))
      copy_piece(p);
    close_output();
  } else if (verb == "begin") {
    copy_piece(start_join(arg).front());
  } else if (verb == "create") {
    open_output(arg);
  } else if (verb == "close") {
    close_output();
  } else if (verb == "ahead") {
    const std::vector<std::string> names = split(arg, ',');
    std::vector<long long> sizes;
    for (const std::string& n : names)
      sizes.push_back(size_of(n));
    read_ahead_start(names, sizes);
  } else if (verb == "at") {
    const std::vector<std::string> k_off = split(arg, ':');
    read_ahead_at(std::atoi(k_off[0].c_str()), std::atoll(k_off.at(1).c_str()));
#ifndef _WIN32
  } else if (verb == "threads") {
    say("threads " + std::to_string(threads_besides()));
  } else if (verb == "settle") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (threads_besides() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    say("settled " + std::to_string(threads_besides()));
#endif
#ifdef _WIN32
  } else if (verb == "short") {
    wchar_t wide[MAX_PATH], got[MAX_PATH];
    MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, wide, MAX_PATH);
    const DWORD n = GetShortPathNameW(wide, got, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
      fail("GetShortPathNameW " + arg + ": " + sys_cause());
    char narrow[4 * MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, got, -1, narrow, sizeof narrow, nullptr, nullptr);
    say(narrow);
#endif
  } else if (verb == "report") {
    report_fd = !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos
                    ? std::atoi(arg.c_str())
                    : open(arg.c_str(), O_WRONLY | O_CREAT | O_APPEND | file_flags, 0600);
  } else if (verb == "marker") {
    marker_fd = open(arg.c_str(), O_WRONLY | O_CREAT | O_APPEND | file_flags, 0600);
    if (marker_fd < 0)
      fail("marker " + arg + ": " + sys_cause());
  } else if (verb == "hooks") {
    for (int k = 1; k <= std::atoi(arg.c_str()); ++k)
      at_fatal_signal(hook_of(std::to_string(k)));
  } else if (verb == "drop") {
    drop_fatal_signal(hook_of(arg));
  } else if (verb == "ready") {
    say("ready");
    wait_for_the_end();
#ifdef _WIN32
  } else if (verb == "hold") {
    if (CreateFileA(arg.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr) == INVALID_HANDLE_VALUE)
      fail("hold " + arg + ": " + sys_cause());
    say("held");
#endif
  } else if (verb == "until") {
    struct stat st;
    for (int i = 0; i < 6000 && stat(arg.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else {
    put(STDERR_FILENO, "sequence_driver: no step " + s + "\n");
    _exit(2);
  }
}

}  // namespace

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
    step(argv[i]);
  return 0;
}
