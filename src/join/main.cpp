// talven: rebuild a file from the numbered pieces it was cut into.

#include "join/join.h"
#include "present/present.h"

#include <cstring>

namespace {

char block_buf[block_size];
int piece_no = 0;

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
  piece_no = 1;
  reading();

  for (;;) {
    const long n = read_block(fr, block_buf, block_size);
    if (n < 0)
      fail("\n\nERROR: " + infile + " could not be read.\n");
    const std::size_t got = static_cast<std::size_t>(n);
    if (got > 0 && got < block_size) {
      if (write_block(fw, block_buf, got) != got)
        fail("\n DISK ERROR UNABLE TO WRITE TO DISK \n");
      out("%s talvenned. \n", infile.c_str());
      complete();
    }
    if (got == 0) {
      out("%s talvenned. \n", infile.c_str());
      piece_no = getnew_infile(piece_no);
    }
    if (got == block_size && write_block(fw, block_buf, block_size) != block_size)
      fail("\n\nERROR: Disk full error!\n");
    if (piece_no > max_pieces) {
      out("\n\nERROR: TOO MANY FILES TO INPUT\n");
      beep();
      alldone(done_error);
    }
  }
}
