// talven: rebuild a file from the numbered pieces it was cut into.

#include "join/join.h"
#include "present/present.h"

#include <cstring>

namespace {

char block_buf[block_size];
int piece_no = 0;

// A piece of a few blocks goes through the buffer: setting up the
// kernel's copy costs as much as it saves there.
constexpr long long kernel_copy_min = 65536;

// The kernel copies the whole blocks of a piece just opened; the loop
// reads what it leaves. Returns how much of a block it left half done.
std::size_t kernel_copy()
{
  const long long whole = fr.id.size / block_size * block_size;
  if (whole < kernel_copy_min)
    return 0;
  return static_cast<std::size_t>(copy_range(fr, fw, whole) % block_size);
}

} // namespace

int main(int argc, char** argv)
{
  con_init();
  clrscr();
  logo_screen();
  clear_strings();
  if (argc != 2)
    help_menu();
  if (std::strlen(argv[1]) > max_name)
    invalid_name();

  filename = argv[1];
  file_sep();
  check_outfile();
  // Piece 001 is found before the output is touched: a mistyped name
  // must not empty an existing file.
  if (!open_piece(1))
    fail("\n\nERROR: " + infile + " could not be found.\n");
  open_outfile();
  // The whole set's space in one reservation: the output is laid out in
  // one run of disk, and no write has to find room for itself.
  reserve(fw, set_size());
  piece_no = 1;
  reading();
  std::size_t pre = kernel_copy();

  // One pass a block; pre bytes of it may already be in the output.
  for (;;) {
    const long n = read_block(fr, block_buf, block_size - pre);
    if (n < 0)
      fail("\n\nERROR: " + infile + " could not be read.\n");
    const std::size_t len = static_cast<std::size_t>(n);
    const std::size_t got = pre + len;
    if (got > 0 && got < block_size) {
      if (write_block(fw, block_buf, len) != len)
        fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n");
      out("%s talvenned. \n", infile.c_str());
      complete();
    }
    if (got == 0) {
      out("%s talvenned. \n", infile.c_str());
      piece_no = getnew_infile(piece_no);
    }
    if (got == block_size && write_block(fw, block_buf, len) != len)
      fail("\n\nERROR: Disk full error!\n");
    if (piece_no > max_pieces) {
      out("\n\nERROR: TOO MANY FILES TO INPUT\n");
      beep();
      alldone(done_error);
    }
    pre = got == 0 ? kernel_copy() : 0;
  }
}
