// The reservation's life, the same on every system: asked for by reserve
// before the copy starts, made when the copy finds it writes the bytes
// itself, and given back on every way out: by release, and by a hook when
// a signal or a console event ends the program; a cut back to an earlier
// offset gives it back too. The close is here too: once the number may
// name another file, the hook must let it be; and once the join's output
// is closed, nothing of that join stays armed or running.

#include "platform/shared.h"

#include <atomic>

namespace {

// The file holding a reservation, for the hook; -1 when none does. The
// hook may run in a signal handler or on the console handler's thread.
std::atomic<std::intptr_t> holder{-1};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free, "a handler may only touch what needs no lock");

void give_back_on_signal()
{
  const std::intptr_t fd = holder.load();
  // Nothing more can be done about a failure here: the program is ending.
  if (fd != -1)
    truncate_here(fd);
}

// Open streams that armed the hook: the last of them to close drops it.
int arming = 0;

}  // namespace

void reserve(stream& out, long long n)
{
  if (!out.id.regular || n <= 0 || file_of(out).only_written || !worth_reserving(out))
    return;
  open_file& f = file_of(out);
  f.space.size = n;
  f.space.at = f.pos;
}

void make_reservation(stream& out)
{
  open_file& f = file_of(out);
  if (f.space.size <= 0)
    return;
  const long long at = f.space.at, n = f.space.size;
  f.space.size = 0;
  f.space.held = true;
  // A temporary goes whole at a signal, its space with it: cut there, it
  // could be a file another system's run has meanwhile put in its place.
  if (f.temporary.empty()) {
    at_fatal_signal(give_back_on_signal);
    if (!f.space.armed) {
      f.space.armed = true;
      ++arming;
    }
    holder.store(f.fd);
  }
  // A failed call may still have taken some space; if giving it back
  // fails too, the release at the end says so.
  if (!allocate_at(f.fd, at, n))
    release(out);
}

void drop_reservation(stream& out) { file_of(out).space.size = 0; }

bool release(stream& out)
{
  if (!out.is_open())
    return true;
  open_file& f = file_of(out);
  if (!f.space.held)
    return true;
  if (!truncate_at(f.fd, f.pos))
    return false;
  f.space.held = false;
  holder.store(-1);
  return true;
}

bool take_back(stream& out, long long at)
{
  // What went out on standard output is the reader's: it keeps it, as a
  // pipe keeps what it was sent.
  if (!out.is_open() || !out.id.regular || file_of(out).only_written)
    return true;
  open_file& f = file_of(out);
  if (!cut_back(f.fd, at))
    return false;
  f.pos = at;
  // Nothing lies past the end now, and nothing more is to be set aside.
  f.space.size = 0;
  if (f.space.held) {
    f.space.held = false;
    holder.store(-1);
  }
  return true;
}

stream::~stream() { close(); }

int stream::close()
{
  if (!own)
    return 0;
  const open_file& f = file_of(*this);
  // Even a reservation not given back: the file is no longer the hook's.
  if (holder.load() == f.fd)
    holder.store(-1);
  if (f.space.armed && --arming == 0)
    drop_fatal_signal(give_back_on_signal);
  // The pieces were brought in for this output's join alone.
  if (f.output)
    read_ahead_end();
  return close_file(*this);
}

// Beside the reservation, what else the output keeps of its file on every
// system: the file its temporary is to replace.
bool output_replaces(stream& s, file_id& id)
{
  if (!s.is_open() || !file_of(s).replacing)
    return false;
  id = file_of(s).replaces;
  return true;
}
