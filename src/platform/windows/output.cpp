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

}  // namespace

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
  if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
    f = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
    busy = true;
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

bool output_replaces(stream& s, file_id& id)
{
  if (!s.is_open() || !file_of(s).replacing)
    return false;
  id = file_of(s).replaces;
  return true;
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
