// Which entry of a directory a file is: one read of the directory, each
// entry's file id beside its name, instead of an open of every entry.
// A link (a reparse point) carries its own id, so it is looked at itself.

#include "platform/platform.h"
#include "platform/windows/utf16.h"

#include <map>
#include <vector>
#include <windows.h>

namespace {

long look_at_each(const std::vector<std::string>& names, const file_id& id)
{
  for (std::size_t i = 0; i < names.size(); ++i) {
    file_id other;
    if (look(names[i], other) == open_result::ok && other.same(id))
      return static_cast<long>(i);
  }
  return -1;
}

// "" is the working directory, and "A:" drive A's own.
struct dir_handle {
  HANDLE f;
  explicit dir_handle(const std::string& dir)
      : f(CreateFileW(widen(dir.empty()         ? "."
                            : dir.back() == ':' ? dir + "."
                                                : dir)
                          .c_str(),
                      FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
  {
  }
  dir_handle(const dir_handle&) = delete;
  dir_handle& operator=(const dir_handle&) = delete;
  ~dir_handle()
  {
    if (f != INVALID_HANDLE_VALUE)
      CloseHandle(f);
  }
};

}  // namespace

long same_file_among(const std::vector<std::string>& names, const file_id& id)
{
  if (names.empty())
    return -1;
  // Only a file on a disk has an id a directory's entry can carry.
  const std::string dir = names.front().substr(0, dir_part(names.front()));
  if (!id.regular || id.told != file_id::known::all)
    return look_at_each(names, id);
  // A name twice is one entry, met at its first place.
  std::map<std::wstring, std::size_t> wanted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].substr(0, dir_part(names[i])) != dir)
      return look_at_each(names, id);
    wanted.emplace(widen(names[i].substr(dir.size())), i);
  }
  const dir_handle d(dir);
  BY_HANDLE_FILE_INFORMATION info;
  if (d.f == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(d.f, &info))
    return look_at_each(names, id);
  std::vector<std::size_t> met, to_look;
  std::vector<bool> seen(names.size());
  // Entries start on 8-byte boundaries.
  std::vector<unsigned long long> buf(8192);
  const DWORD size = static_cast<DWORD>(buf.size() * sizeof buf[0]);
  for (FILE_INFO_BY_HANDLE_CLASS how = FileIdBothDirectoryRestartInfo;; how = FileIdBothDirectoryInfo) {
    if (!GetFileInformationByHandleEx(d.f, how, buf.data(), size)) {
      if (GetLastError() != ERROR_NO_MORE_FILES)
        return look_at_each(names, id);
      break;
    }
    for (const char* at = reinterpret_cast<const char*>(buf.data());;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      const auto w = wanted.find(std::wstring(e->FileName, e->FileNameLength / sizeof(wchar_t)));
      if (w != wanted.end()) {
        seen[w->second] = true;
        // A file system that gives no id here (FAT: 0; ReFS's long ids:
        // all ones) is asked by name.
        const unsigned long long file = static_cast<unsigned long long>(e->FileId.QuadPart);
        if ((e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || file == 0 || file == ~0ULL)
          to_look.push_back(w->second);
        else if (info.dwVolumeSerialNumber == id.dev && file == id.ino)
          met.push_back(w->second);
      }
      if (e->NextEntryOffset == 0)
        break;
      at += e->NextEntryOffset;
    }
  }
  // An entry gone or renamed since the listing is looked at by its name.
  for (const auto& [name, i] : wanted)
    if (!seen[i])
      to_look.push_back(i);
  for (std::size_t i : to_look) {
    file_id other;
    if (look(names[i], other) == open_result::ok && other.same(id))
      met.push_back(i);
  }
  long first = -1;
  for (std::size_t i : met)
    if (first < 0 || static_cast<long>(i) < first)
      first = static_cast<long>(i);
  return first;
}
