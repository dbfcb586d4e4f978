#pragma once
// The join itself: the output and the piece open, the checks made as
// each is opened, and the copy of the set into the output. Each step
// returns how it ended; what the user sees is told by the observers.

#include "cli/outcome.h"
#include "join/disk.h"
#include "set/set.h"

#include <memory>
#include <string>
#include <vector>

// The join under way.
struct join_state {
  std::unique_ptr<disk_file> output;
  std::unique_ptr<disk_file> output_back;  // what reached the output, read back; none where it cannot be
  std::string output_name;                 // as the user named it
  std::unique_ptr<disk_file> piece;        // the piece being read
  std::string piece_name;                  // as found on disk
  int piece_no = 0;                        // its number, 0 before the first
  long long piece_size = -1;               // what its look saw; -1 for a FIFO, which has no size
  long long piece_bytes = 0;               // read of it so far
  long long piece_at = 0;                  // where it begins in the output
  // Bytes in the output: where the next piece begins.
  long long joined() const { return piece_at + piece_bytes; }
};

// What the copy tells as it goes: progress and the transcript show it,
// the checksums' worker sums it. Each call comes in the copy's own order.
struct join_observer {
  virtual ~join_observer() = default;
  // A piece is open and its copy begins.
  virtual void piece_opened(const join_state&) {}
  // n more bytes of the open piece reached the output out of sight of
  // the join (the system copied them), following on from what did before.
  virtual void copied(const join_state&, long long) {}
  // Bytes of the open piece that came through the join's own buffer.
  virtual void read(const join_state&, const char*, std::size_t) {}
  // The piece is all in the output.
  virtual void piece_read(const join_state&) {}
  // The piece is about to be closed for the next: a report ends the join.
  virtual report piece_closing(const join_state&) { return {}; }
  // The set ended where the directory said it does.
  virtual void set_ended(const std::string&) {}
};

// Several observers, told in the order they were added.
struct observers : join_observer {
  void add(join_observer& o) { all.push_back(&o); }
  void piece_opened(const join_state& j) override;
  void copied(const join_state& j, long long n) override;
  void read(const join_state& j, const char* buf, std::size_t n) override;
  void piece_read(const join_state& j) override;
  report piece_closing(const join_state& j) override;
  void set_ended(const std::string& output) override;

private:
  std::vector<join_observer*> all;
};

// What the output's name led to when the run began.
struct output_seen {
  open_result there = open_result::missing;
  file_id id;
};
output_seen look_at_output(const names& n, disk& d);

// Where the run's own text may go: a standard stream that is a piece or
// the output is none of the run's. out_is and err_is name the file.
struct stream_check {
  report refused;
  std::string out_is, err_is;
};

// The name alone can be refused: empty, a directory's, one of its own pieces.
report check_name(const names& n);
// Standard output and standard error are no piece and not the output.
stream_check check_streams(const piece_set& s, const output_seen& o, disk& d);
// The joined bytes to standard output: it is no piece, no checksum file
// of the set (as f listed it), and standard error is not it. The output's
// name is not written, and is nothing to check here.
stream_check check_streams_to_stdout(const set_found& f, disk& d);
// Standard output taken as the output, before the run's text is sent
// away from it.
report open_stdout_output(join_state& j, disk& d);
// The join into standard output goes ahead: the pieces may be brought in.
void joining_into_stdout(const piece_set& s, join_state& j, disk& d);
// What failed on the output is told as standard output's, not the name's.
report told_of_stdout(const piece_set& s, report r);
// No piece is open for writing in another program, where the system tells.
report check_pieces_unwritten(const piece_set& s, disk& d);
// An existing output that is a piece of another set, or a checksum file,
// in the set's directory (as f listed it) is refused.
report check_output(const set_found& f, const output_seen& o, disk& d);
// What is under the output's name may be made the output: no piece, and
// not a name the user did not type.
// test: a test, which replaces nothing, may have anything there but a piece.
report check_output_may_be_made(const piece_set& s, const output_seen& o, bool test = false);
// Open piece k of the set; not_found where it is gone since its look.
report open_piece(const piece_set& s, int k, join_state& j, disk& d);
// Create or empty the output, once it is known to be none of the pieces.
report open_output(const piece_set& s, const output_seen& o, join_state& j, disk& d);
// Piece 1 is open: copy the set into the output.
report join(const piece_set& s, join_state& j, disk& d, join_observer& seen);
// A join that completed: the output written out, the space set aside
// past its end given back.
report finish(const piece_set& s, join_state& j, disk& d, const report& done);
// A join that completed and met every check of the whole: the output put
// in place under its name, and closed; lasting: on the disk, its folder's
// entry for it too, before it is closed.
report put_in_place(const piece_set& s, join_state& j, disk& d, const report& done, bool lasting = false);

// What became of the pieces of a set joined whole, in place and on the
// disk: how many were removed, and those that could not be, with why. A
// FIFO or a device is no file of the set's to remove: it is left.
struct piece_kept {
  std::string name;
  removal why;             // not_that_file, link_followed or failed
  std::string cause = {};  // the system's words, where it failed
};
struct pieces_removed {
  std::size_t removed = 0;
  std::vector<piece_kept> kept;
  // The output is no file on a disk (a FIFO, a device): the pieces are
  // all the set's bytes there are, and stay.
  std::string output_no_file = {};
};
pieces_removed remove_pieces(const piece_set& s, const join_state& j, disk& d);
// The join over, however it ended: what is open closed, the output's
// reservation given back.
void close_join(join_state& j, disk& d);
