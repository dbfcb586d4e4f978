#pragma once
// The small layer between the program and its system (Linux, Windows):
// console, keyboard, signals, timer and files, in the same words on each.
// Everything above it is plain procedural code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- console (console.cpp) ----

// Standard output: unbuffered on a terminal, a line at a time otherwise.
void con_init();
// Nothing more goes to standard output: a quiet run's text is dropped.
void con_quiet();
// Formatted text to standard output; %s arguments go out as their bytes.
void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Clear a terminal and home its cursor; nothing at all when redirected.
void clrscr();
// Write out whatever standard output still holds.
void con_flush();
// The run's messages are over: what standard output holds is written
// out. False if any message of the run could not be written; why then
// says how the first write failed. The record starts over: a later run's
// messages count for that run (a standard output closed from the start
// fails every run).
bool con_done(std::string& why);
bool con_is_terminal();
// A message of the run could not be written, so far: what is held is
// written out first. The record stays, for con_done.
bool con_lost();
// The console is the program's own, made for it alone, and closes as it
// ends: Windows', where a double-click or files dropped on the program
// start it. Never on Linux, where a terminal outlives what runs in it.
bool con_is_own();
// Columns left on the console's line after its cursor, or -1 where the
// system cannot tell.
int con_room();
// The system's own text for the failure of the platform call just made
// (strerror, FormatMessageW): take it before anything else is called.
std::string sys_cause();
// The platform call just made failed for want of room: the disk or the
// quota full, or the file at the most it may hold. Take it with the cause.
bool sys_out_of_room();
// One line on standard error in the Unix form "talven: WHAT: WHY", or
// "talven: WHAT" where there is no why.
void con_warn(const std::string& what, const std::string& why);
// Where a standard stream may not be written (it is a file the run must
// not touch), what would go to it goes to the other, or nowhere if
// neither may be.
void con_route(bool out_ok, bool err_ok);
// The standard streams back as they were before the first con_route,
// once what standard output holds has gone where it was routed, so that
// a later run routes them afresh. Nothing routed: nothing done.
void con_unroute();
// Lines of text to standard error as they are, after whatever standard
// output holds; each line end is the system's own.
void con_err(const std::string& text);

// The system's programs take switches after a slash ("/?", "/h") as well
// as after a dash: Windows' do, and there "/x" is seldom a file's name.
bool slash_switches();

// ---- signals (signals.cpp) ----

// Run hook, which must be async-signal-safe, when a signal ends the
// program (any that can be caught and whose default is to end it, the
// faults too); the program then ends by that signal. Hooks run last added
// first; one added again runs once; a ninth held at once aborts. A signal
// ignored at start stays ignored.
void at_fatal_signal(void (*hook)());
// The hook runs no more at a fatal signal, and its slot is free for
// another: what belongs to one join is dropped as that join ends, and the
// next adds it again, in its place as the last added. One not added is
// nothing to drop. Safe while the hooks run, in a signal handler or on
// another thread (Windows's console handler): a run already under way may
// still call it.
void drop_fatal_signal(void (*hook)());
// Around a stop by job control (Ctrl-Z, or a background job touching the
// terminal): stop runs before the program stops, cont once it goes on.
// Both must be async-signal-safe.
void at_job_stop(void (*stop)(), void (*cont)());

// ---- keyboard (keyboard.cpp) ----

// True when a key is waiting on standard input; the key is left there.
// On a terminal, keys count without Enter until the program ends.
bool kbhit();
// Standard input is a terminal (a console) someone types at.
bool keyboard_is_terminal();

// ---- timer (timer.cpp) ----

// Milliseconds on a clock that only goes forward.
long long now_ms();
// Nanoseconds on the same kind of clock, and a sleep until a time on it:
// the speaker's waits are deadlines there.
long long mono_ns();
void sleep_until(long long ns);

// ---- files (files.cpp) ----

