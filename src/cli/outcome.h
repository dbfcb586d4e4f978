#pragma once
// Every way a run ends, and the report each step returns.

#include <string>
#include <utility>

// Exit statuses: a script can tell a join that failed.
inline constexpr int done_ok = 0;
inline constexpr int done_error = 1;
// An option talven does not know, as the GNU tools count it.
inline constexpr int done_usage = 2;

// The joins that complete, then the refusals and failures, the screens last.
enum class outcome {
  go_on,                     // nothing has ended the run yet
  completed_at_short_block,  // the last piece ended in a short block
  completed_at_last_name,    // the next number is not there
  tested,                    // a test read the whole set, and every check held
  invalid_name,
  not_found,    // piece 001, or a number below one that is there
  short_piece,  // a piece short of its size, with one after it
  long_piece,   // a piece longer than the set's size
  sizes_vary,   // pieces of many sizes: no set cut by bytes
  which_set,    // more than one set answers to the name
  same_piece,   // two names for one piece, or two pieces that are one file
  arriving,     // a piece, or the next, still being downloaded
  // A name past the set's end that may be its last piece or a file made
  // from the whole.
  whole_or_piece,
  not_opened,     // a piece
  being_written,  // a piece another program has open for writing
  not_a_file,
  is_output,  // a piece turned out to be the output
  not_read,
  changed,           // a piece not what its look saw, at its open or by its end
  exists,            // the output, named by a piece, is there already
  out_not_opened,    // the output
  busy,              // the output, which another run is joining into
  is_stdout,         // standard output is the output or a piece
  is_stderr,         // and standard error
  stdout_terminal,   // the joined bytes were to go to standard output, a terminal
  stdout_unwritten,  // and it took no more of them (a reader that left)
  disk_full,         // a whole block found no room
  write_error,       // a whole block for another cause, the short block, the close or the give-back
  not_put_in_place,  // the whole, joined, could not be renamed over the output: the next names it
  too_many,
  size_differs,   // the pieces hold other than a .CRC's size
  piece_differs,  // a piece is not what a checksum file says
  whole_differs,  // the output is not
  help,
  version,
  usage,  // an option talven does not know: the report's name
};

// How a step ended: the outcome, and what its message names.
struct report {
  outcome what = outcome::go_on;
  std::string name = {};  // the piece or the output the message names
  std::string next = {};  // the piece that follows a short one
  // Where a system call failed: what it was on, and the system's words.
  std::string failed_on = {};
  std::string cause = {};
  explicit operator bool() const { return what != outcome::go_on; }
};

// The join went through to the set's end.
inline bool completed(const report& r)
{
  return r.what == outcome::completed_at_short_block || r.what == outcome::completed_at_last_name;
}

// Piece first is missing, and with it these numbers: the set's suffixes,
// in ranges, for standard error.
report missing_pieces(const std::string& first, const std::string& suffixes);
// A file past the set's end whose name may be its next piece's, and which
// nothing beside the set tells as a piece or not; output: what it rebuilds.
report piece_or_made_from_whole(const std::string& file, const std::string& output);

// The status a run that ends so exits with.
int status_of(outcome what);

// How a run that ends with a report is told: its message, with the
// report's names put in, where the message goes, the tone and the status.
enum class tone { none, beep_first, beep_after, whistle };
struct ending_told {
  std::string message;
  bool to_stderr = false;  // standard error, not output
  tone sound = tone::none;
  int status = done_ok;
};
ending_told told_of(const report& r);

// A system call failed: what on, and the cause its caller took first,
// before anything (a name copied, say) could change it.
inline report failed_call(outcome what, const std::string& name, const std::string& who, std::string why)
{
  return {what, name, "", who, std::move(why)};
}
