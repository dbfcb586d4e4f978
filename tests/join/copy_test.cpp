// The copy engine in-process, over a disk held in memory: the set joined
// as the run joins it, with the disk changing or failing under it at a
// chosen moment, and what is left of the output checked in one place.

#include "cli/outcome.h"
#include "join/join.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What a name leads to: the file itself, apart from any name, so that links and open files can
// share one. The number 0 belongs to an entry not yet on a disk; make() hands out numbers from 1.
struct entry {
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  unsigned long long ino = 0;
  bool fifo = false;
  long long changed = 0;  // moves with every write, as a status change time does
};

// A directory in memory. Names are links: two names may share an entry.
struct memory_disk : disk {
  std::map<std::string, std::shared_ptr<entry>> names;
  // Set where an operation fails and not cleared by a later success, so cause() means something
  // only straight after a failure.
  std::string last_cause;
  unsigned long long next_ino = 1;
  // Counts over the whole disk, not per file, and counts the write that fails as well. A block
  // moved by this disk's own copy_blocks is one write, whatever its length.
  int writes = 0;
  int full_at_write = 0;      // the k-th write finds the disk full; 0 never
  int fails_at_write = 0;     // the k-th write fails for another cause; 0 never
  bool no_room = false;       // the last failure was for want of room
  std::string reads_fail_in;  // every read of this piece fails
  bool no_fast_copy = false;  // the system copies nothing itself
  // Called before each read of a piece, at the offset it reads from.
  std::function<void(memory_disk&, const std::string&, long long)> before_read;

  // Points the name at a fresh entry with a number of its own. Used on a name already there it
  // replaces the file: an old entry lives on while another name or an open file holds it. With
  // three pieces numbered 1 to 3, a new P.002 gets number 4, so even at the same size it can be
  // told from the one first found.
  std::shared_ptr<entry> make(const std::string& name, std::string bytes, bool fifo = false)
  {
    auto e = std::make_shared<entry>();
    *e->bytes = std::move(bytes);
    e->ino = next_ino++;
    e->fifo = fifo;
    names[name] = e;
    return e;
  }
  std::string bytes_of(const std::string& name) const { return *names.at(name)->bytes; }

  // The identity as it stands at this moment, worked out anew at each call. The device is the same
  // for every entry, so two ids mean one file just when their ino agrees.
  static file_id id_of(const entry& e)
  {
    file_id id;
    id.dev = 1;
    id.ino = e.ino;
    // A fifo reports size 0 whatever it holds, so its size tells nothing of what can be read from
    // it.
    id.size = e.fifo ? 0 : static_cast<long long>(e.bytes->size());
    id.regular = !e.fifo;
    id.fifo = e.fifo;
    id.changed = e.changed;
    return id;
  }

