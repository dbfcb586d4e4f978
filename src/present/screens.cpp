// The start-up banner and the help screen, in code page 437.

#include "platform/platform.h"
#include "present/present.h"
#include "version.h"

#include <string>

namespace {

constexpr int box_width = 75;
constexpr char shade = '\xB0';

// One framed line: border, indent, text, spaces up to the closing border.
// A text too long for the box (a licence installed deep down) pushes the
// border out rather than lose its end.
std::string box_line(int indent, const std::string& text)
{
  std::string line(1, shade);
  line += std::string(static_cast<std::size_t>(indent), ' ') + text;
  if (line.size() < box_width - 1)
    line.resize(box_width - 1, ' ');
  return line + shade + '\n';
}

// What --help adds after the box: every form and option, as a Unix tool
// lists them.
constexpr const char* options_text =
    "\n"
    "Usage: talven [OPTION]... NAME...\n"
    "Rebuild each NAME from the numbered pieces it was cut into (NAME.001,\n"
    "NAME.002, ... or NAMEaa, NAMEab, ...), beside them.\n"
    "\n"
    "NAME is the file to rebuild (MYFILE.EXT) or one of its pieces (MYFILE.EXT.001).\n"
    "Several names, or a piece of each set (talven *.001), join each in turn.\n"
    "\n"
    "  -o, --output=PATH  write the output into the directory PATH, or as PATH;\n"
    "                     - is standard output\n"
    "  -c, --stdout       write the joined bytes to standard output, and the lines\n"
    "                     to standard error\n"
    "  -q, --quiet        tell failures alone, on standard error; no tones\n"
    "  -t, --test         read every piece and check every checksum; write nothing\n"
    "      --remove-pieces  remove the pieces once the output is whole and in place\n"
    "  -h, --help         show this help and exit\n"
    "  -v, --version      show the version and exit\n"
    "\n"
    "Exit status: 0 when every NAME was joined (or tested) whole, 1 when one was\n"
    "not, 2 for a command line talven cannot take.\n";

}  // namespace

void logo_screen()
{
  std::string v = talven_version;
  out437("\xDC\xDC\xDC TALVEN (R) File Unslicing utility Version " + v + "\n");
  out437("\xDF\xDF\xDF (C) " + std::string(talven_year) + " The Talven Project, released " +
         talven_release_date + "\n");
  out437("\xDB\xDB\xDB Free software under the MIT License: " + std::string(talven_license) + "\n");
}

void help_menu(bool with_options, bool tones)
{
  const std::string year = talven_year;
  const std::string border = std::string(box_width, shade) + '\n';
  struct row {
    int indent;
    std::string text;
  };
  const row rows[] = {
      {5, "TALVEN (R) (C) " + year + " File Unslicing utility MS-DOS Version"},
      {16, "The Talven Project. Released under the MIT License."},
      {16, std::string("Version ") + talven_version + ", released " + talven_release_date + "."},
      {16, std::string("License text: ") + talven_license},
      {0, ""},
      {5, "TALVEN Help screen,"},
      {0, ""},
      {5, "Usage: TALVEN <filename&extension>"},
      {0, ""},
      {10, "filename: The name of the file to be talvenned including the"},
      {20, "orgional extension."},
      {0, ""},
      {0, ""},
      {5, "Example: TALVEN MYFILE.EXT"},
      {0, ""},
      {10, "This combines the files MYFILE.001, MYFILE.002 ect.. into a"},
      {10, "file with the same filename and extension (MYFILE.EXT)"},
      {10, "supplied by the user."},
      {0, ""},
      {0, ""},
  };

  clrscr();
  std::string screen = border;
  for (const row& r : rows)
    screen += box_line(r.indent, r.text);
  screen += border;
  out437(screen);
  if (with_options)
    out("%s", options_text);
  if (tones)
    beep();
  // A key is waited for only where someone reads the screen and can type
  // one: into a file or a pager it would hang with nothing shown, and the
  // terminal's modes are left alone for whoever else uses them.
  if (keyboard_is_terminal() && con_is_terminal())
    while (!kbhit()) {
    }
}

void wait_before_closing()
{
  // A window that closes with the program: its lines are read first.
  if (!con_is_own() || !keyboard_is_terminal() || !con_is_terminal())
    return;
  out("\nPress any key to close this window.\n");
  while (!kbhit()) {
  }
}
