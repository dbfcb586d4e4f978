// The output's temporary on Windows: created beside the output's name,
// held without write sharing (a second run's open of it is a sharing
// violation: the claim), removed as it is closed unless it was renamed
// over the name once whole. A file held by another program without
// delete sharing could not be replaced: that is seen before the join.

#include "platform/windows/output.h"
#include "platform/shared.h"
#include "platform/windows/utf16.h"

#include <atomic>
#include <windows.h>

std::wstring final_path(HANDLE f)
{
  std::wstring path(32768, L'\0');
  const DWORD n = GetFinalPathNameByHandleW(f, path.data(), static_cast<DWORD>(path.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= path.size())
    return {};
  path.resize(n);
  return path;
}

namespace {

HANDLE h(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

// The temporary's handle while it is unfinished, for the console handler,
// which runs on a thread of its own.
std::atomic<std::intptr_t> unfinished{-1};

// Marked to go as its last handle closes: the process's end closes it.
bool mark_for_deletion(std::intptr_t fd, bool go)
{
  FILE_DISPOSITION_INFO d;
  d.DeleteFile = go ? TRUE : FALSE;
  return SetFileInformationByHandle(h(fd), FileDispositionInfo, &d, sizeof d);
}

void remove_unfinished()
{
  const std::intptr_t fd = unfinished.load();
  if (fd != -1)
    mark_for_deletion(fd, true);
}

void disarm()
{
  unfinished.store(-1);
  drop_fatal_signal(remove_unfinished);
}

// The file open on f's full name, upper-cased for comparing; empty where
// the system cannot tell.
std::wstring final_name(HANDLE f)
{
  std::wstring path = final_path(f);
  CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
  return path;
}

}  // namespace

bool opened_by_its_own_name(HANDLE f, const std::string& name)
{
  const std::size_t at = dir_part(name);
  const std::string dir = at == 0 ? "." : name.substr(0, at);
  const HANDLE d = CreateFileW(widen(dir).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (d == INVALID_HANDLE_VALUE)
    return false;
  const std::wstring folder = final_name(d);
  CloseHandle(d);
  std::wstring own = widen(name.substr(at));
  CharUpperBuffW(own.data(), static_cast<DWORD>(own.size()));
  const std::wstring file = final_name(f);
  // The folder's name, a separator unless it ends in one, then its own.
  const std::size_t sep = !folder.empty() && folder.back() != L'\\' ? 1 : 0;
  return !folder.empty() && file.size() == folder.size() + sep + own.size() &&
         file.compare(0, folder.size(), folder) == 0 && (sep == 0 || file[folder.size()] == L'\\') &&
         file.compare(folder.size() + sep, own.size(), own) == 0;
}

std::string temporary_for(const std::string& target)
{
  const std::size_t dir = dir_part(target);
  return target.substr(0, dir) + "." + target.substr(dir) + ".talven";
}

// Claimed: created, or taken over where no program holds it.
HANDLE claim_temporary(const std::string& temp, bool& busy)
{
  busy = false;
  const std::wstring w = widen(temp);
  const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
  HANDLE f = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
    return f;
  // There already: a leftover of a run that ended without its cleanup is
  // taken over; a link, or a file with other names, is never written
  // through (it would cut and fill the file it leads to).
  f = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    busy = GetLastError() == ERROR_SHARING_VIOLATION;
    return f;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(f) != FILE_TYPE_DISK || !GetFileInformationByHandle(f, &info) || info.nNumberOfLinks != 1 ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      !opened_by_its_own_name(f, temp)) {
    CloseHandle(f);
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  return f;
}

void arm_temporary(open_file& f, const std::string& temp, const std::string& target, bool replacing,
                   const file_id& was)
{
  f.temporary = temp;
  f.final_name = target;
  f.replacing = replacing;
  f.replaces = was;
  // NTFS keeps no order of a file's data and a rename over another.
  f.flush_first = replacing;
  at_fatal_signal(remove_unfinished);
  unfinished.store(f.fd);
}

void drop_temporary(open_file& f)
{
  if (f.temporary.empty())
    return;
  disarm();
  // Gone as it is closed, still held until then.
  mark_for_deletion(f.fd, true);
  f.temporary.clear();
}

bool put_in_place(stream& s, std::string& joined_at)
{
  joined_at.clear();
  if (!s.is_open())
    return true;
  open_file& f = file_of(s);
  if (f.temporary.empty())
    return true;
  if (f.flush_first && !FlushFileBuffers(h(f.fd)))
    return false;
  const bool moved = MoveFileExW(widen(f.temporary).c_str(), widen(f.final_name).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  const DWORD e = GetLastError();
  disarm();
  // Not renamed, it is the joined file still, kept where it is.
  if (!moved)
    joined_at = f.temporary;
  f.temporary.clear();
  SetLastError(e);
  return moved;
}

bool open_again(stream& out, stream& back)
{
  back.close();
  if (!out.is_open() || !out.id.regular || file_of(out).temporary.empty())
    return false;
  return reopen_for_reading(out, back);
}