  // An open file holds the entry, not the name: erasing or replacing the name afterwards leaves
  // this file on the old bytes. Reads and writes share one offset. It refers back to the disk for
  // the counters and hooks, so the disk must outlive it.
  struct file : disk_file {
    memory_disk& d;
    std::string name;
    std::shared_ptr<entry> e;
    long long pos = 0;
    file(memory_disk& disk_of, std::string name_of, std::shared_ptr<entry> entry_of)
        : d(disk_of), name(std::move(name_of)), e(std::move(entry_of))
    {
      // The identity is fixed here, at the open. look_again() gives the present one, and a
      // difference between the two is how a change under an open file can be seen.
      id = id_of(*e);
    }
    long read(char* buf, std::size_t n) override
    {
      // The hook comes before anything is measured, so a cut it makes is already felt by this very
      // read.
      if (d.before_read)
        d.before_read(d, name, pos);
      if (name == d.reads_fail_in) {
        d.last_cause = "Input/output error";
        return -1;
      }
      // What remains is measured against the present size, not the size at the open. With 15000
      // bytes and the offset at 10240, a read asking for 10240 gets 4760; at the end of the bytes
      // it gets 0.
      const long long left = std::max<long long>(0, static_cast<long long>(e->bytes->size()) - pos);
      const std::size_t got = static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(n)));
      e->bytes->copy(buf, got, static_cast<std::size_t>(pos));
      pos += static_cast<long long>(got);
      return static_cast<long>(got);
    }
    std::size_t write(const char* buf, std::size_t n) override
    {
      // Counted before the test, so the first write is number 1 and a limit of 0 can match none.
      // Since the count moves on, a limit stops one write only and the next would succeed.
      ++d.writes;
      if (d.writes == d.full_at_write || d.writes == d.fails_at_write) {
        // Both kinds of failure return 0 with nothing written and the offset unmoved; only this
        // flag and the cause tell them apart. If both limits name the same write, the full disk
        // wins.
        d.no_room = d.writes == d.full_at_write;
        d.last_cause = d.no_room ? "No space left on device" : "Input/output error";
        return 0;
      }
      // The file grows only when the write runs past its end, so writing over earlier bytes leaves
      // the rest in place.
      e->bytes->resize(std::max(e->bytes->size(), static_cast<std::size_t>(pos) + n));
      e->bytes->replace(static_cast<std::size_t>(pos), n, buf, n);
      pos += static_cast<long long>(n);
      // Only a write moves this mark. A resize made directly on the bytes shows in the size alone.
      ++e->changed;
      return n;
    }
    bool look_again(file_id& now) override
    {
      now = id_of(*e);
      return true;
    }
    int close() override { return 0; }
  };

  bool list_dir(const std::string&, std::vector<std::string>& list) override
  {
    // The map gives the names in sorted order, whatever order they were made in. The directory
    // asked for is ignored, as there is only one.
    for (const auto& [n, e] : names)
      list.push_back(n);
    return true;
  }
  open_result look(const std::string& name, file_id& id, std::string&) override
  {
    const auto at = names.find(name);
    if (at == names.end())
      return open_result::missing;
    id = id_of(*at->second);
    return open_result::ok;
  }
  open_result open_read(const std::string& name, std::unique_ptr<disk_file>& f) override
  {
    const auto at = names.find(name);
    if (at == names.end()) {
      // Set here so that a piece erased after the set was found is reported with a cause, as a
      // failed system open would be.
      last_cause = "No such file or directory";
      return open_result::missing;
    }
    f = std::make_unique<file>(*this, name, at->second);
    return open_result::ok;
  }
  create_result open_create(const std::string& name, std::unique_ptr<disk_file>& f) override
  {
    auto at = names.find(name);
    // An existing file is opened as it stands, its bytes kept; emptying it is the separate step
    // cut_to_nothing(). A name that leads to a piece therefore costs that piece nothing by being
    // opened.
    const std::shared_ptr<entry> e = at != names.end() ? at->second : make(name, "");
    f = std::make_unique<file>(*this, name, e);
    return create_result::ok;
  }
  bool cut_to_nothing(disk_file& out) override
  {
    // The cast relies on the file having been opened by this disk. The offset is not touched, so
    // this belongs before the first write.
    static_cast<file&>(out).e->bytes->clear();
    return true;
  }
  // The system's copy, as a kernel makes one: the bytes moved between the
  // files' offsets in one go, as far as the piece has them; a read that
  // fails, or a full disk, stops it as it would a read or a write.
  copy_end copy_blocks(disk_file& in, disk_file& out, long long n, long long& copied) override
  {
    // The call is qualified to reach the base class's own copy; without that it would come back
    // here without end.
    if (no_fast_copy)
      return disk::copy_blocks(in, out, n, copied);
    file& from = static_cast<file&>(in);
    file& to = static_cast<file&>(out);
    // The hook is called once for the whole block, not once for each part of it, and before the
    // size is taken, so a cut shows in this copy.
    if (before_read)
      before_read(*this, from.name, from.pos);
    if (from.name == reads_fail_in) {
      last_cause = "Input/output error";
      return copy_end::read_failed;
    }
    const long long there = static_cast<long long>(from.e->bytes->size()) - from.pos;
    // On entry copied may already hold part of n, so only the remainder is wanted. Asked for 20480
    // with none copied, from a piece just cut to 15000, this moves 15000.
    const long long moved = std::max(0LL, std::min(n - copied, there));
    const std::string bytes =
        from.e->bytes->substr(static_cast<std::size_t>(from.pos), static_cast<std::size_t>(moved));
    from.pos += moved;
    // Going through write() keeps the copy under the same count and limits as a plain write. On
    // failure the output's offset and copied stay as they were, though the piece's offset has
    // already moved on.
    if (to.write(bytes.data(), bytes.size()) != bytes.size())
      return copy_end::write_failed;
    copied += moved;
    // Done means that nothing failed, not that n was reached: a piece that ran out gives done with
    // copied below n, and the caller has to compare the two.
    return copy_end::done;
  }
  bool take_back(disk_file& out, long long at) override
  {
    file& o = static_cast<file&>(out);
    // Length and offset must go back together. An output of 35480 bytes taken back to 20480 takes
    // its next write at 20480; with the offset left ahead, that write would leave a run of zero
    // bytes in between.
    o.e->bytes->resize(static_cast<std::size_t>(at));
    o.pos = at;
    return true;
  }
  std::string cause() override { return last_cause; }
  bool out_of_room() override { return no_room; }
  // Standard output and error: the entry they lead to, if any.
  std::string stdout_is, stderr_is;
  bool stdout_id(file_id& id) override { return stream_id(stdout_is, id); }
  bool stderr_id(file_id& id) override { return stream_id(stderr_is, id); }
  bool stream_id(const std::string& name, file_id& id)
  {
    if (name.empty()) {
      // Clearing the id leaves ino at no entry's number, so a terminal cannot be taken for a file
      // on this disk.
      id = {};
      id.device = true;  // a terminal
      return true;
    }
    // The name must already be on the disk, or at() throws; a case that points a stream at a file
    // has to list that file too.
    id = id_of(*names.at(name));
    return true;
  }
};

