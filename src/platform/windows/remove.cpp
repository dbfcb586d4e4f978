// A joined output made lasting, and a piece's name removed once it is.

#include "platform/shared.h"
#include "platform/windows/output.h"
#include "platform/windows/utf16.h"

#include <windows.h>

namespace {

HANDLE open_any(const std::wstring& name, DWORD access, DWORD flags)
{
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Still the file that was read: the same one, of its size, not changed since.
bool still(HANDLE f, const file_id& id)
{
  file_id now;
  return describe(f, now) && now.regular && now.same(id) && now.size == id.size &&
         (id.changed == 0 || now.changed == id.changed);
}

}  // namespace

bool make_lasting(stream& s)
{
  if (!s.is_open() || !s.id.regular) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The rename was written through: the folder's entry is on the disk.
  return FlushFileBuffers(reinterpret_cast<HANDLE>(file_of(s).fd));
}

removal remove_name_of(const std::string& name, const file_id& id)
{
  // The name itself is held, a link's too, and what is removed is the
  // handle's: no name is looked up again for it. Only a link's target is
  // looked at by its name, after the link is held.
  const std::wstring w = widen(name);
  const HANDLE f = open_any(w, DELETE | FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT);
  if (f == INVALID_HANDLE_VALUE)
    return removal::failed;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  bool same = false;
  if (GetFileInformationByHandleEx(f, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const HANDLE to = open_any(w, FILE_READ_ATTRIBUTES, 0);
    same = to != INVALID_HANDLE_VALUE && still(to, id);
    if (to != INVALID_HANDLE_VALUE)
      CloseHandle(to);
  } else if (!opened_by_its_own_name(f, name)) {
    // A link the system followed: the handle is the file it leads to.
    CloseHandle(f);
    return removal::link_followed;
  } else {
    same = still(f, id);
  }
  if (!same) {
    CloseHandle(f);
    return removal::not_that_file;
  }
  FILE_DISPOSITION_INFO gone;
  gone.DeleteFile = TRUE;
  const bool ok = SetFileInformationByHandle(f, FileDispositionInfo, &gone, sizeof gone);
  const DWORD e = GetLastError();
  CloseHandle(f);
  SetLastError(e);
  return ok ? removal::removed : removal::failed;
}
