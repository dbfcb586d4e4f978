// The file seam's plain answers, and the system's disk over the platform.

#include "join/disk.h"

// ---- what a disk of its own need not answer ----

bool disk::read_text(const std::string&, std::size_t, std::string&, std::string& why)
{
  // There is no system call behind this refusal, so it supplies its own words. text is left as the
  // caller passed it.
  why = "not read";
  return false;
}

bool disk::has_other_names(const std::string&) { return false; }

long disk::same_file_among(const std::vector<std::string>& names, const file_id& id)
{
  // Names are tried in order and the first match wins: if entries 1 and 2 both lead to the file id
  // is, the answer is 1. A name whose look fails is passed over with its cause dropped, so one
  // unreadable entry doesn't end the search.
  for (std::size_t i = 0; i < names.size(); ++i) {
    file_id other;
    std::string why;
    if (look(names[i], other, why) == open_result::ok && other.same(id))
      return static_cast<long>(i);
  }
  return -1;
}

bool disk::stdout_id(file_id&) { return false; }
bool disk::stderr_id(file_id&) { return false; }

// f is left untouched here, so a caller has to go by the result before using it.
open_result disk::open_read(const std::string&, std::unique_ptr<disk_file>&) { return open_result::failed; }

create_result disk::open_create(const std::string&, std::unique_ptr<disk_file>&)
{
  return create_result::failed;
}

bool disk::open_stdout(std::unique_ptr<disk_file>&) { return false; }

bool disk::replaces(disk_file&, file_id&) { return false; }

bool disk::put_in_place(disk_file&, std::string& joined_at)
{
  // Nothing is moved, so no joined file stands under another name; clearing joined_at keeps an
  // earlier value from being taken for one.
  joined_at.clear();
  return true;
}

bool disk::read_back(disk_file&, std::unique_ptr<disk_file>&) { return false; }

bool disk::cut_to_nothing(disk_file&) { return false; }

// No fast way: the join copies every block through its own buffer.
copy_end disk::copy_blocks(disk_file&, disk_file&, long long, long long&) { return copy_end::done; }

void disk::reserve(disk_file&, long long) {}
// With nothing reserved, giving it back succeeds. take_back answers false instead, since no bytes
// were taken back; a disk that can do it has to override it.
bool disk::release(disk_file&) { return true; }
bool disk::take_back(disk_file&, long long) { return false; }
void disk::read_ahead_start(const std::vector<std::string>&, const std::vector<long long>&) {}
void disk::read_ahead_at(int, long long) {}

// ---- the system's ----

namespace {

// Ties a platform stream to the disk_file interface. The id in the base is separate from the
// stream's own, so each open below copies it across.
struct system_file : disk_file {
  stream s;
  long read(char* buf, std::size_t n) override { return read_block(s, buf, n); }
  std::size_t write(const char* buf, std::size_t n) override { return write_block(s, buf, n); }
  bool look_again(file_id& now) override { return ::look_again(s, now); }
  int close() override { return s.close(); }
};

// A system_disk opens only system_files.
stream& stream_of(disk_file& f) { return static_cast<system_file&>(f).s; }

}  // namespace

bool system_disk::list_dir(const std::string& dir, std::vector<std::string>& names)
{
  // The leading :: reaches the platform's function. Without it the name would resolve to this
  // member, and the call would recurse without end.
  return ::list_dir(dir, names);
}

open_result system_disk::look(const std::string& name, file_id& id, std::string& why)
{
  const open_result r = ::look(name, id);
  // An ok result can still come with why filled, for a file that is there but may not be read. On
  // a readable file why is not touched, so it may hold older words.
  if (r != open_result::ok || !id.readable)
    why = sys_cause();
  return r;
}

std::string system_disk::working_dir() { return ::working_dir(); }

