#pragma once
// How far a long piece, or a check, has got: a figure on a terminal after
// the open "Reading" text or on a line of its own, taken back before the
// next line, so that the finished screen is the same as without it.

#include "platform/platform.h"

#include <climits>
#include <string>

// A figure at the cursor that is taken back again: shown only where it
// ends before the console's edge, since not every console takes a
// backspace back over the edge of a wrapped line; shown counts its columns.
void show_figure(int& shown, const std::string& text);
void take_back_figure(int& shown);

// A piece's copy: a share of its size, or bytes where it has none.
struct meter {
  static constexpr long long never = LLONG_MAX;
  long long next_at = never;  // when to show it next
  long long size = -1;        // the piece's size at its open; -1 unknown
  long long done = 0;
  int shown = 0;  // columns of it on the screen now
};
void progress_start(meter& m, const file_id& piece);
void progress(meter& m, long long bytes);  // this many more of the piece copied
void progress_end(meter& m);               // off the screen again

// A check of many bytes: "WHAT       N%".
struct check_meter {
  static constexpr long long never = LLONG_MAX;
  std::string what;
  long long total = 0;
  long long next_at = never;
  int shown = 0;
};
void check_start(check_meter& m, const std::string& what, long long total);
void check_at(check_meter& m, long long done);
void check_end(check_meter& m);