// Bytes no two pieces share, so that a piece out of place shows.
std::string pattern(int piece, std::size_t n)
{
  // A byte depends only on the piece and its offset, so a shorter pattern is the exact start of a
  // longer one, which the check of a part-written piece relies on. The i / 251 term breaks the
  // repeat every 256 bytes: in piece 1, byte 0 is 31 and byte 256 is 32, so a block shifted by 256
  // shows too.
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(piece) * 31 + i / 251) & 0xff);
  return s;
}

// One disk, one disturbance and what must come of it. The text fields left empty are expectations
// as well: the report must then carry no name, no failed call or no cause.
struct copy_case {
  // Becomes part of the test's name, so it must be unique within the suite and made of letters,
  // digits and underscores.
  const char* name;
  std::vector<std::size_t> sizes;  // of P.001, P.002, ...
  // What happens to the disk once the set is found, before the output's
  // look; and once the output is looked at, before it is made.
  std::function<void(memory_disk&)> after_find = {};
  std::function<void(memory_disk&)> before_output = {};
  outcome ends = outcome::completed_at_short_block;
  std::string names_piece = {};  // the report's name
  std::string failed_on = {};    // where a system call failed, and why
  std::string cause = {};
  // Of the output: the pieces, by number, it is left holding in full, and
  // of the piece after them, how many bytes.
  int whole_pieces = 0;
  std::size_t and_bytes = 0;
  bool no_output_made = false;
  // Counts from 1, with 0 for none. The expected bytes begin with this piece in full, so
  // whole_pieces and and_bytes stay 0 beside it.
  int is_piece = 0;  // the output's name leads to this piece, left as it was
};

// Lets the test framework print a case by its name in a failure, in place of the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& o, const copy_case& c) { return o << c.name; }

struct run {
  report r;
  memory_disk d;
};

// The steps of a join, as the run's top takes them.
report join_through(memory_disk& d, const copy_case& c)
{
  // Each step runs only while the report is still empty, so the first refusal is the one returned.
  // A refusal at this first step returns at once, as nothing is open yet.
  const names n = split_target("P.OUT");
  const set_found found = find_set(n, d);
  if (found.refused)
    return found.refused;
  // The set now holds what was found, and the disk changes behind it. The steps below have to
  // notice from their own opens and reads.
  if (c.after_find)
    c.after_find(d);
  join_state j;
  join_observer none;
  // The first piece is opened before the output is made, so a piece that cannot be opened stops
  // the join with no output created by it.
  report r = open_piece(found.set, 1, j, d);
  const output_seen seen = look_at_output(found.set.target, d);
  // This falls between the look and the making of the output, so what was seen is already out of
  // date when the check below runs. The case that links P.OUT to P.002 here depends on that order.
  if (!r && c.before_output)
    c.before_output(d);
  if (!r)
    r = check_output_may_be_made(found.set, seen);
  if (!r)
    r = open_output(found.set, seen, j, d);
  if (!r) {
    // Needs the output that open_output() has put in the join state, so it must stay behind the
    // test of its report.
    d.reserve(*j.output, set_size(found.set));
    r = join(found.set, j, d, none);
  }
  // Only a completed join is finished, and finishing may still change the report. Closing comes
  // after either way, so a stopped join lets go of its files too.
  if (completed(r))
    r = finish(found.set, j, d, r);
  close_join(j, d);
  return r;
}

