// The pieces of a set once its whole is joined, in place and on the disk:
// removed, each where it is still the file that was read.

#include "join/join.h"

pieces_removed remove_pieces(const piece_set& s, const join_state& j, disk& d)
{
  pieces_removed done;
  if (!j.output || !j.output->id.regular) {
    done.output_no_file = s.target.output;
    return done;
  }
  for (const piece& p : s.pieces) {
    // A FIFO or a device is where the pieces came from, not one of them.
    if (!p.id.regular)
      continue;
    // Two names of one file (a set a checksum file vouched for so): the
    // removal of the first moved its change time, which no longer tells.
    file_id was = p.id;
    for (const piece& earlier : s.pieces) {
      if (&earlier == &p)
        break;
      if (earlier.id.regular && earlier.id.same(p.id))
        was.changed = 0;
    }
    const removal r = d.remove_name_of(p.name, was);
    if (r == removal::removed)
      ++done.removed;
    else
      done.kept.push_back({p.name, r, r == removal::failed ? d.cause() : ""});
  }
  return done;
}