// What a file is: which one (device and inode, or volume serial and file
// index), how big, what kind.
struct file_id {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  long long size = 0;
  bool regular = false;  // a regular file
  // A named or unnamed pipe; or a piece on a file system that keeps no
  // sizes (procfs, sysfs: 0, or a page, whatever it holds), whose length
  // shows only as it is read to its end, as a pipe's does: read as one.
  bool fifo = false;
  bool device = false;   // a character or block device, or a socket
  bool readable = true;  // the program may read it, as far as a look can tell
  // When it last changed, its bytes or what the system keeps of it, in
  // the system's own units: a time no program can set back, where the
  // system keeps one. 0 where the system does not tell.
  long long changed = 0;
  // What the system could tell of which file it is: all, the file but not
  // its volume, or nothing (then it may be any file).
  enum class known { all, file, nothing } told = known::all;
  bool same(const file_id& o) const
  {
    // One file is one kind of file: a pipe and a device that the system
    // numbers alike (Windows numbers neither) are still two.
    if (regular != o.regular || fifo != o.fifo || device != o.device)
      return false;
    if (told == known::nothing || o.told == known::nothing)
      return true;
    return ino == o.ino && (dev == o.dev || told == known::file || o.told == known::file);
  }
};

// One open file, closed when it goes away. The join sees what the file
// is and whether it is open; how the system reads, writes and copies it,
// and what space it holds for it, stay inside the system's layer.
struct stream {
  file_id id;          // what the open found: the copy needs it, and once is enough
  struct sys;          // the system's own, defined in its layer
  sys* own = nullptr;  // nullptr when closed
  stream() = default;
  stream(const stream&) = delete;
  stream& operator=(const stream&) = delete;
  ~stream();
  bool is_open() const { return own != nullptr; }
  // 0, or the system's error of a close that failed; closing an absent
  // stream is 0.
  int close();
};

enum class open_result { ok, missing, failed };

// What is at name, following links. missing: nothing is (a link that
// leads nowhere is failed). A file that keeps no size is told a FIFO.
open_result look(const std::string& name, file_id& id);

// Open a piece for reading only, without waiting for a FIFO's writer; a
// FIFO's reads then wait for what its writer writes. missing: there is no
// such file (a link that leads nowhere is failed). A file that keeps no
// size is told a FIFO, and read as one.
open_result open_read(stream& s, const std::string& name);
// Another program has the file at name open for writing (a download still
// under way), as far as the system can tell: Windows by its sharing, where
// the program opens a piece as no writer may share it; Linux by a read
// lease, taken and let go at once, which only the file's owner (or a
// process with CAP_LEASE) may take, and not on every file system (none on
// NFS or FUSE). False where it cannot tell, and for what is no regular file.
bool written_elsewhere(const std::string& name);
// Open the output and claim it for this run until it is closed: busy
// where another run has (a file; a FIFO or a device takes no claim). A
// regular file is made under a temporary name beside the output's (beside
// a link's target), which put_in_place renames over it: until then what
// is under the name stays as it was, and an output closed without is
// removed. An existing file is refused where it may not be written, and
// its owner and mode are kept. A FIFO, a device, or a file with other
// hard links (a rename would part it from them) is opened as it is, for
// writing only; an existing FIFO only when it has a reader.
// in_the_way: the temporary's name holds what no run left there (a
// directory, a link, another's file), with the system's error.
enum class create_result { ok, failed, busy, in_the_way };
create_result open_create(stream& s, const std::string& name);
// The temporary name the output at name is joined under, for the user.
std::string temporary_name(const std::string& name);
// What the output's name led to when it was opened, where the output is
// to replace a file there; false where there was none to replace.
bool output_replaces(stream& s, file_id& id);
// The output, whole: flushed to the disk where its file system would not
// keep a rename from coming first, then renamed over its name. Nothing
// to do where it was written as it is. False with the system's error;
// joined_at then names the joined file where it stands under its
// temporary name, the rename having failed.
bool put_in_place(stream& s, std::string& joined_at);
// The output, put in place: its bytes, and its folder's entry for it,
// written out to the disk (fsync of both; FlushFileBuffers, the rename
// having been written through). False with the system's error, or where
// the output is no file on a disk.
bool make_lasting(stream& s);
// Remove the name, where it is still the file id is (the file a link
// leads to, for a link: the link alone goes), of its size and, unless
// id.changed is 0, its change time: looked at as close before
// the removal as the system allows. not_that_file: another file is under
// the name now; link_followed: the name is a link the system opens only as
// the file it leads to (wine's Unix links), which would go in its place;
// failed: the system's error says why.
enum class removal { removed, not_that_file, link_followed, failed };
removal remove_name_of(const std::string& name, const file_id& id);
// A reader of the output file, of its own offset, from its start: false
// where the output is no file that can be read back.
bool open_again(stream& out, stream& back);
// What the open file s is now (a file read again is held to what it was).
bool look_again(stream& s, file_id& id);
// Cut the output just opened to length 0 (a file; anything else has no
// length to cut).
bool cut_to_nothing(stream& s);
// Standard output as the output, on a descriptor (a handle) of its own:
// only written, from where it stands, whatever it is (a file opened to
// append or not, a pipe, a device). Nothing seeks it, cuts it, reserves
// space in it, shares blocks into it or reads it back. False if it is closed.
bool open_stdout(stream& s);
// What standard output, standard error is; false if it is closed.
bool stdout_id(file_id& id);
bool stderr_id(file_id& id);
// Read until n bytes or end of file; the count, or -1 when a read failed.
long read_block(stream& s, char* buf, std::size_t n);
// Write n bytes, retrying short writes; the count that reached the file.
std::size_t write_block(stream& s, const char* buf, std::size_t n);
enum class copy_end { done, read_failed, write_failed };
// Copy up to n bytes of the regular file in to out, from their offsets,
// the fastest way the output's file system allows; copied says how many
// reached out. done: all n, or less where in ended or the fast way was
// refused, and the caller goes on with read and write from there.
// read_failed, write_failed: that side failed, and out's offset stands
// where the bytes that reached it end; in may have been read past them,
// and the join ends there.
copy_end copy_blocks(stream& in, stream& out, long long n, long long& copied);
// The reservation: n bytes after out's offset, asked for now and made
// once the copy finds it writes the bytes itself (not where it shares
// them), so that the file grows into one run of disk. A reservation that
// fails leaves nothing behind.
void reserve(stream& out, long long n);
// Give back what the reservation holds past the bytes written; false if
// the system would not.
bool release(stream& out);
// Take back what out was written from offset at on: the file cut there,
// with any space set aside past it, and the next write goes there. A pipe
// or a device keeps what it was sent. False if the system would not.
bool take_back(stream& out, long long at);
// The length of path's directory part: up to and with its last separator
// ('/', and on Windows '\\' and a drive's colon too).
std::size_t dir_part(const std::string& path);
// The file name in directory dir, as the system spells a path: a
// separator between them unless dir ends in one (or, on Windows, is a
// drive alone).
std::string path_in(const std::string& dir, const std::string& name);
// Names in directory dir ("" is the working directory); false if it
// cannot be read.
bool list_dir(const std::string& dir, std::vector<std::string>& names);
// The system allows path as a file's name.
bool name_allowed(const std::string& path);
// A file's own name as the system keeps it once created under name.
std::string name_as_stored(const std::string& name);
// The working directory's full name; empty where the system cannot tell it.
std::string working_dir();
// The file at name may have names besides it: it is reached through a
// symbolic link, or has hard links besides.
bool has_other_names(const std::string& name);
// The file name leads to through symbolic links, by its own name there;
// name itself where it is no link, or where the system cannot tell.
std::string link_target(const std::string& name);