// What the output is left holding: the first whole pieces, in order, and
// the start of the next, nothing else.
void expect_output_left(const memory_disk& d, const copy_case& c)
{
  if (c.no_output_made) {
    EXPECT_EQ(d.names.count("P.OUT"), 0u) << "an output was made";
    return;
  }
  // A failed ASSERT leaves this function only, not the test that called it. It must come before
  // bytes_of(), which throws on a name that is not there.
  ASSERT_EQ(d.names.count("P.OUT"), 1u) << "no output";
  std::string want;
  if (c.is_piece > 0)
    want = pattern(c.is_piece, c.sizes[static_cast<std::size_t>(c.is_piece - 1)]);
  // Pieces count from 1 and sizes from 0, hence the k - 1. With no whole pieces and 10240 further
  // bytes, the expected output is the first 10240 bytes of piece 1.
  for (int k = 1; k <= c.whole_pieces; ++k)
    want += pattern(k, c.sizes[static_cast<std::size_t>(k - 1)]);
  if (c.and_bytes > 0)
    want += pattern(c.whole_pieces + 1, c.and_bytes);
  const std::string got = d.bytes_of("P.OUT");
  // The size is compared on its own so that a failure shows two numbers; the bytes go through a
  // plain truth test, which keeps tens of thousands of them out of the message.
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the output holds other bytes than the pieces'";
}

class CopyEngine : public testing::TestWithParam<copy_case> {};

TEST_P(CopyEngine, JoinsOrStopsWithTheOutputAsItShould)
{
  const copy_case& c = GetParam();
  memory_disk d;
  for (std::size_t k = 0; k < c.sizes.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    // Pads the number to three digits, so piece 1 becomes P.001. The pattern is chosen by the same
    // number, which is what ties the output's bytes to the order of the names.
    d.make("P." + std::string(3 - n.size(), '0') + n, pattern(static_cast<int>(k + 1), c.sizes[k]));
  }
  const report r = join_through(d, c);
  EXPECT_EQ(r.what, c.ends);
  // A script can tell a join that stopped from one that completed.
  const bool completes =
      c.ends == outcome::completed_at_short_block || c.ends == outcome::completed_at_last_name;
  EXPECT_EQ(status_of(r.what), completes ? done_ok : done_error);
  EXPECT_EQ(r.name, c.names_piece);
  EXPECT_EQ(r.failed_on, c.failed_on);
  EXPECT_EQ(r.cause, c.cause);
  expect_output_left(d, c);
  // Whatever happened, no piece was written into.
  for (std::size_t k = 0; k < c.sizes.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    const std::string name = "P." + std::string(3 - n.size(), '0') + n;
    // Passes over a piece that was erased, one replaced by a fifo, and one that shares its entry
    // with the output, whose bytes were compared above.
    if (!d.names.count(name) || d.names.at(name)->fifo || d.names.at(name) == d.names.at("P.OUT"))
      continue;
    // At most, not equal: a case may cut a piece short on purpose, but only a write into it could
    // make it longer.
    EXPECT_LE(d.bytes_of(name).size(), c.sizes[k]) << name << " grew";
  }
}

// Piece 2 is cut to 15000 bytes as its first read begins.
void shrink_piece_2(memory_disk& d, const std::string& name, long long pos)
{
  // The size test makes the cut happen once, and only for a piece of 20480 bytes. The offset test
  // puts it before any byte is taken, whether the hook is called from read() or from
  // copy_blocks().
  if (name == "P.002" && pos == 0 && d.names.at(name)->bytes->size() == 20480)
    d.names.at(name)->bytes->resize(15000);
}

