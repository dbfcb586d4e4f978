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
extern std::string typed;    // the base name as the user typed it
extern stream fw;            // the output
extern stream fr;            // the current piece

// names.cpp: the names, from the argument alone.
// Characters in a name: a UTF-8 sequence counts one, any other byte one.
std::size_t chars(const std::string& s);
// The argument asks for the help screen rather than naming a file.
bool asks_help(const std::string& arg);
char up(char c);
bool same_letters(const std::string& a, const std::string& b);
bool digits3(const std::string& s, std::size_t at);
std::string suffix(int k);  // ".001" for 1
void file_sep();
// Piece k under its upper-case name, in the argument's directory.
std::string piece_name(int k);
// The output's name is that of one of its own pieces, in any letter case.
bool names_a_piece();

void clear_strings();
void check_outfile();
// Which set the name names: the one of its base name (MYFILE.001 for
// MYFILE.EXT) where there is one, else the one named after the whole name
// (movie.mkv.001); only that one where only says so. True for the latter.
bool whole_name_set(bool only);
// Every piece of the set, looked at before the output is touched: a set
// with a gap, a piece cut short, or a piece that is no file ends the run.
void survey();
// Every piece before the last has piece 1's size, no whole number of blocks.
bool odd_sizes();
int last_piece();
bool open_piece(int k);
void open_outfile();
// What the set's pieces hold, as far as it is known before reading them.
long long set_size();
int getnew_infile(int n);
// Piece k ended in a short block: it must be the last.
void check_short(int k);
// Piece k of a set cut at an odd size ended after bytes: it must have the
// set's size, unless it is the last.
void check_length(int k, long long bytes);

[[noreturn]] void alldone(int status);
// The message, and where a system call failed, who failed and why on
// standard error.
[[noreturn]] void fail(const std::string& message, const std::string& who = "",
                       const std::string& why = "");
[[noreturn]] void invalid_name();
[[noreturn]] void complete();
void reading();

// progress.cpp: how far a long piece has got, on a terminal only.
void progress_start(const file_id& piece);
void progress(long long bytes);  // this many more of the piece copied
void progress_end();             // off the screen again
