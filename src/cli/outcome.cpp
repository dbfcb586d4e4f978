// The one table of outcomes: each one's message, tone and status.

#include "cli/outcome.h"

#include <cstdlib>
#include <iterator>
#include <utility>

namespace {

// Turns a report into the text, stream, tone and status that end a run, without printing anything
// itself. The outcome picks a row of a constant table; told_of fills the report's names into that
// row's text and hands back the result, while status_of takes the row's status alone. Two helpers
// build reports whose last fields carry an explanation beside the message. No state is kept, so
// calls may come in any order, but a report still at go_on has no row and must not be passed in.
struct ending {
  outcome what;
  const char* text;  // %s: the report's name, then its next
  tone sound;
  int status;
  // Rows that leave this out go to output; the usage row sets it.
  bool to_stderr = false;  // the text goes to standard error, not output
};

// The warning comes first where the output or a piece failed, after the
// message where the name or the set's length did.
constexpr ending endings[] = {
    {outcome::completed_at_short_block, "Talvenning completed.\n", tone::whistle, done_ok},
    {outcome::completed_at_last_name, "Talvenning completed.\n", tone::whistle, done_ok},
    {outcome::tested, "Testing completed.\n", tone::whistle, done_ok},
    {outcome::invalid_name, "\n\nERROR: INVALID FILE NAME\n", tone::beep_after, done_error},
    {outcome::not_found, "\n\nERROR: %s could not be found.\n", tone::beep_first, done_error},
    {outcome::short_piece, "\n\nERROR: %s is short, yet %s follows it.\n", tone::beep_first, done_error},
    {outcome::long_piece, "\n\nERROR: %s is longer than the other pieces.\n", tone::beep_first, done_error},
    {outcome::sizes_vary, "\n\nERROR: The pieces of %s vary in size: it was not cut by bytes.\n",
     tone::beep_first, done_error},
    {outcome::which_set, "\n\nERROR: More than one set answers to %s: %s.\n", tone::beep_first, done_error},
    {outcome::same_piece, "\n\nERROR: %s and %s are names of one piece.\n", tone::beep_first, done_error},
    {outcome::arriving,
     "\n\nERROR: The pieces of %s are still arriving: %s is a download not yet done; if it was given up, "
     "remove it.\n",
     tone::beep_first, done_error},
    {outcome::whole_or_piece, "\n\nERROR: %s may be the last piece of %s, or a file made from it.\n",
     tone::beep_first, done_error},
    {outcome::not_opened, "\n\nERROR: %s could not be opened.\n", tone::beep_first, done_error},
    {outcome::being_written, "\n\nERROR: Another program has %s open for writing.\n", tone::beep_first,
     done_error},
    {outcome::not_a_file, "\n\nERROR: %s is not a file.\n", tone::beep_first, done_error},
    {outcome::is_output, "\n\nERROR: %s is the output file.\n", tone::beep_first, done_error},
    {outcome::not_read, "\n\nERROR: %s could not be read.\n", tone::beep_first, done_error},
    {outcome::changed, "\n\nERROR: %s changed while it was read.\n", tone::beep_first, done_error},
    {outcome::exists, "\n\nERROR: %s already exists.\n", tone::beep_first, done_error},
    {outcome::out_not_opened, "\n\n ERROR: %s could not be opened.\n", tone::beep_first, done_error},
    {outcome::busy, "\n\nERROR: %s is being joined by another run.\n", tone::beep_first, done_error},
    {outcome::is_stdout, "\n\nERROR: %s is standard output.\n", tone::beep_first, done_error},
    {outcome::is_stderr, "\n\nERROR: %s is standard error.\n", tone::beep_first, done_error},
    {outcome::stdout_terminal,
     "\n\nERROR: Standard output is a terminal, and the joined file would go there: send it into a file or "
     "a pipe.\n",
     tone::beep_first, done_error},
    {outcome::stdout_unwritten, "\n\nERROR: Standard output could not be written.\n", tone::beep_first,
     done_error},
    {outcome::disk_full, "\n\nERROR: Disk full error!\n", tone::beep_first, done_error},
    {outcome::write_error, "\n DISK ERROR UNABLE TO WRITE TO DISK \n", tone::beep_first, done_error},
    {outcome::not_put_in_place, "\n\nERROR: %s could not be replaced; the joined file is %s.\n",
     tone::beep_first, done_error},
    {outcome::too_many, "\n\nERROR: TOO MANY FILES TO INPUT\n", tone::beep_after, done_error},
    {outcome::size_differs, "\n\nERROR: The pieces of %s do not hold the size %s gives.\n", tone::beep_first,
     done_error},
    {outcome::piece_differs, "\n\nERROR: %s does not match %s.\n", tone::beep_first, done_error},
    {outcome::whole_differs, "\n\nERROR: %s does not match %s.\n", tone::beep_first, done_error},
    {outcome::help, "", tone::none, done_ok},
    {outcome::version, "", tone::none, done_ok},
    {outcome::usage, "talven: %s\nTry 'talven --help'.\n", tone::none, done_usage, true},
};

// Rows are matched by outcome, so their order in the table is free. An outcome added to the enum
// needs a row here, or the first run that ends with it aborts. The reference stays good, as the
// table lasts as long as the program.
const ending& ending_of(outcome what)
{
  for (const ending& e : endings)
    if (e.what == what)
      return e;
  // A step that ends the run always says how.
  std::abort();
}

// The message with its names put in, as the bytes they are.
std::string message(const ending& e, const report& r)
{
  std::string m;
  // The order here decides which %s gets which name: the first takes name, the second next. A row
  // with one %s leaves next untold.
  const std::string* names[] = {&r.name, &r.next};
  std::size_t used = 0;
  for (const char* c = e.text; *c; ++c) {
    // Reading c[1] stays within the text, since a '%' at its very end is followed by the
    // terminating zero. A third %s would be copied as it stands.
    if (c[0] == '%' && c[1] == 's' && used < std::size(names)) {
      // The name is appended whole and not scanned again, so a file called a%sb keeps its own %s
      // and does not use up the next name.
      m += *names[used++];
      // Steps onto the 's'; the loop's own step then passes it.
      ++c;
    } else {
      m += *c;
    }
  }
  return m;
}

}  // namespace

// The message of not_found has one %s, so it names the first piece alone; the suffixes travel in
// cause, with "missing" where a failed call would put what it was on.
report missing_pieces(const std::string& first, const std::string& suffixes)
{
  return {outcome::not_found, first, "", "missing", suffixes};
}

report piece_or_made_from_whole(const std::string& file, const std::string& output)
{
  // The order matters: file fills the first %s, as the possible last piece, and output the second.
  // The file is given again as failed_on, so that the advice in cause has a name to stand beside.
  return {
      outcome::whole_or_piece, file, output, file,
      "move it away if it is no piece of the set; if it is its last piece, put the set's checksum file (a "
      ".CRC, or a list of the pieces' sums) beside it"};
}

// Goes by the same row as told_of, so the two cannot disagree on a status.
int status_of(outcome what) { return ending_of(what).status; }

ending_told told_of(const report& r)
{
  const ending& e = ending_of(r.what);
  // These follow the order of ending_told's fields, which puts to_stderr before the tone, unlike
  // the table's rows.
  return {message(e, r), e.to_stderr, e.sound, e.status};
}
