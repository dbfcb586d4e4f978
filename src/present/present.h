#pragma once
// What the user sees and hears besides the progress lines.

#include <string>

// 440 Hz for half a second.
void beep();
// The rising and falling sweep of a finished join.
void whistle();

void logo_screen();
// The help screen, its warning (where tones), and the wait for a key;
// with_options: every form and option after the box, as --help lists them.
void help_menu(bool with_options, bool tones);

// Where the console is the program's own and closes with it, a key is
// waited for, so that the run's lines can be read.
void wait_before_closing();

// The program's own code page 437 text to standard output: bytes
// 0x80-0xFF become the UTF-8 of the same glyph, ASCII passes through.
void out437(const std::string& text);
// The UTF-8 of code page 437 text (ASCII comes back as itself).
std::string cp437(const std::string& text);
