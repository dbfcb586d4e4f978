#pragma once
// The joining routines and the program-wide variables they share.

#include "platform/platform.h"

#include <string>

inline constexpr std::size_t block_size = 10240;
inline constexpr int max_pieces = 998;
inline constexpr std::size_t max_name = 12;

// Exit statuses: a script can tell a join that failed.
inline constexpr int done_ok = 0;
inline constexpr int done_error = 1;

extern std::string infile;   // the current piece, as found on disk
extern std::string filename; // working copy of the argument
extern std::string outfile;  // the output, the argument as typed
extern std::string file;     // base name of the pieces, upper case
extern std::string dir;      // directory part of the argument, as typed
extern stream fw;            // the output
extern stream fr;            // the current piece

void clear_strings();
void file_sep();
void check_outfile();
bool open_piece(int k);
void open_outfile();
// What the pieces on disk add up to, as far as they make the set.
long long set_size();
int getnew_infile(int n);

[[noreturn]] void alldone(int status);
[[noreturn]] void fail(const std::string& message);
[[noreturn]] void invalid_name();
[[noreturn]] void complete();
void reading();
