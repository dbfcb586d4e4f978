// The run's lines, as a DOS console showed them.

#include "cli/transcript.h"
#include "present/present.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// Shows a run's progress as lines on output, with warnings going through con_warn. The run's top
// calls some methods directly, while the copy and the checks reach the others through the observer
// interfaces. Two meters hold the figures, piece_ for a piece's copy and check_ for a check or a
// test, and a figure must be taken back before the next line is printed over it. Once testing has
// set testing_, the lines for each piece are dropped and the bytes read count towards one figure
// for the set.
void transcript::creating(const names& n) { out("\nCreating  %s\n\n", n.output.c_str()); }

void transcript::passed_over(const checksum_entries& c)
{
  for (const auto& [file, why] : c.passed_over)
    con_warn(file, why);
  for (const unread_sum& u : c.unread)
    switch (u.fault) {
    case text_fault::utf16_odd_bytes:
      con_warn(u.file, "UTF-16 with a byte left over, no text; not used");
      break;
    case text_fault::utf16_lone_surrogate:
      con_warn(u.file, "UTF-16 with half a surrogate pair, no text; not used");
      break;
    // The text itself could be decoded here; one line of it names a piece but gives no usable sum,
    // so the warning points to that line.
    case text_fault::none:
      con_warn(u.file,
               "line " + std::to_string(u.line) + " names " + u.piece + " but cannot be read; not used");
      break;
    }
}

// Compares no sums: every entry is taken as met, so this belongs after the checks have held.
void transcript::matches(const piece_set& s, const checksum_entries& c)
{
  // Each checksum file that had entries for pieces, and how many it had.
  std::vector<std::pair<std::string, std::size_t>> files;
  for (const std::vector<expected_sum>& checks : c.piece) {
    // Started afresh for each piece, so a file with two entries for one piece counts once for it.
    // In a set of three, a list naming piece 1 twice and piece 2 once counts 2, not a false "Every
    // piece".
    std::vector<std::string> seen;
    for (const expected_sum& k : checks) {
      if (std::find(seen.begin(), seen.end(), k.file) != seen.end())
        continue;
      seen.push_back(k.file);
      auto at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == k.file; });
      if (at == files.end())
        files.push_back({k.file, 1});
      else
        ++at->second;
    }
  }
  for (const auto& [file, count] : files)
    if (count == s.pieces.size())
      out("Every piece matches %s.\n", file.c_str());
    else
      out("%s %s %s.\n", count == 1 ? "1 piece" : (std::to_string(count) + " pieces").c_str(),
          count == 1 ? "matches" : "match", file.c_str());
  std::vector<std::string> told;
  for (const expected_sum& k : c.whole)
    if (std::find(told.begin(), told.end(), k.file) == told.end()) {
      told.push_back(k.file);
      out("%s matches %s.\n", s.output.output.c_str(), k.file.c_str());
    }
}

void transcript::take_back_progress()
{
  // Either meter may be idle: with no columns shown, nothing is printed.
  progress_end(piece_);
  check_end(check_);
}

namespace {

// A count as it is read aloud: 2,500.
std::string grouped(long long n)
{
  std::string digits = std::to_string(n);
  // Working from the right keeps the places still to come valid: 1234567 becomes 1234,567 and then
  // 1,234,567. Expects a count of zero or more.
  for (std::size_t at = digits.size(); at > 3; at -= 3)
    digits.insert(at - 3, ",");
  return digits;
}

// "1 piece", "2,500 pieces".
std::string counted(long long n, const std::string& one)
{
  return n == 1 ? "1 " + one : grouped(n) + " " + one + "s";
}

}  // namespace

void transcript::removed(const pieces_removed& r)
{
  // Nothing else in the report is told in this case.
  if (!r.output_no_file.empty()) {
    con_warn(r.output_no_file, "no file on a disk; the pieces are kept");
    return;
  }
  if (r.removed == 0)
    out("No piece removed.\n");
  else
    out("%s removed.\n", counted(static_cast<long long>(r.removed), "piece").c_str());
  // One line for them all: on a medium that may not be written, every
  // piece fails alike. The first that could not be removed tells why.
  if (r.kept.empty())
    return;
  const piece_kept& k = r.kept.front();
  const std::size_t n = r.kept.size();
  const std::string why =
      k.why == removal::not_that_file   ? "not removed: changed or replaced since it was read"
      : k.why == removal::link_followed ? "not removed: a link the system takes for the file it leads to"
                                        : "cannot be removed: " + k.cause;
  // The count includes the piece named: with three kept, the line ends in "; 3 pieces kept".
  con_warn(k.name, why + (n == 1 ? "" : "; " + counted(static_cast<long long>(n), "piece") + " kept"));
}

void transcript::testing(const piece_set& s)
{
  testing_ = true;
  // Back to zero, so that a second set's share does not start from the first one's bytes.
  tested_ = 0;
  check_start(check_, "Testing " + s.target.output, set_size(s));
}

void transcript::would_make(const piece_set& s, const join_state& j)
{
  check_end(check_);
  const std::size_t n = s.pieces.size();
  out("\n%s would be joined from %s, %s.\n", s.target.output.c_str(),
      counted(static_cast<long long>(n), "piece").c_str(), counted(j.joined(), "byte").c_str());
}

void transcript::piece_opened(const join_state& j)
{
  if (testing_)
    return;
  // The line is left open, as the figure and then piece_read's text follow on it.
  out("Reading %s       ", j.piece_name.c_str());
  progress_start(piece_, j.piece->id);
}

void transcript::copied(const join_state&, long long n) { progress(piece_, n); }

void transcript::read(const join_state&, const char*, std::size_t n)
{
  // check_at takes the bytes so far, progress those just added, hence the running sum. The ::
  // reaches the free function, which the member of the same name hides.
  if (testing_)
    ::check_at(check_, tested_ += static_cast<long long>(n));
  else
    progress(piece_, static_cast<long long>(n));
}

void transcript::piece_read(const join_state& j)
{
  if (testing_)
    return;
  progress_end(piece_);
  out("%s talvenned. \n", j.piece_name.c_str());
}

// The set's end is met past its last piece, with a warning first.
void transcript::set_ended(const std::string& output)
{
  if (testing_)
    return;
  if (!quiet)
    beep();
  out("%s talvenned. \n", output.c_str());
}

// Uses the same meter as testing, and starting it forgets the columns shown, so an earlier figure
// must be taken back first.
void transcript::check_begins(const std::string& what, long long total) { check_start(check_, what, total); }
void transcript::check_at(long long done) { ::check_at(check_, done); }
void transcript::check_ends() { check_end(check_); }
