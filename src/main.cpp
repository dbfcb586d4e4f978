// talven: rebuild a file from the numbered pieces it was cut into.

#include "main.h"
#include "checksums/check.h"
#include "checksums/worker.h"
#include "cli/command.h"
#include "cli/end.h"
#include "cli/outputs.h"
#include "cli/transcript.h"
#include "join/join.h"
#include "present/present.h"
#include "set/set.h"

#include <memory>

namespace {

// The pieces go only where everything that could vouch for the whole
// did: no checksum file passed over, no message of the run lost.
bool pieces_may_go(const checksum_entries& checked, const run_options& o)
{
  if (!checked.passed_over.empty() || !checked.unread.empty()) {
    con_warn("pieces kept", "a checksum file beside the set was not used");
    return false;
  }
  if (!o.quiet && con_lost()) {
    con_warn("pieces kept", "the run's messages could not all be written");
    return false;
  }
  return true;
}

// The set found, checked and joined; how the run ended.
report join_the_set(const set_found& found, const output_seen& seen, const run_options& o, transcript& told,
                    join_state& j, disk& d)
{
  const piece_set& set = found.set;
  // What checksum files say of the pieces is met before anything is
  // written; what they say of the whole, once it is joined.
  checksum_entries checked = find_sums(found, d);
  // A test reads each piece once, and meets its sums as it reads it.
  checked.pieces_as_read = o.test;
  told.passed_over(checked);
  // Two names of one file join its bytes twice: only where a checksum
  // file vouches for both.
  if (report r = check_one_file_twice(set, checked))
    return r;
  if (report r = check_pieces(set, checked, d, told))
    return r;
  // Piece 1 gone since its look: not found, as a set without it is.
  if (report r = open_piece(set, 1, j, d))
    return r.what == outcome::not_found ? report{r.what, r.name} : r;
  // Standard output is no file of a name: nothing there to keep.
  if (!o.to_stdout)
    if (report r = check_output_may_be_made(set, seen, o.test))
      return r;
  if (o.test)
    told.testing(set);
  else
    told.creating(set.output);
  if (o.to_stdout)
    joining_into_stdout(set, j, d);
  else if (report r = open_output(set, seen, j, d))
    return r;
  // The whole's sums are of what reached the file: read back for them
  // alone, a descriptor no other join needs.
  if (!checked.whole.empty())
    d.read_back(*j.output, j.output_back);
  // The whole set's space in one reservation: the output is laid out in
  // one run of disk, and no write has to find room for itself.
  d.reserve(*j.output, set_size(set));
  // The sums take the bytes before the screen shows them taken.
  observers watching;
  if (checked.run)
    watching.add(*checked.run);
  watching.add(told);
  report r = join(set, j, d, watching);
  if (completed(r))
    r = finish(set, j, d, r);
  // What a join would make is known once every piece is read, whatever
  // the sums then say of it.
  if (completed(r) && o.test)
    told.would_make(set, j);
  r = check_whole(set, j, checked, told, r);
  // Only a whole that met every check takes the output's name.
  r = put_in_place(set, j, d, r, o.remove_pieces);
  if (completed(r))
    told.matches(set, checked);
  if (completed(r) && o.remove_pieces && pieces_may_go(checked, o))
    told.removed(remove_pieces(set, j, d));
  if (o.to_stdout)
    return told_of_stdout(set, r);
  return completed(r) && o.test ? report{outcome::tested} : r;
}

// A name's set, found and checked up to its join; refused: what refused it.
struct name_checked {
  report refused;
  set_found found;
  output_seen seen;
};

// Everything before a name's join, in a frame of its own that is gone
// before the join begins (the run holds to a small stack), its findings
// on the heap. The run's own streams may be no piece of any set of the
// run (plan).
[[gnu::noinline]] std::unique_ptr<name_checked> check_the_name(const std::string& arg, const run_options& o,
                                                               const names_planned& plan, join_state& j,
                                                               disk& disk)
{
  auto c = std::make_unique<name_checked>();
  report& r = c->refused;
  set_found& found = c->found;
  // The whole set is known before anything is written or touched: a
  // mistyped name, a gap or a piece cut short must not empty an existing
  // file, and the run's own text must go into none of them.
  // A checksum file named is never the output: a .CRC stands for the file
  // it names, any other is refused.
  // Joined bytes are no text for a screen: refused before anything is read.
  const bool onto_a_screen = o.to_stdout && con_is_terminal();
  if (onto_a_screen)
    r = {outcome::stdout_terminal};
  const output_named named =
      onto_a_screen ? output_named{split_target(arg)} : output_named_by_the_name(arg, disk, r);
  const names& n = named.target;
  found.set.target = n;
  if (!r)
    found = find_set(n, disk);
  else
    found.set.stray_pieces = nearby(n, disk);
  found.set.named_by_a_sum_file = named.sum_file;
  put_output(found.set, o, disk);
  if (!r && !found.refused)
    found.refused = check_named_by_no_piece(named, found.set);
  if (!r && !found.refused)
    found.refused = settle_last_piece(found, disk);
  // Against every piece looked at, whether the set was found or not.
  c->seen = look_at_output(found.set.output, disk);
  const stream_check streams =
      o.to_stdout ? check_streams_to_stdout(found, disk) : check_streams(found.set, c->seen, disk);
  // The joined bytes take standard output before the run's text leaves it.
  if (o.to_stdout && !r && !found.refused && !streams.refused)
    r = open_stdout_output(j, disk);
  const bool err_ok = streams.err_is.empty() && plan.err_ok;
  // Quiet, nothing goes to standard output, not even what standard error
  // may not take.
  con_route(!o.to_stdout && streams.out_is.empty() && plan.out_ok && !(o.quiet && !err_ok), err_ok);
  if (!r)
    r = found.refused;
  if (!r)
    r = streams.refused;
  if (!r && !o.to_stdout)
    r = check_output(found, c->seen, disk);
  // Standard output or error into a piece is told as that, not as a writer.
  if (!r)
    r = check_pieces_unwritten(found.set, disk);
  return c;
}

// One name, from the name given to its join's end; what ended it.
report join_name(const std::string& arg, const run_options& o, const names_planned& plan, bool& banner_shown,
                 transcript& told, join_state& j, disk& disk)
{
  // Each name's join starts from nothing: its bytes are its own.
  j = join_state{};
  const std::unique_ptr<name_checked> c = check_the_name(arg, o, plan, j, disk);
  // The banner once, for the first name, once its streams are known.
  if (!banner_shown) {
    clrscr();
    logo_screen();
    banner_shown = true;
  }
  if (c->refused)
    return c->refused;
  return join_the_set(c->found, c->seen, o, told, j, disk);
}

}  // namespace