// Which of names, entries of one directory as list_dir gave them, is the
// file id is, links followed: its index, or -1. Windows reads the
// directory once, each entry's file id with its name, where its file
// system gives them; Linux looks at each.
long same_file_among(const std::vector<std::string>& names, const file_id& id);

// ---- reading ahead (ahead.cpp) ----

// The set the join is about to read, in order: piece k's name and size
// are names[k - 1] and sizes[k - 1], a size of -1 for a piece that is no
// regular file. The system may bring the pieces into memory ahead of the
// copy, where that pays; it never touches the output, and whatever it
// meets there the join meets again itself, as it would without it.
void read_ahead_start(const std::vector<std::string>& names, const std::vector<long long>& sizes);
// The copy stands at byte at of piece k.
void read_ahead_at(int k, long long at);

// ---- digests (digest.cpp) ----

// The sums checksum files carry: zlib's CRC-32 on every system, the
// others from the system's own cryptography (OpenSSL, CNG).
enum class digest_kind { crc32, md5, sha1, sha256, sha512 };

// Whether this system can make a digest of that kind (Linux: libcrypto
// is there to be loaded).
bool digest_here(digest_kind kind);

// One sum over bytes added in order; hex ends it.
struct digest {
  struct sys;
  sys* own = nullptr;
  explicit digest(digest_kind kind);
  digest(const digest&) = delete;
  digest& operator=(const digest&) = delete;
  ~digest();
  void add(const char* buf, std::size_t n);
  // The sum in lower-case hexadecimal; empty where the system had no way
  // to make it.
  std::string hex();
};
