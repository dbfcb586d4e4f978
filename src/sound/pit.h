#pragma once
// Channel 2 of the PC's 8254 timer, the one that drives the speaker, in
// the square-wave mode sound() sets: a divisor in, the counts at which
// its output flips out. Whole numbers only, counted in ticks of its
// 1193181 Hz clock from the moment it starts, so no edge ever drifts.

#include <cstdint>

inline constexpr unsigned pit_hz = 1193181;

// The counter holds 16 bits, so the longest count is 65535 (0 would
// count 65536, which nothing here asks for) and the shortest 1:
// sound(f) loads pit_hz / f, more than that below 19 Hz and 0 above
// pit_hz. Every divisor goes through here on its way to the chip.
inline constexpr unsigned pit_longest = 65535;
unsigned pit_count(unsigned divisor);

// The lowest frequency the timer can play: below it the divisor does
// not fit the counter.
inline constexpr unsigned pit_lowest_hz = pit_hz / pit_longest + 1;
static_assert(pit_hz / pit_lowest_hz <= pit_longest && pit_hz / (pit_lowest_hz - 1) > pit_longest);

// The divisor sound(f) loads, and the tone the chip really makes from
// it: it can only divide its clock by a whole number.
inline unsigned divisor_for(unsigned f) { return pit_hz / f; }
double chip_tone(unsigned f);

class pit {
public:
  // From a stop, the output goes high and a half-cycle of the divisor
  // begins at once; while the timer runs, it is taken at the end of the
  // half-cycle under way.
  void load(unsigned divisor);
  void stop() { running_ = false; }
  bool running() const { return running_; }
  bool high() const { return high_; }
  // The count, from the start, at which the output flips next.
  std::int64_t next_edge() const { return edge_; }
  // Past that edge: the output flips, and the next half-cycle is counted
  // with the divisor loaded last.
  void flip();

private:
  void count_half_cycle();
  bool running_ = false, high_ = false;
  unsigned divisor_ = 0;  // the divisor loaded last
  std::int64_t edge_ = 0;
};