int talven_main(int argc, char** argv)
{
  con_init();
  system_disk disk;
  transcript told;
  join_state j;
  // Before the screen is touched: a mistyped option is told on standard
  // error alone, as a Unix tool tells it.
  const command c = read_command(argc, argv, slash_switches(), disk);
  if (c.what == command::kind::usage)
    return end_run({outcome::usage, c.arg}, told, j, disk);
  // The banner alone, for a script that wants to know the version.
  if (c.what == command::kind::version) {
    logo_screen();
    return end_run({outcome::version}, told, j, disk);
  }
  if (c.what == command::kind::help) {
    clrscr();
    logo_screen();
    // "--help" and "-h" list the options too; the DOS world's "/?" and a
    // bare "talven" show the box as they always have. Quiet, no tone.
    help_menu(c.arg.starts_with("-"), !c.options.quiet);
    return end_run({outcome::help}, told, j, disk);
  }
  const run_options& o = c.options;
  if (o.quiet)
    con_quiet();
  told.quiet = o.quiet;
  // A test reads what a join reads, and writes nothing anywhere.
  dry_disk test_disk(disk);
  ::disk& names_disk = o.test ? static_cast<::disk&>(test_disk) : disk;
  // Found before any set is joined: two sets into one file, and standard
  // streams that are a piece of any set of the run.
  const names_planned plan = plan_names(c.names, o, names_disk);
  // Names given, not sets: the count says what became of each.
  const bool several = c.names.size() > 1;
  const telling how{.quiet = o.quiet, .sweep = !several, .test = o.test};
  if (plan.refused) {
    // Told where the run's text may go: never into standard output
    // that is a piece, nor among joined bytes.
    con_route(!o.to_stdout && plan.out_ok, plan.err_ok);
    const int status = end_name(plan.refused, how, told, j, names_disk);
    return end_run(status, plan.refused.what != outcome::usage && !o.quiet);
  }
  bool banner_shown = o.quiet;
  int joined = 0, failed = 0;
  for (const std::string& name : plan.names) {
    const report r = join_name(name, o, plan, banner_shown, told, j, names_disk);
    if (end_name(r, how, told, j, names_disk) == done_ok)
      ++joined;
    else
      ++failed;
  }
  // The count too is the run's text, never among joined bytes nor in a piece.
  if (several) {
    con_route(!o.to_stdout && plan.out_ok, plan.err_ok);
    end_names(joined, failed, how);
    con_unroute();
  }
  if (!o.quiet)
    wait_before_closing();
  // Quiet, standard output carries nothing: closed, it loses nothing.
  return end_run(failed == 0 ? done_ok : done_error, !o.quiet);
}
