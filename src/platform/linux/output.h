#pragma once
// Inside the Linux layer: the output's temporary and its claim.

#include "platform/shared.h"

#include <string>
#include <sys/stat.h>

// fsync, again where a signal cut it short: 0, or -1 with errno.
int fsync_retry(int fd);

// Where name leads through every symbolic link: the output is made
// beside that, and the links stay.
std::string followed(const std::string& name);
// The temporary's name for the output target, in target's folder.
std::string temporary_for(const std::string& target);

// A write lock on the whole file: this run's, another's, or none where
// the file system takes none.
enum class lock_got { ours, theirs, none };
lock_got lock_whole(int fd);

// The temporary at temp, created, or taken over where no run holds it,
// and locked: its descriptor, or -1 with errno; busy where another run
// holds it. fresh: created by this call.
int claim_temporary(const std::string& temp, bool& busy, bool& fresh);
// The owner and mode of the file the temporary replaces, where the
// program may set them; a new file's otherwise.
void keep_owner_and_mode(int fd, const struct stat& was, bool replacing, bool fresh);
// f is the output's temporary, to be renamed to target: removed by a
// hook should a signal end the program first.
void arm_temporary(open_file& f, const std::string& temp, const std::string& target, bool replacing,
                   const file_id& was);
