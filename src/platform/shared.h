#pragma once
// Inside the platform, what each system's layer shares with the other.

#include "platform/platform.h"

// The hooks that put things back when a signal or a console event ends
// the program. add_hook is true when hook is the first, so the caller
// sets up its handler; a hook more than there are slots for (eight) ends
// the program by abort. run_hooks is safe in a signal handler and on
// another thread (Windows's console handler), even while add_hook runs:
// it runs every hook added before it began, the last added first.
bool add_hook(void (*hook)());
void run_hooks();

// The whole blocks of a piece through one buffer of 1,024,000 bytes (100
// blocks): measured fastest on ext4, and small enough to stay in the
// processor's cache. Goes on from copied; a short write leaves in where
// the written bytes end.
copy_end buffer_copy(stream& in, stream& out, long long n, long long& copied);
// Move in's reading position back by n bytes.
void step_back(stream& in, long long n);

// Each system's one read and one write, retried where interrupted: the
// bytes moved, 0 at the end of what is read, -1 when it failed.
long long read_some(stream& s, char* buf, std::size_t n);
long long write_some(stream& s, const char* buf, std::size_t n);
// The reservation asked for, made now that the bytes are to be written.
void set_aside(stream& out);