// Most cases come in pairs that differ in one thing, such as the way of copying or the cause of a
// failure. A full disk must end as disk_full at a whole block but as write_error at the short last
// one, with the same cause in both. An emptied place is told apart too: a fifo with nothing in it
// is short, while another file of the same size is a change.
INSTANTIATE_TEST_SUITE_P(
    Disk, CopyEngine,
    testing::Values(copy_case{.name = "AShortLastBlockEndsTheSet",
                              .sizes = {20480, 20480, 5000},
                              .ends = outcome::completed_at_short_block,
                              .whole_pieces = 3},
                    copy_case{.name = "WholeBlocksThroughTheBufferWhereThereIsNoFastWay",
                              .sizes = {30720, 20480, 7000},
                              .after_find = [](memory_disk& d) { d.no_fast_copy = true; },
                              .ends = outcome::completed_at_short_block,
                              .whole_pieces = 3},
                    copy_case{.name = "APieceCutShortAsTheBufferReadsIt",
                              .sizes = {20480, 20480, 5000},
                              .after_find =
                                  [](memory_disk& d) {
                                    d.no_fast_copy = true;
                                    // The same cut as in the case without the buffer, met by
                                    // read() this time. The expected output is the same as well:
                                    // piece 1 alone, with none of the 15000 bytes that could still
                                    // be read from piece 2.
                                    d.before_read = shrink_piece_2;
                                  },
                              .ends = outcome::changed,
                              .names_piece = "P.002",
                              .whole_pieces = 1},
                    copy_case{.name = "WholeBlocksEndWhereTheNamesEnd",
                              .sizes = {10240, 10240},
                              .ends = outcome::completed_at_last_name,
                              .whole_pieces = 2},
                    copy_case{.name = "APieceCutShortMidCopyIsTakenBack",
                              .sizes = {20480, 20480, 5000},
                              .after_find = [](memory_disk& d) { d.before_read = shrink_piece_2; },
                              .ends = outcome::changed,
                              .names_piece = "P.002",
                              .whole_pieces = 1},
                    copy_case{.name = "AnEmptyFifoInAPiecesPlaceIsShort",
                              .sizes = {10240, 10240, 500},
                              .after_find = [](memory_disk& d) { d.make("P.002", "", true); },
                              .ends = outcome::short_piece,
                              .names_piece = "P.002",
                              .whole_pieces = 1},
                    copy_case{.name = "AnOutputMadeALinkToAPieceIsRefused",
                              .sizes = {10240, 10240, 500},
                              .before_output = [](memory_disk& d) { d.names["P.OUT"] = d.names.at("P.002"); },
                              .ends = outcome::invalid_name,
                              .is_piece = 2},
                    copy_case{.name = "TheDiskFullAtTheThirdWrite",
                              .sizes = {10240, 10240, 10240, 10240},
                              .after_find = [](memory_disk& d) { d.full_at_write = 3; },
                              .ends = outcome::disk_full,
                              .failed_on = "P.OUT",
                              .cause = "No space left on device",
                              .whole_pieces = 2},
                    copy_case{.name = "AWholeBlockThatFailsForAnotherCause",
                              .sizes = {10240, 10240, 10240, 10240},
                              .after_find = [](memory_disk& d) { d.fails_at_write = 3; },
                              .ends = outcome::write_error,
                              .failed_on = "P.OUT",
                              .cause = "Input/output error",
                              .whole_pieces = 2},
                    copy_case{.name = "AWholeBlockThroughTheBufferThatFailsForAnotherCause",
                              .sizes = {20480, 10240, 500},
                              .after_find =
                                  [](memory_disk& d) {
                                    d.no_fast_copy = true;
                                    // The first write puts in 10240 bytes and the second fails, so
                                    // the first half of the 20480 in piece 1 is what must remain.
                                    // A whole block already written is kept, not taken back.
                                    d.fails_at_write = 2;
                                  },
                              .ends = outcome::write_error,
                              .failed_on = "P.OUT",
                              .cause = "Input/output error",
                              .whole_pieces = 0,
                              .and_bytes = 10240},
                    copy_case{.name = "TheDiskFullAtAWholeBlockThroughTheBuffer",
                              .sizes = {20480, 10240, 500},
                              .after_find =
                                  [](memory_disk& d) {
                                    d.no_fast_copy = true;
                                    // The same write as in the case before, failing for want of
                                    // room: the bytes left are the same, and the outcome and cause
                                    // differ.
                                    d.full_at_write = 2;
                                  },
                              .ends = outcome::disk_full,
                              .failed_on = "P.OUT",
                              .cause = "No space left on device",
                              .whole_pieces = 0,
                              .and_bytes = 10240},
                    copy_case{.name = "TheDiskFullAtTheShortLastBlock",
                              .sizes = {10240, 10240, 500},
                              .after_find = [](memory_disk& d) { d.full_at_write = 3; },
                              .ends = outcome::write_error,
                              .failed_on = "P.OUT",
                              .cause = "No space left on device",
                              .whole_pieces = 2},
                    copy_case{.name = "AReadErrorInPieceTwo",
                              .sizes = {20480, 20480, 5000},
                              .after_find = [](memory_disk& d) { d.reads_fail_in = "P.002"; },
                              .ends = outcome::not_read,
                              .names_piece = "P.002",
                              .failed_on = "P.002",
                              .cause = "Input/output error",
                              .whole_pieces = 1},
                    copy_case{.name = "APieceGoneBeforeItsOpenIsNotFound",
                              .sizes = {10240, 10240, 500},
                              .after_find = [](memory_disk& d) { d.names.erase("P.003"); },
                              .ends = outcome::not_found,
                              .names_piece = "P.003",
                              .failed_on = "P.003",
                              .cause = "No such file or directory",
                              .whole_pieces = 2},
                    copy_case{.name = "APieceReplacedBeforeItsOpenIsAChange",
                              .sizes = {10240, 10240, 500},
                              .after_find = [](memory_disk& d) { d.make("P.002", pattern(9, 10240)); },
                              .ends = outcome::changed,
                              .names_piece = "P.002",
                              .whole_pieces = 1}),
    [](const testing::TestParamInfo<copy_case>& p) { return std::string(p.param.name); });

