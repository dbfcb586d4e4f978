#pragma once
// Inside the Windows layer: the output's temporary and its claim.

#include "platform/shared.h"

#include <string>
#include <windows.h>

// The system's full name of the file open on f (\\?\C:\...); empty where
// it cannot tell.
std::wstring final_path(HANDLE f);
// The temporary's name for the output target, in target's folder.
std::string temporary_for(const std::string& target);
// The temporary at temp, created, or taken over where no program holds
// it; INVALID_HANDLE_VALUE with the last error where it cannot be, busy
// where another run holds it.
HANDLE claim_temporary(const std::string& temp, bool& busy);
// f is the output's temporary, to be renamed to target: removed should
// the console end the program first.
void arm_temporary(open_file& f, const std::string& temp, const std::string& target, bool replacing,
                   const file_id& was);
// A handle of its own on out's file, for reading from its start.
bool reopen_for_reading(stream& out, stream& back);
// The file open on f is the one under name in its folder, not one a link
// there leads to (wine follows a Unix link as the file it names).
bool opened_by_its_own_name(HANDLE f, const std::string& name);
// What the file open on f is, as a look tells it.
bool describe(HANDLE f, file_id& id);
