#pragma once
// What the user sees and hears besides the progress lines.

// 440 Hz for half a second.
void beep();
// The rising and falling sweep of a finished join.
void whistle();

void logo_screen();
// The help screen, its warning, and the wait for a key.
void help_menu();
