#pragma once
// The run, step by step: name, set, output, join, completion. Each step
// returns how it ended; only talven_main ends the run (alldone).

#include "join/names.h"
#include "join/outcome.h"
#include "join/set.h"
#include "platform/platform.h"

#include <climits>
#include <string>

// How far a long piece has got, after its open "Reading" text (progress.cpp).
struct meter {
  static constexpr long long never = LLONG_MAX;
  long long next_at = never;  // when to show it next
  long long size = -1;        // the piece's size at its open; -1 unknown
  long long done = 0;
  int shown = 0;  // columns of it on the screen now
};
void progress_start(meter& m, const file_id& piece);
void progress(meter& m, long long bytes);  // this many more of the piece copied
void progress_end(meter& m);               // off the screen again
// A figure at the cursor that is taken back again: shown only where it
// ends before the console's edge, since not every console takes a
// backspace back over the edge of a wrapped line; shown counts its columns.
void show_figure(int& shown, const std::string& text);
void take_back_figure(int& shown);

// The join under way: the two streams and the piece being read.
struct joining {
  stream fw;           // the output
  stream fr;           // the current piece
  std::string infile;  // its name, as found on disk
  int piece_no = 0;    // its number, 0 before the first
  long long piece_size = -1;  // what its look saw; -1 for a FIFO, which has no size
  long long piece_bytes = 0;  // read of it so far
  long long piece_at = 0;     // where it begins in the output
  meter shown;  // its progress on a terminal
  // What the output's name led to when the run began.
  open_result output_seen = open_result::missing;
  file_id output_id;
  struct sums* checked = nullptr;  // what checksum files say of the set, if any do
};

// What the command line asks for: the name to join, the help screen, the
// version, or nothing, for an option talven does not know.
struct command {
  enum class kind { join, help, version, usage } what;
  std::string arg;  // the name to join, or the option not known
};
command read_command(int argc, char** argv);

// The name alone can be refused: empty, a directory's, one of its own pieces.
report check_name(const names& n);
// Standard output and standard error are no piece and not the output;
// where one is, nothing more is written to it.
report check_streams(const piece_set& s, joining& j);
// An output that leads to a piece of another set is refused.
report check_output(const piece_set& s, const joining& j);
// Open piece k of the set as fr; not_found where it is gone since its look.
report open_piece(const piece_set& s, int k, joining& j);
// Create or empty the output, once it is known to be none of the pieces.
report open_outfile(const piece_set& s, joining& j);
// Close the piece that is open and open the next; no_next where the set ends.
report getnew_infile(const piece_set& s, joining& j);
// The piece's "Reading" text, left open while it is copied.
void reading(joining& j);
// Piece 1 is open: copy the set into the output.
report join(const piece_set& s, joining& j);
// A join that completed: the output written out and closed.
report finish(const piece_set& s, joining& j, const report& done);
