// Files through the wide API, so that every name survives: pieces opened
// for reading with sharing that lets others read but no one write them, the
// output made under a temporary name beside it (output.cpp), or, where
// it is no file of one name, opened as it is and claimed, whole blocks
// through one buffer of a megabyte. Where the system will not make the
// reservation (wine), the join goes on.

#include "platform/shared.h"
#include "platform/windows/output.h"
#include "platform/windows/utf16.h"

#include <climits>
#include <cstring>
#include <windows.h>

// Every copy goes through the buffer: nothing to know besides.
struct stream::sys : open_file {};

open_file& file_of(stream& s) { return *s.own; }

namespace {

HANDLE h(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
HANDLE h(const stream& s) { return h(s.own->fd); }

// The volume and file id the system gives a handle, where it gives one.
bool file_id_info(HANDLE f, file_id& id)
{
  FILE_ID_INFO fi;
  if (!GetFileInformationByHandleEx(f, FileIdInfo, &fi, sizeof fi))
    return false;
  unsigned long long lo, hi;
  std::memcpy(&lo, fi.FileId.Identifier, sizeof lo);
  std::memcpy(&hi, fi.FileId.Identifier + sizeof lo, sizeof hi);
  id.dev = fi.VolumeSerialNumber;
  id.ino = lo ^ hi;
  return true;
}

}  // namespace

bool describe(HANDLE f, file_id& id)
{
  id = {};
  const DWORD type = GetFileType(f);
  // A pipe or a device has no file index; wine numbers its pipes (a
  // Unix FIFO, a shell's pipe), which tells them apart. Their volume it
  // gives only where the pipe was opened by its name: a FIFO a shell
  // made standard output is known by its number alone.
  if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
    id.fifo = type == FILE_TYPE_PIPE;
    id.device = type == FILE_TYPE_CHAR;
    file_id numbered;
    if (file_id_info(f, numbered) && numbered.ino != 0) {
      id.ino = numbered.ino;
      id.told = file_id::known::file;
    }
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(f, &info))
    return false;
  id.dev = info.dwVolumeSerialNumber;
  id.ino = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id.size =
      static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  id.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // The change time, which a program can set only on purpose; where the
  // file system keeps none, the last write's.
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(f, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0)
    id.changed = basic.ChangeTime.QuadPart;
  else
    id.changed =
        static_cast<long long>((static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                               info.ftLastWriteTime.dwLowDateTime);
  return true;
}

namespace {

// A handle just opened becomes s, with what the system says of it.
bool remember(stream& s, HANDLE f)
{
  s.own = new stream::sys;
  s.own->fd = reinterpret_cast<std::intptr_t>(f);
  return describe(f, s.id);
}

bool missing_error(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

HANDLE open_existing(const std::string& name, DWORD access, DWORD flags)
{
  return CreateFileW(widen(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

// A piece is read as `copy /b` reads it: no writer may share it, so one
// that holds it already refuses the open (a sharing violation), and none
// can open it while it is read. Others may still read it, and rename it.
HANDLE open_unwritten(const std::string& name, DWORD flags)
{
  return CreateFileW(widen(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

}  // namespace

bool worth_reserving(stream&) { return true; }

bool allocate_at(std::intptr_t fd, long long at, long long n)
{
  // The system takes the size the file's allocation is to have.
  FILE_ALLOCATION_INFO a;
  a.AllocationSize.QuadPart = n > LLONG_MAX - at ? LLONG_MAX : at + n;
  return SetFileInformationByHandle(h(fd), FileAllocationInfo, &a, sizeof a);
}

bool truncate_at(std::intptr_t fd, long long at)
{
  LARGE_INTEGER to;
  to.QuadPart = at;
  return SetFilePointerEx(h(fd), to, nullptr, FILE_BEGIN) && SetEndOfFile(h(fd));
}

// The pointer is set there before the end is: it is where the next write goes.
bool cut_back(std::intptr_t fd, long long at) { return truncate_at(fd, at); }

// The handle's pointer is where the writes end.
void truncate_here(std::intptr_t fd) { SetEndOfFile(h(fd)); }

int close_file(stream& s)
{
  const HANDLE f = h(s);
  drop_temporary(*s.own);
  delete s.own;
  s.own = nullptr;
  return CloseHandle(f) ? 0 : static_cast<int>(GetLastError());
}

bool look_again(stream& s, file_id& id) { return s.is_open() && describe(h(s), id); }

open_result look(const std::string& name, file_id& id)
{
  // Asking to read tells whether the program may: the one look there is.
  HANDLE f = open_existing(name, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
  if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    f = open_existing(name, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (f != INVALID_HANDLE_VALUE) {
      const bool ok = describe(f, id);
      CloseHandle(f);
      id.readable = false;
      SetLastError(ERROR_ACCESS_DENIED);
      return ok ? open_result::ok : open_result::failed;
    }
  }
  if (f == INVALID_HANDLE_VALUE)
    return missing_error(GetLastError()) ? open_result::missing : open_result::failed;
  const bool ok = describe(f, id);
  CloseHandle(f);
  return ok ? open_result::ok : open_result::failed;
}

open_result open_read(stream& s, const std::string& name)
{
  s.close();
  // Backup semantics let a directory open too, to be told apart.
  HANDLE f = open_unwritten(name, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN);
  if (f == INVALID_HANDLE_VALUE)
    return missing_error(GetLastError()) ? open_result::missing : open_result::failed;
  if (!remember(s, f)) {
    s.close();
    return open_result::failed;
  }
  return open_result::ok;
}

bool written_elsewhere(const std::string& name)
{
  HANDLE f = open_unwritten(name, FILE_FLAG_BACKUP_SEMANTICS);
  if (f != INVALID_HANDLE_VALUE) {
    CloseHandle(f);
    return false;
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION)
    return false;
  // Refused for its sharing: a writer's, unless another program keeps
  // even readers out, when sharing everything is refused too.
  f = open_existing(name, GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
  if (f == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(f);
  return true;
}

namespace {

// A run's claim on its output: one byte locked far past any end a file
// can reach, since Windows bars others' reads and writes of what a lock
// covers. The output's sharing already keeps a second writer out; the
// claim tells a second run from any other program that holds the file.
OVERLAPPED claim_at()
{
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  return at;
}

bool claim(HANDLE f)
{
  OVERLAPPED at = claim_at();
  return LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

// A handle of its own, closed when it goes.
struct owned_handle {
  HANDLE f;
  explicit owned_handle(HANDLE h) : f(h) {}
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  ~owned_handle()
  {
    if (f != INVALID_HANDLE_VALUE)
      CloseHandle(f);
  }
};

// The output could not be opened for its sharing: whether a run holds it.
// Opened to read, as a run shares it, the claim is tried and let go.
bool claimed_elsewhere(const std::string& name)
{
  const owned_handle probe(open_existing(name, GENERIC_READ, 0));
  if (probe.f == INVALID_HANDLE_VALUE)
    return false;
  if (!claim(probe.f))
    return GetLastError() == ERROR_LOCK_VIOLATION;
  OVERLAPPED at = claim_at();
  UnlockFileEx(probe.f, 0, 1, 0, &at);
  return false;
}

}  // namespace

namespace {

// What is under name, where a temporary beside it is to replace it: an
// existing file that may be written, of one name, no link, and that no
// other program holds without delete sharing (the rename would fail). A
// file that cannot be so opened is refused as it stands.
enum class under_name { nothing, file, other, refused };
under_name what_is_under(const std::string& name, file_id& was)
{
  const DWORD attrs = GetFileAttributesW(widen(name).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES)
    return missing_error(GetLastError()) ? under_name::nothing : under_name::other;
  if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return under_name::other;
  const owned_handle probe(CreateFileW(widen(name).c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe.f == INVALID_HANDLE_VALUE) {
    // Read-only, or another program's without delete sharing: refused as
    // an open of the output to write it is, with the system's words.
    const DWORD e = GetLastError();
    SetLastError(e);
    return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED ? under_name::refused : under_name::other;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(probe.f) != FILE_TYPE_DISK || !GetFileInformationByHandle(probe.f, &info) ||
      info.nNumberOfLinks != 1 || !describe(probe.f, was))
    return under_name::other;
  return under_name::file;
}

}  // namespace

bool reopen_for_reading(stream& out, stream& back)
{
  HANDLE f = ReOpenFile(h(out), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (f == INVALID_HANDLE_VALUE)
    return false;
  if (!remember(back, f)) {
    back.close();
    return false;
  }
  return true;
}

create_result open_create(stream& s, const std::string& name)
{
  s.close();
  file_id was;
  const under_name there = what_is_under(name, was);
  if (there == under_name::refused)
    return create_result::failed;
  if (there == under_name::nothing || there == under_name::file) {
    const std::string temp = temporary_for(name);
    bool busy = false;
    HANDLE f = claim_temporary(temp, busy);
    if (busy)
      return create_result::busy;
    if (f == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      const bool in_the_way = e == ERROR_ACCESS_DENIED || e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
      SetLastError(e);
      return in_the_way ? create_result::in_the_way : create_result::failed;
    }
    const bool seen = remember(s, f);
    arm_temporary(*s.own, temp, name, there == under_name::file, was);
    if (!seen) {
      const DWORD e = GetLastError();
      s.close();
      SetLastError(e);
      return create_result::failed;
    }
    s.own->output = true;
    return create_result::ok;
  }
  // Nothing reads the output: writing is all it is opened for.
  // Not cut yet: what the name leads to is known only once it is open.
  HANDLE f = CreateFileW(widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_SHARING_VIOLATION && claimed_elsewhere(name))
      return create_result::busy;
    SetLastError(e);
    return create_result::failed;
  }
  if (!remember(s, f)) {
    const DWORD e = GetLastError();
    s.close();
    SetLastError(e);
    return create_result::failed;
  }
  // Where the file system takes no locks, the join goes on without one.
  if (s.id.regular && !claim(f) && GetLastError() == ERROR_LOCK_VIOLATION) {
    s.close();
    return create_result::busy;
  }
  s.own->output = true;
  return create_result::ok;
}

bool cut_to_nothing(stream& s)
{
  if (!s.id.regular || s.own->only_written)
    return true;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h(s), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h(s)))
    return false;
  s.id.size = 0;
  return true;
}

namespace {

bool std_id(DWORD which, file_id& id)
{
  HANDLE o = GetStdHandle(which);
  if (o == nullptr || o == INVALID_HANDLE_VALUE)
    return false;
  if (describe(o, id))
    return true;
  // A handle the system cannot describe (wine's, for a file a Unix shell
  // redirected to) may still tell its file id, if not its volume; a disk
  // file it tells nothing of may be any file, the output included.
  id = {};
  id.regular = true;
  if (file_id_info(o, id))
    id.told = id.dev != 0 ? file_id::known::all : file_id::known::file;
  else
    id.told = file_id::known::nothing;
  return true;
}

}  // namespace

bool stdout_id(file_id& id) { return std_id(STD_OUTPUT_HANDLE, id); }

bool open_stdout(stream& s)
{
  s.close();
  // A handle of its own: the console may route the standard one
  // elsewhere. Written through WriteFile, the bytes go out as they are.
  HANDLE o = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE mine = INVALID_HANDLE_VALUE;
  if (o == nullptr || o == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), o, GetCurrentProcess(), &mine, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return false;
  s.own = new stream::sys;
  s.own->fd = reinterpret_cast<std::intptr_t>(mine);
  // What the system cannot describe is written all the same.
  if (!std_id(STD_OUTPUT_HANDLE, s.id))
    s.id = {};
  s.own->output = true;
  s.own->only_written = true;
  return true;
}
bool stderr_id(file_id& id) { return std_id(STD_ERROR_HANDLE, id); }

long long read_some(stream& s, char* buf, std::size_t n)
{
  DWORD r = 0;
  if (ReadFile(h(s), buf, static_cast<DWORD>(n), &r, nullptr))
    return r;
  // A pipe whose writer has gone is at its end.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

long long write_some(stream& s, const char* buf, std::size_t n)
{
  DWORD w = 0;
  if (!WriteFile(h(s), buf, static_cast<DWORD>(n), &w, nullptr) || w == 0)
    return -1;
  return w;
}

copy_end copy_blocks(stream& in, stream& out, long long n, long long& copied)
{
  copied = 0;
  make_reservation(out);
  return buffer_copy(in, out, n, copied);
}

std::size_t dir_part(const std::string& path)
{
  const std::size_t sep = path.find_last_of("/\\");
  if (sep != std::string::npos)
    return sep + 1;
  // A drive and nothing else: A:F.EXT is F.EXT in drive A's directory.
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::string path_in(const std::string& dir, const std::string& name)
{
  if (dir.empty() || dir_part(dir) == dir.size())
    return dir + name;
  // The separator the folder is already spelt with: C:/dir stays in slashes.
  const bool slashes = dir.find('/') != std::string::npos && dir.find('\\') == std::string::npos;
  return dir + (slashes ? "/" : "\\") + name;
}

bool list_dir(const std::string& dir, std::vector<std::string>& names)
{
  WIN32_FIND_DATAW e;
  HANDLE d = FindFirstFileW(widen(dir + "*").c_str(), &e);
  if (d == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND;  // a drive's empty root
  do
    names.push_back(narrow(e.cFileName));
  while (FindNextFileW(d, &e));
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(d);
  return whole;
}

bool has_other_names(const std::string& name)
{
  const DWORD attributes = GetFileAttributesW(widen(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return true;
  HANDLE f = CreateFileW(widen(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool more = GetFileInformationByHandle(f, &info) && info.nNumberOfLinks > 1 &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(f);
  return more;
}

std::string link_target(const std::string& name)
{
  const DWORD attributes = GetFileAttributesW(widen(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return name;
  const owned_handle f(CreateFileW(widen(name).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (f.f == INVALID_HANDLE_VALUE)
    return name;
  std::wstring path = final_path(f.f);
  if (path.empty())
    return name;
  // The system's own long form, \\?\C:\... or \\?\UNC\server\..., back
  // to the form a user types.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path = path.substr(4);
  return narrow(path);
}

std::string name_as_stored(const std::string& name)
{
  // Windows drops a name's trailing dots and spaces.
  return name.substr(0, name.find_last_not_of(". ") + 1);
}

std::string working_dir()
{
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring w(n, L'\0');
  if (n == 0 || GetCurrentDirectoryW(n, w.data()) != n - 1)
    return "";
  w.resize(n - 1);
  return narrow(w);
}

bool name_allowed(const std::string& path)
{
  // A colon after the folder names a stream of a file, not a file.
  if (path.find(':', dir_part(path)) != std::string::npos)
    return false;
  // Given after \\?\, a name is made as typed, a trailing dot or space
  // too, and most programs could then neither open nor remove the file.
  if (path.rfind("\\\\?\\", 0) == 0 && (path.back() == '.' || path.back() == ' '))
    return false;
  // The long-path prefixes \\?\ and \\.\ are the only place for a '?'.
  const std::size_t from = path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0 ? 4 : 0;
  for (std::size_t i = from; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::strchr("*?<>|\"", c))
      return false;
  }
  return true;
}

std::string temporary_name(const std::string& name) { return temporary_for(name); }
