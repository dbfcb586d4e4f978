// Standard output and the text screen. The program's text is UTF-8: on
// a console it goes out as UTF-16, so every glyph is right whatever the
// console's code page; redirected it is UTF-8 with CR LF line ends, a
// line at a time, so that a program reading them sees each as it comes.

#include "platform/platform.h"
#include "platform/windows/utf16.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <windows.h>

namespace {

constexpr std::size_t block = 512;
HANDLE out_h = INVALID_HANDLE_VALUE;
bool console = false;
std::string held;  // redirected text not yet written
bool quiet = false;

// The first write of the messages that failed: the end of the run says so.
bool failed = false;
std::string failure;

// The standard handles as they were before con_route sent them elsewhere,
// where it did; and the NUL device that stood in for both, if it did.
bool out_routed = false, err_routed = false;
HANDLE out_was = INVALID_HANDLE_VALUE;
HANDLE err_was = INVALID_HANDLE_VALUE;
HANDLE null_h = INVALID_HANDLE_VALUE;

bool is_console(HANDLE h)
{
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

void note_failure(bool call_failed)
{
  if (!call_failed)
    SetLastError(ERROR_WRITE_FAULT);  // nothing written, nothing said
  if (!failed)
    failure = sys_cause();
  failed = true;
}

void write_all(const char* p, std::size_t n)
{
  // No standard output at all: the messages go nowhere, as on Linux,
  // where /dev/null stands in for a closed one.
  if (out_h == nullptr || out_h == INVALID_HANDLE_VALUE)
    return;
  while (n > 0) {
    DWORD put = 0;
    const BOOL ok = WriteFile(out_h, p, static_cast<DWORD>(n), &put, nullptr);
    if (!ok || put == 0) {
      // A failing standard output never stops the join.
      note_failure(!ok);
      return;
    }
    p += put;
    n -= put;
  }
}

void text(const std::string& s)
{
  if (quiet)
    return;
  if (console) {
    const std::wstring w = widen(s);
    DWORD put;
    if (!WriteConsoleW(out_h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr))
      note_failure(true);
    return;
  }
  for (char c : s) {
    if (c == '\n')
      held += '\r';
    held += c;
  }
  // Up to the last line end; a whole block where a line is that long.
  const std::size_t line_end = held.rfind('\n');
  std::size_t whole = line_end == std::string::npos ? 0 : line_end + 1;
  whole = std::max(whole, held.size() / block * block);
  if (whole > 0) {
    write_all(held.data(), whole);
    held.erase(0, whole);
  }
}

}  // namespace

void con_init()
{
  out_h = GetStdHandle(STD_OUTPUT_HANDLE);
  console = is_console(out_h);
}

bool slash_switches() { return true; }

void con_quiet() { quiet = true; }

bool con_is_terminal() { return console; }

bool con_is_own()
{
  // Started from a shell, the console has the shell attached as well.
  DWORD ids[2];
  return console && GetConsoleProcessList(ids, 2) == 1;
}

int con_room()
{
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console || !GetConsoleScreenBufferInfo(out_h, &info))
    return -1;
  return info.dwSize.X - info.dwCursorPosition.X;
}

void out(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0)
    return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    text(std::string(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  text(big);
}

void clrscr()
{
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!console || !GetConsoleScreenBufferInfo(out_h, &info))
    return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD done;
  FillConsoleOutputCharacterW(out_h, L' ', cells, home, &done);
  FillConsoleOutputAttribute(out_h, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(out_h, home);
}

void con_flush()
{
  if (!held.empty())
    write_all(held.data(), held.size());
  held.clear();
}

bool con_lost()
{
  con_flush();
  return failed;
}

bool con_done(std::string& why)
{
  con_flush();
  why = failure;
  const bool ok = !failed;
  failed = false;
  failure.clear();
  return ok;
}

bool sys_out_of_room()
{
  const DWORD code = GetLastError();
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_FILE_TOO_LARGE;
}

std::string sys_cause()
{
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring w = n > 0 && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  LocalFree(text);
  // The system's text ends in a line end and often a full stop.
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.' || w.back() == L' '))
    w.pop_back();
  return narrow(w);
}

void con_route(bool out_ok, bool err_ok)
{
  if (out_ok && err_ok)
    return;
  // As they were first: a second route within the run keeps that.
  if (!out_ok && !out_routed) {
    out_was = GetStdHandle(STD_OUTPUT_HANDLE);
    out_routed = true;
  }
  if (!err_ok && !err_routed) {
    err_was = GetStdHandle(STD_ERROR_HANDLE);
    err_routed = true;
  }
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Neither may be written: both go to NUL, opened once for as long as
  // they are routed.
  if (!out_ok && !err_ok && null_h == INVALID_HANDLE_VALUE)
    null_h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (!out_ok) {
    out_h = err_ok ? err : null_h;
    SetStdHandle(STD_OUTPUT_HANDLE, out_h);
  }
  if (!err_ok)
    SetStdHandle(STD_ERROR_HANDLE, out_ok ? out_h : null_h);
  console = is_console(out_h);
}

void con_unroute()
{
  if (!out_routed && !err_routed)
    return;
  // What the run's messages hold goes where they were sent, never into
  // the file that stream is.
  con_flush();
  if (out_routed) {
    out_h = out_was;
    SetStdHandle(STD_OUTPUT_HANDLE, out_was);
  }
  if (err_routed)
    SetStdHandle(STD_ERROR_HANDLE, err_was);
  out_routed = err_routed = false;
  if (null_h != INVALID_HANDLE_VALUE)
    CloseHandle(null_h);
  null_h = INVALID_HANDLE_VALUE;
  console = is_console(out_h);
}

void con_err(const std::string& text)
{
  // After the message on standard output, where both go to one place.
  con_flush();
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD put;
  if (is_console(err)) {
    const std::wstring w = widen(text);
    WriteConsoleW(err, w.data(), static_cast<DWORD>(w.size()), &put, nullptr);
  } else if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n')
        crlf += '\r';
      crlf += c;
    }
    WriteFile(err, crlf.data(), static_cast<DWORD>(crlf.size()), &put, nullptr);
  }
}

void con_warn(const std::string& what, const std::string& why)
{
  con_err("talven: " + what + (why.empty() ? "" : ": " + why) + "\n");
}
