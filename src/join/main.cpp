// talven: rebuild a file from the numbered pieces it was cut into.

#include "join/join.h"
#include "present/present.h"

#include <algorithm>
#include <cstring>

namespace {

char block_buf[block_size];
int piece_no = 0;
long long piece_bytes = 0;  // read from the current piece so far

// The platform copies in steps of this much, so that progress can show.
constexpr long long copy_step = 32LL << 20;

// The platform copies the whole blocks of a piece just opened, the fastest
// way it has; the loop reads what it leaves. Returns how much of a block
// it left half done.
std::size_t copy_piece()
{
  const long long whole = fr.id.regular ? fr.id.size / block_size * block_size : 0;
  long long copied = 0;
  while (copied < whole) {
    const long long want = std::min(copy_step, whole - copied);
    long long got = 0;
    const copy_end end = copy_blocks(fr, fw, want, got);
    copied += got;
    progress(got);
    read_ahead_at(piece_no, copied);
    if (end == copy_end::read_failed)
      fail("\n\nERROR: " + infile + " could not be read.\n", infile, sys_cause());
    if (end == copy_end::write_failed)
      fail("\n\nERROR: Disk full error!\n", outfile, sys_cause());
    if (got < want)
      break;
  }
  piece_bytes = copied;
  return static_cast<std::size_t>(copied % block_size);
}

} // namespace

int talven_main(int argc, char** argv)
{
  con_init();
  // The banner alone, for a script that wants to know the version.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    logo_screen();
    alldone(done_ok);
  }
  clrscr();
  logo_screen();
  clear_strings();
  if (argc != 2 || asks_help(argv[1]))
    help_menu();
  // "." and ".." are directories, never a file to create.
  const std::string last = std::string(argv[1]).substr(dir_part(argv[1]));
  if (last.empty() || last == "." || last == ".." || !name_allowed(argv[1]))
    invalid_name();

  filename = argv[1];
  file_sep();
  check_outfile();
  // The name's own length, counted as the user sees it (a UTF-8 name of
  // 12 letters is 12); a directory in front may be as long as it likes.
  // A longer name is still the whole name of a set named after it.
  const bool too_long = chars(last) > max_name;
  if (!whole_name_set(too_long) && too_long)
    invalid_name();
  // The whole set is known before the output is touched: a mistyped
  // name, a gap or a piece cut short must not empty an existing file.
  survey();
  if (!open_piece(1))
    fail("\n\nERROR: " + infile + " could not be found.\n");
  open_outfile();
  // The whole set's space in one reservation: the output is laid out in
  // one run of disk, and no write has to find room for itself.
  reserve(fw, set_size());
  piece_no = 1;
  reading();
  std::size_t pre = copy_piece();

  // One pass a block; pre bytes of it may already be in the output.
  for (;;) {
    const long n = read_block(fr, block_buf, block_size - pre);
    if (n < 0)
      fail("\n\nERROR: " + infile + " could not be read.\n", infile, sys_cause());
    const std::size_t len = static_cast<std::size_t>(n);
    const std::size_t got = pre + len;
    piece_bytes += n;
    progress(n);
    // A piece of a set cut at an odd size ends in a short block, and the
    // set goes on after it.
    const bool piece_end =
        got == 0 || (got < block_size && odd_sizes() && piece_no < last_piece());
    if (got > 0 && got < block_size) {
      if (!piece_end)
        check_short(piece_no);
      if (write_block(fw, block_buf, len) != len)
        fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n", outfile, sys_cause());
      if (!piece_end) {
        progress_end();
        out("%s talvenned. \n", infile.c_str());
        complete();
      }
    }
    if (piece_end) {
      check_length(piece_no, piece_bytes);
      progress_end();
      out("%s talvenned. \n", infile.c_str());
      piece_no = getnew_infile(piece_no);
    }
    if (got == block_size && write_block(fw, block_buf, len) != len)
      fail("\n\nERROR: Disk full error!\n", outfile, sys_cause());
    if (piece_no > max_pieces) {
      out("\n\nERROR: TOO MANY FILES TO INPUT\n");
      beep();
      alldone(done_error);
    }
    pre = piece_end ? copy_piece() : 0;
  }
}