bool system_disk::read_text(const std::string& name, std::size_t limit, std::string& text, std::string& why)
{
  // A FIFO or a device could hold anything, or never end; either is
  // passed over on its look, before an open for reading could act on it.
  file_id seen;
  // A look that fails is not reported here: the open below is still tried, and its failure gives
  // the cause.
  if (::look(name, seen) == open_result::ok && !seen.regular) {
    why = "not a file";
    return false;
  }
  stream s;
  if (::open_read(s, name) != open_result::ok) {
    why = sys_cause();
    return false;
  }
  // Asked again of the open stream, because the name may have come to lead elsewhere between the
  // look and the open.
  if (!s.id.regular) {
    why = "not a file";
    return false;
  }
  // In steps, so that a small file costs little and a large one stops
  // at the limit.
  constexpr std::size_t step = 64 << 10;
  text.clear();
  for (;;) {
    // Each pass grows text by a full step, reads into the new part, then trims it to what arrived.
    // A file of 150000 bytes comes as 65536, 65536 and 18928; one of exactly 65536 needs a second
    // read, which brings 0. After a false return text may hold a partial read.
    const std::size_t had = text.size();
    text.resize(had + step);
    const long got = read_block(s, text.data() + had, step);
    if (got < 0) {
      why = sys_cause();
      return false;
    }
    text.resize(had + static_cast<std::size_t>(got));
    // Tested before the end of the file is, so a last short read that crosses the limit is refused
    // too. Exactly limit bytes pass, and text never grows past limit plus one step.
    if (text.size() > limit) {
      why = "too large for a checksum file";
      return false;
    }
    if (static_cast<std::size_t>(got) < step)
      return true;
  }
}

bool system_disk::has_other_names(const std::string& name) { return ::has_other_names(name); }

long system_disk::same_file_among(const std::vector<std::string>& names, const file_id& id)
{
  return ::same_file_among(names, id);
}

bool system_disk::stdout_id(file_id& id) { return ::stdout_id(id); }
bool system_disk::stderr_id(file_id& id) { return ::stderr_id(id); }

open_result system_disk::open_read(const std::string& name, std::unique_ptr<disk_file>& f)
{
  auto file = std::make_unique<system_file>();
  // f receives the new object whatever the result, so a non-null f does not mean an open file.
  // What f held before is destroyed by the assignment.
  const open_result r = ::open_read(file->s, name);
  file->id = file->s.id;
  f = std::move(file);
  return r;
}

bool system_disk::written_elsewhere(const std::string& name) { return ::written_elsewhere(name); }

create_result system_disk::open_create(const std::string& name, std::unique_ptr<disk_file>& f)
{
  auto file = std::make_unique<system_file>();
  const create_result r = ::open_create(file->s, name);
  file->id = file->s.id;
  f = std::move(file);
  return r;
}

bool system_disk::open_stdout(std::unique_ptr<disk_file>& f)
{
  auto file = std::make_unique<system_file>();
  // Unlike open_read and open_create, a failure here returns before f is assigned, and f keeps
  // what it had.
  if (!::open_stdout(file->s))
    return false;
  file->id = file->s.id;
  f = std::move(file);
  return true;
}

// Here and in the calls below, out must come from a system_disk: stream_of casts without a check,
// and another disk's file, such as dry_disk's no_file, would be undefined behaviour.
bool system_disk::replaces(disk_file& out, file_id& id) { return ::output_replaces(stream_of(out), id); }

bool system_disk::put_in_place(disk_file& out, std::string& joined_at)
{
  return ::put_in_place(stream_of(out), joined_at);
}

bool system_disk::make_lasting(disk_file& out) { return ::make_lasting(stream_of(out)); }

removal system_disk::remove_name_of(const std::string& name, const file_id& id)
{
  return ::remove_name_of(name, id);
}

bool system_disk::read_back(disk_file& out, std::unique_ptr<disk_file>& back)
{
  auto file = std::make_unique<system_file>();
  if (!::open_again(stream_of(out), file->s))
    return false;
  file->id = file->s.id;
  back = std::move(file);
  return true;
}

bool system_disk::cut_to_nothing(disk_file& out) { return ::cut_to_nothing(stream_of(out)); }

copy_end system_disk::copy_blocks(disk_file& in, disk_file& out, long long n, long long& copied)
{
  return ::copy_blocks(stream_of(in), stream_of(out), n, copied);
}

void system_disk::reserve(disk_file& out, long long n) { ::reserve(stream_of(out), n); }
bool system_disk::release(disk_file& out) { return ::release(stream_of(out)); }
bool system_disk::take_back(disk_file& out, long long at) { return ::take_back(stream_of(out), at); }

void system_disk::read_ahead_start(const std::vector<std::string>& names, const std::vector<long long>& sizes)
{
  ::read_ahead_start(names, sizes);
}

void system_disk::read_ahead_at(int k, long long at) { ::read_ahead_at(k, at); }

// Nothing is stored in the disk: this asks the platform at the moment of the call, so another
// platform call in between can change the answer.
std::string system_disk::cause() { return sys_cause(); }
bool system_disk::out_of_room() { return sys_out_of_room(); }

std::string system_disk::link_target(const std::string& name) { return ::link_target(name); }

std::string system_disk::temporary_name(const std::string& name) { return ::temporary_name(name); }
