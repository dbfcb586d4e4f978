#pragma once
// Inside the platform, what each system's layer shares with the other.

#include "platform/platform.h"

#include <cstdint>
#include <string>

// The hooks that put things back when a signal or a console event ends
// the program. add_hook is true the first time any hook is added, so the
// caller sets up its handler, which stays; a hook more than there are
// slots for (eight) ends the program by abort. drop_hook frees the slot
// of a hook added (none: nothing). run_hooks is safe in a signal handler
// and on another thread (Windows's console handler), even while add_hook
// or drop_hook runs: it runs every hook added before it began and not
// dropped before it began, the last added first.
bool add_hook(void (*hook)());
void drop_hook(void (*hook)());
void run_hooks();

// ---- an open stream, as the platform sees it ----

// The reservation of a stream (reservation.cpp): asked for by reserve,
// made by make_reservation, given back by release.
struct reservation {
  long long size = 0;  // asked for and not made yet
  long long at = 0;    // from this offset
  bool held = false;   // space may lie past the end: from just before the
                       // system call that makes it until it is given back
  bool armed = false;  // this stream armed the signal hook that gives it back
};

// What every system keeps of an open stream. Each system's stream::sys
// is one of these, with whatever its own ways of copying need besides.
struct open_file {
  std::intptr_t fd = -1;  // a descriptor, or a handle
  long long pos = 0;      // where reads or writes go on
  reservation space;
  bool output = false;  // opened by open_create: what is the join's ends with it
  // Standard output: written from where it stands, and nothing else done to it.
  bool only_written = false;
  // A regular output is made under a temporary name beside its own, and
  // renamed over it once whole: the two names, and what the name led to
  // when the output was opened. No temporary: written where it is.
  std::string temporary, final_name;
  file_id replaces;
  bool replacing = false;    // a file was there, to be replaced
  bool flush_first = false;  // its file system keeps no order of data and rename by itself
};
// The open_file of an open stream (each system's, which knows stream::sys).
open_file& file_of(stream& s);
// Close what s has open and let its stream::sys go: 0, or the system's
// error (errno, GetLastError), which is also left as the last error.
int close_file(stream& s);
// The output's temporary, if it was not put in place, removed: the name
// it was to replace stays as it was.
void drop_temporary(open_file& f);

// ---- the reservation (reservation.cpp) ----

// Make the reservation asked for, if any is, once: it is marked held, and
// the signal hook armed, before the system is asked, because a call that
// fails partway may have taken some of the space.
void make_reservation(stream& out);
// Ask for none after all: shared blocks take no space of their own.
void drop_reservation(stream& out);

// What each system supplies for it, on a descriptor or a handle. Whether
// out's file system lays a file out on a disk at all, so that a
// reservation is worth making.
bool worth_reserving(stream& out);
// Allocate n bytes from offset at, the file's length unchanged:
// fallocate(FALLOC_FL_KEEP_SIZE) on Linux,
// SetFileInformationByHandle(FileAllocationInfo) on Windows.
bool allocate_at(std::intptr_t fd, long long at, long long n);
// Cut the file at offset at, which gives back what lies past it.
bool truncate_at(std::intptr_t fd, long long at);
// The same, and the file's own offset put there, where the next write
// goes: async-signal-safe.
bool cut_back(std::intptr_t fd, long long at);
// The same where the file's own offset stands, from a signal handler or
// the console handler's thread: async-signal-safe, nothing it can report.
void truncate_here(std::intptr_t fd);

// ---- reading ahead (ahead.cpp) ----

// The copy is about to read in, not share it: the moment for the helpers
// that read_ahead_start planned, if any, to begin.
void read_ahead_go();
// The join is over (its output closes): the helpers stop where they are
// and are waited for, and the set is forgotten. Nothing planned: nothing.
void read_ahead_end();

// ---- the copy (copy.cpp) ----

// The whole blocks of a piece through one buffer of 1,024,000 bytes (100
// blocks): measured fastest on ext4, and small enough to stay in the
// processor's cache; into a pipe, 128 KiB of it at a time. Goes on from
// copied; after a short write, in has been read past the bytes written,
// and the join ends there.
copy_end buffer_copy(stream& in, stream& out, long long n, long long& copied);

// Each system's one read and one write, retried where interrupted: the
// bytes moved, 0 at the end of what is read, -1 when it failed.
long long read_some(stream& s, char* buf, std::size_t n);
long long write_some(stream& s, const char* buf, std::size_t n);

// ---- digests (digest.cpp) ----

// A digest's bytes as the checksum files write them: lower-case hex.
inline std::string to_hex(const unsigned char* p, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

// A CRC-32 as the checksum files write it: its four bytes, high first.
inline std::string crc32_hex(unsigned long c)
{
  const unsigned char b[4] = {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                              static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
  return to_hex(b, 4);
}