// A directory, where the two standard streams lead, and the refusal expected. An empty stream name
// stands for a terminal, and go_on with no file named means nothing is refused.
struct stream_case {
  const char* name;
  std::vector<std::string> entries;  // beside the output P.OUT, if it is there
  std::string stdout_is = {}, stderr_is = {};
  outcome refused = outcome::go_on;
  std::string names_file = {};
};

std::ostream& operator<<(std::ostream& o, const stream_case& c) { return o << c.name; }

class StreamChecks : public testing::TestWithParam<stream_case> {};

// The run's own text goes into no piece and not into the output: which
// file a standard stream is, found among every name the set may reach.
TEST_P(StreamChecks, StandardStreamsGoIntoNoPieceNorTheOutput)
{
  const stream_case& c = GetParam();
  memory_disk d;
  // P.003 is the short piece at 500 bytes and every other file a whole 10240. The contents are all
  // alike, so only the identity of a file can tell which one a stream leads to.
  for (const std::string& e : c.entries)
    d.make(e, std::string(e == "P.003" ? 500 : 10240, 'x'));
  d.stdout_is = c.stdout_is;
  d.stderr_is = c.stderr_is;
  const names n = split_target("P.OUT");
  const set_found found = find_set(n, d);
  // The output is looked at whether or not it exists: only one case has P.OUT on the disk, and
  // there the stream that leads to it must be refused.
  const stream_check got = check_streams(found.set, look_at_output(found.set.target, d), d);
  EXPECT_EQ(got.refused.what, c.refused);
  EXPECT_EQ(got.refused.name, c.names_file);
  // Filled for standard output alone. When standard error leads to P.003, the refusal names P.003
  // but this stays empty.
  EXPECT_EQ(got.out_is, c.refused == outcome::is_stdout ? c.names_file : "");
}

// In the case with a gap P.002 is absent, yet standard output into P.004 must still be refused: a
// piece past the gap counts as one the set may reach. P.LOG shares the start of the name but is no
// piece, so it is let through.
INSTANTIATE_TEST_SUITE_P(
    Disk, StreamChecks,
    testing::Values(stream_case{.name = "OnATerminal", .entries = {"P.001", "P.002", "P.003"}},
                    stream_case{.name = "StandardOutputIntoAPiece",
                                .entries = {"P.001", "P.002", "P.003"},
                                .stdout_is = "P.002",
                                .refused = outcome::is_stdout,
                                .names_file = "P.002"},
                    stream_case{.name = "StandardErrorIntoAPiece",
                                .entries = {"P.001", "P.002", "P.003"},
                                .stderr_is = "P.003",
                                .refused = outcome::is_stderr,
                                .names_file = "P.003"},
                    stream_case{.name = "StandardOutputIntoTheOutput",
                                .entries = {"P.001", "P.002", "P.003", "P.OUT"},
                                .stdout_is = "P.OUT",
                                .refused = outcome::is_stdout,
                                .names_file = "P.OUT"},
                    stream_case{.name = "StandardOutputIntoAPiecePastAGap",
                                .entries = {"P.001", "P.003", "P.004"},
                                .stdout_is = "P.004",
                                .refused = outcome::is_stdout,
                                .names_file = "P.004"},
                    stream_case{.name = "StandardOutputIntoALogBesideTheSet",
                                .entries = {"P.001", "P.002", "P.003", "P.LOG"},
                                .stdout_is = "P.LOG"}),
    [](const testing::TestParamInfo<stream_case>& p) { return std::string(p.param.name); });

}  // namespace
