#pragma once
// The transcript: every line a run shows of its progress, from one place.
// The run's top tells it what happened; as an observer it follows the
// copy and the checks, with the progress figures of a terminal.

#include "checksums/check.h"
#include "cli/progress.h"
#include "join/join.h"

#include <string>

class transcript : public join_observer, public check_observer {
public:
  bool quiet = false;  // no tones: the console drops the lines itself

  // The output is about to be made.
  void creating(const names& n);
  // Checksum files passed over, on standard error.
  void passed_over(const checksum_entries& c);
  // A completed join: which checksum files each piece, and the whole, matched.
  void matches(const piece_set& s, const checksum_entries& c);
  // The pieces of a set joined whole: how many were removed; those that
  // could not be, on standard error.
  void removed(const pieces_removed& r);
  // Before the run's last message: no figure left on the screen.
  void take_back_progress();
  // A test of the set is about to read it: one figure for the whole set,
  // and no line for each piece.
  void testing(const piece_set& s);
  // The test read the whole set: what a join of it would make.
  void would_make(const piece_set& s, const join_state& j);

  void piece_opened(const join_state& j) override;
  void copied(const join_state& j, long long n) override;
  void read(const join_state& j, const char* buf, std::size_t n) override;
  void piece_read(const join_state& j) override;
  void set_ended(const std::string& output) override;

  void check_begins(const std::string& what, long long total) override;
  void check_at(long long done) override;
  void check_ends() override;

private:
  bool testing_ = false;
  long long tested_ = 0;  // bytes of the set read so far
  meter piece_;
  check_meter check_;
};
